/*
 * Checks which data folder start-up picks on Linux: an absolute XDG_CONFIG_HOME wins, an unset,
 * empty or relative one gives way to .config under HOME, and with neither usable the result is an
 * error with a text.
 */
#include <gtest/gtest.h>

#include "startup.h"
#include "support/environment.h"

TEST(DataFolderLinux, FollowsXdgConfigHomeThenHome) {
  // Unset for the whole test, so that a value from the surrounding run cannot decide the folder.
  ScopedEnvironment no_test_data("PLINKMOOR_TEST_DATA", nullptr);
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;  // nullptr: start-up cannot go on
  };
  const Case cases[] = {
      {"/xdg", "/home/u", "/xdg/com.plinkmoor.desktop"},
      {nullptr, "/home/u", "/home/u/.config/com.plinkmoor.desktop"},
      {"", "/home/u", "/home/u/.config/com.plinkmoor.desktop"},
      {"relative/path", "/home/u", "/home/u/.config/com.plinkmoor.desktop"},
      {nullptr, nullptr, nullptr},
      {nullptr, "", nullptr},
      {"/xdg", nullptr, "/xdg/com.plinkmoor.desktop"},
  };
  for (const auto& c : cases) {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnvironment home("HOME", c.home);
    const auto folder = decide_data_folder();
    if (c.expected == nullptr) {
      EXPECT_FALSE(folder) << "home " << (c.home ? c.home : "(unset)");
      EXPECT_FALSE(folder.error.empty());
    } else {
      ASSERT_TRUE(folder) << folder.error;
      EXPECT_EQ(folder->string(), c.expected);
    }
  }
}
