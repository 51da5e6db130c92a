// The latency steps after underruns, over a fake output's underrun counts and
// a fake clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/latency_steps.h"

namespace {

using namespace std::chrono_literals;
using Kind = LatencyChange::Kind;

// At 48000 frames a second one millisecond is 48 frames, so the 10 ms the tests start from is 480
// frames.
constexpr std::uint32_t RATE = 48000;
constexpr std::uint32_t MS = RATE / 1000;

// The output's count of underruns since start, read at `at` after start; what
// the reading asks of the output then (the request in whole ms, rounded down).
struct Reading {
  std::chrono::milliseconds at;
  std::uint64_t underruns;
  // A reading that names no change expects none, and its ms is then not looked at.
  Kind change = Kind::none;
  std::uint32_t ms = 0;
};

struct Case {
  std::string name;
  // Must be in ascending order, because run() walks them once with a cursor that only moves
  // forward.
  std::vector<std::chrono::milliseconds> starts;  // streams starting or resuming, after start
  std::vector<Reading> readings;
  std::uint32_t final_request_ms;
};

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  LatencySteps steps = start_latency_steps(10 * MS, RATE, start);
  std::size_t next_start = 0;
  for (const auto& r : c.readings) {
    // Starts at or before a reading are noted first, with their own times. With starts {0s, 30s},
    // the second is noted between the readings at 29 s and 31 s.
    while (next_start < c.starts.size() && c.starts[next_start] <= r.at) {
      note_stream_start(steps, start + c.starts[next_start++]);
    }
    SCOPED_TRACE(r.at.count());
    const LatencyChange change = note_underruns(steps, r.underruns, start + r.at);
    ASSERT_EQ(change.kind, r.change);
    if (change.kind != Kind::none) {
      // Whole division drops the fraction: 480 frames grow by half to 720 and then 1080, which is
      // 22.5 ms and reads as 22.
      EXPECT_EQ(change.frames / MS, r.ms);
    }
    // The bounds hold after every reading, also after those that ask for no change.
    EXPECT_GE(steps.request_frames, 10 * MS);
    EXPECT_LE(steps.request_frames, LATENCY_CEILING_MS * MS);
  }
  EXPECT_EQ(steps.request_frames / MS, c.final_request_ms);
}

TEST(LatencySteps, StepUpOncePerWindowUpToTheCeilingAndSayItOnceThere) {
  // Three underruns a minute pass and the fourth steps up at once, as at 8 s. After a step at 1 s
  // nothing more happens until 61 s, a full window later. From 33.75 ms another half would give
  // about 50 ms, so the last step is cut to 40.
  const std::vector<Case> cases = {
      {"a clean output keeps its request", {}, {{30s, 0}, {60s, 0}, {5min, 0}}, 10},
      {"a few underruns a minute are tolerated", {}, {{20s, 2}, {59s, 3}, {61s, 3}, {100s, 6}, {121s, 6}}, 10},
      {"one more steps up by half at once", {}, {{5s, 1}, {8s, 4, Kind::up, 15}, {9s, 4}}, 15},
      {"a burst steps up once in its window, not once per underrun",
       {},
       {{1s, 50, Kind::up, 15}, {2s, 100}, {30s, 200}, {61s, 201, Kind::up, 22}, {62s, 500}},
       22},
      {"the steps stop at 40 ms, which is said once",
       {},
       {{1s, 10, Kind::up, 15},
        {62s, 20, Kind::up, 22},
        {123s, 30, Kind::up, 33},
        {184s, 40, Kind::up, 40},
        {245s, 50, Kind::at_ceiling, 40},
        {306s, 60},
        {367s, 70}},
       40},
  };
  for (const auto& c : cases) run(c);
}

TEST(LatencySteps, AStepUpComesBackDownAfterTwoCleanMinutesNeverBelowTheStart) {
  // A clean spell is 120 s: the step up at 62 s is undone at 182 s, and the next one at 302 s.
  // After the underrun read at 110 s, 229 s is one second short and 231 s is enough.
  const std::vector<Case> cases = {
      {"one step down per clean spell, retracing the steps up, down to the start",
       {},
       {{1s, 10, Kind::up, 15},
        {62s, 20, Kind::up, 22},
        {92s, 20},
        {152s, 20},
        {182s, 20, Kind::down, 15},
        {242s, 20},
        {302s, 20, Kind::down, 10},
        {422s, 20},
        {542s, 20}},
       10},
      {"an underrun starts the clean spell again",
       {},
       {{1s, 10, Kind::up, 15}, {100s, 10}, {110s, 11}, {229s, 11}, {231s, 11, Kind::down, 10}},
       10},
      {"down from the ceiling, then up to it again is news again",
       {},
       {{1s, 10, Kind::up, 15},
        {62s, 20, Kind::up, 22},
        {123s, 30, Kind::up, 33},
        {184s, 40, Kind::up, 40},
        {245s, 50, Kind::at_ceiling, 40},
        {365s, 50, Kind::down, 33},
        {370s, 60, Kind::up, 40},
        {431s, 70, Kind::at_ceiling, 40}},
       40},
  };
  for (const auto& c : cases) run(c);
}

// Underruns read while a stream settles (the reading before it settled
// included) count for nothing; later ones count as ever. Time paused is not
// running time.
TEST(LatencySteps, AStreamThatJustStartedIsForgivenAndAPauseIsNotACleanSpell) {
  // In the third case the 2 underruns read at 29 s still count, those up to 7 are forgiven, and 2
  // more at 33 s make four. In the last, 27 clean seconds before the pause and about 100 after it
  // pass 120 at 300 s, but not yet at 280 s.
  const std::vector<Case> cases = {
      {"a burst while the first stream settles", {0s}, {{1s, 8}, {2100ms, 12}, {3s, 12}}, 10},
      {"the same burst once settled steps", {0s}, {{1s, 0}, {2100ms, 0}, {3100ms, 5, Kind::up, 15}}, 15},
      {"a stream started again after a pause settles again",
       {0s, 30s},
       {{1s, 0}, {2100ms, 0}, {29s, 2}, {31s, 6}, {32100ms, 7}, {33s, 9, Kind::up, 15}},
       15},
      {"two paused minutes do not bring the latency down",
       {0s, 200s},
       {{1s, 0}, {2100ms, 0}, {3s, 10, Kind::up, 15}, {30s, 10}, {201s, 10}, {280s, 10}, {300s, 10, Kind::down, 10}},
       10},
  };
  for (const auto& c : cases) run(c);
}

}  // namespace
