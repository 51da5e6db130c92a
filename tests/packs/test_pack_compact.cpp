// A pack's clips cut to what its keys play, every key still playing exactly
// the frames it played before.

#include <gtest/gtest.h>

#include "packs/pack_compact.h"

namespace {

std::vector<std::int16_t> frames_of(const Pack& pack, const PackSlice& slice) {
  const std::size_t width = pack.channels;
  const auto& clip = pack.clips.at(slice.clip);
  return {clip.begin() + static_cast<std::ptrdiff_t>(slice.begin * width),
          clip.begin() + static_cast<std::ptrdiff_t>((std::size_t{slice.begin} + slice.frames) * width)};
}

// Every slice's frames, in a fixed order.
std::vector<std::vector<std::int16_t>> everything_played(const Pack& pack) {
  std::vector<std::vector<std::int16_t>> played;
  const auto add = [&](const PackKey& key) {
    played.push_back(key.press ? frames_of(pack, *key.press) : std::vector<std::int16_t>{});
    played.push_back(key.release ? frames_of(pack, *key.release) : std::vector<std::int16_t>{});
  };
  for (const auto& [word, key] : pack.keys) add(key);
  add(pack.fallback);
  return played;
}

Pack stereo_recording() {
  Pack pack;
  pack.channels = 2;
  std::vector<std::int16_t> ramp(2 * 10000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i % 30000);
  pack.clips = {ramp, std::vector<std::int16_t>(2 * 50, 7)};
  pack.keys[1] = {PackSlice{0, 100, 50}, PackSlice{0, 130, 40}};  // overlapping press and release
  pack.keys[2] = {PackSlice{0, 5000, 10}, std::nullopt};
  pack.keys[3] = {PackSlice{0, 9990, 10}, PackSlice{1, 0, 50}};  // to the clip's end; a second clip all used
  pack.fallback = {PackSlice{0, 5000, 10}, std::nullopt};        // shared with key 2
  return pack;
}

}  // namespace

TEST(CompactClips, KeepsOnlyThePlayedFramesAndEveryKeyStillPlaysItsOwn) {
  Pack pack = stereo_recording();
  const auto before = everything_played(pack);
  compact_clips(pack);
  EXPECT_EQ(everything_played(pack), before);
  EXPECT_EQ(pack.clips[0].size(), 2u * (70 + 10 + 10));  // 100-170, 5000-5010, 9990-10000
  EXPECT_EQ(pack.clips[1].size(), 2u * 50);              // nearly all played: untouched
  EXPECT_EQ(pack.keys[1].press->begin, 0u);
  EXPECT_EQ(pack.keys[1].release->begin, 30u);
  EXPECT_EQ(pack.keys[2].press, pack.fallback.press);
}

TEST(CompactClips, AClipItsKeysFillIsLeftAlone) {
  Pack pack;
  pack.clips = {std::vector<std::int16_t>(100, 1)};
  pack.keys[1] = {PackSlice{0, 0, 60}, std::nullopt};
  pack.fallback = {PackSlice{0, 55, 40}, std::nullopt};
  const Pack before = pack;
  compact_clips(pack);
  EXPECT_EQ(pack.clips, before.clips);
  EXPECT_EQ(pack.keys, before.keys);
}
