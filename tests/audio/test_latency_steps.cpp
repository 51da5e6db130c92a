// The latency step after underruns, over a fake output's underrun counts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/latency_steps.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t RATE = 48000;
constexpr std::uint32_t MS = RATE / 1000;

// The output's count of underruns since start, read at `at` after start; the
// request the output should be reopened with then, if any.
struct Reading {
  std::chrono::milliseconds at;
  std::uint64_t underruns;
  std::optional<std::uint32_t> reopen_ms;
};

struct Case {
  std::string name;
  std::uint32_t start_ms;
  std::vector<Reading> readings;
  std::uint32_t final_request_ms;
  std::uint32_t final_clean_ms;
};

TEST(LatencySteps, StepsUpOncePerWindowAndNeverBelowACleanRequest) {
  const std::vector<Case> cases = {
      {"a clean output keeps its request and marks it clean", 10, {{30s, 0, {}}, {60s, 0, {}}, {5min, 0, {}}}, 10, 10},
      {"a few underruns a minute are tolerated",
       10,
       {{20s, 2, {}}, {59s, 3, {}}, {61s, 3, {}}, {100s, 6, {}}, {121s, 6, {}}},
       10,
       10},
      {"one more steps up by half at once", 10, {{5s, 1, {}}, {8s, 4, 15}, {9s, 4, {}}}, 15, 0},
      {"a burst steps up once in its window, not once per underrun",
       10,
       {{1s, 50, 15}, {2s, 100, {}}, {30s, 200, {}}, {61s, 201, 22}, {62s, 500, {}}},
       22,
       0},
      {"a step after a clean window starts from the clean request",
       10,
       {{1s, 10, 15}, {62s, 10, {}}, {80s, 20, 22}},
       22,
       15},
      {"the ceiling stops the steps", 80, {{1s, 10, 100}, {62s, 20, {}}, {130s, 40, {}}}, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    LatencySteps steps = start_latency_steps(c.start_ms * MS, RATE, start);
    for (const auto& r : c.readings) {
      SCOPED_TRACE(r.at.count());
      const auto reopen = note_underruns(steps, r.underruns, start + r.at);
      ASSERT_EQ(reopen.has_value(), r.reopen_ms.has_value());
      if (reopen) EXPECT_EQ(*reopen / MS, *r.reopen_ms);
      EXPECT_GE(steps.request_frames, steps.clean_frames);
    }
    EXPECT_EQ(steps.request_frames / MS, c.final_request_ms);
    EXPECT_EQ(steps.clean_frames / MS, c.final_clean_ms);
  }
}

// Underruns read while a stream settles (the reading before it settled
// included) count for nothing; later ones count as ever.
TEST(LatencySteps, AStreamThatJustStartedIsForgivenItsFirstUnderruns) {
  struct Settling {
    std::string name;
    std::vector<std::chrono::milliseconds> starts;  // streams starting, after start
    std::vector<Reading> readings;
    std::uint32_t final_request_ms;
  };
  const std::vector<Settling> cases = {
      {"a burst while the first stream settles", {0s}, {{1s, 8, {}}, {2100ms, 12, {}}, {3s, 12, {}}}, 10},
      {"the same burst once settled steps", {0s}, {{1s, 0, {}}, {2100ms, 0, {}}, {3100ms, 5, 15}}, 10 * 3 / 2},
      {"a stream started again after a pause settles again",
       {0s, 30s},
       {{1s, 0, {}}, {2100ms, 0, {}}, {29s, 2, {}}, {31s, 6, {}}, {32100ms, 7, {}}, {33s, 9, 15}},
       15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    LatencySteps steps = start_latency_steps(10 * MS, RATE, start);
    std::size_t next_start = 0;
    for (const auto& r : c.readings) {
      while (next_start < c.starts.size() && c.starts[next_start] <= r.at)
        note_stream_start(steps, start + c.starts[next_start++]);
      SCOPED_TRACE(r.at.count());
      const auto reopen = note_underruns(steps, r.underruns, start + r.at);
      ASSERT_EQ(reopen.has_value(), r.reopen_ms.has_value());
      if (reopen) EXPECT_EQ(*reopen / MS, *r.reopen_ms);
    }
    EXPECT_EQ(steps.request_frames / MS, c.final_request_ms);
  }
}

}  // namespace
