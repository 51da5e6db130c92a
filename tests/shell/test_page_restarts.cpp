#include <gtest/gtest.h>

#include "shell/page_restarts.h"

using namespace std::chrono_literals;

TEST(PageRestarts, AtMostThreeReloadsInAnyMinute) {
  struct Step {
    std::chrono::milliseconds at;
    bool reloads;
  };
  const Step steps[] = {
      {0ms, true},      {1s, true},
      {2s, true},       {30s, false},  // a fourth death within the minute: the page stays down
      {59999ms, false},                // still within a minute of the first
      {60s, true},                     // the first has aged out
      {61s, true},                     // so has the second
      {61500ms, false}, {3min, true},
  };
  PageRestarts restarts;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  for (const Step& step : steps)
    EXPECT_EQ(allow_page_reload(restarts, start + step.at), step.reloads) << step.at.count() << " ms";
}

TEST(PageRestarts, TheLineSaysWhatHappened) {
  EXPECT_EQ(page_ended_line("crashed", true), "page: the page's process ended (crashed); loading the page again\n");
  EXPECT_EQ(page_ended_line("killed", false),
            "page: the page's process ended (killed); not loading it again after 3 times within a minute\n");
}
