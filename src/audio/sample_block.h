#pragma once
// One variant's samples, shared by the bank that holds it and every voice
// that plays it.

#include <cstdint>
#include <memory>
#include <vector>

// Immutable once built. A synthesized variant is mono floats within [-1, 1]
// in `samples`; a recording (a sound pack's clip) keeps its 16-bit frames in
// `pcm`, `channels` (1 or 2) to a frame, and leaves `samples` empty. Either may
// be empty.
struct SampleBlock {
  std::vector<float> samples;
  std::vector<std::int16_t> pcm;
  std::uint32_t channels = 1;
};

// Frames in the block, whichever form it holds.
inline std::size_t block_frames(const SampleBlock& block) {
  return block.pcm.empty() ? block.samples.size() : block.pcm.size() / (block.channels == 2 ? 2 : 1);
}

// The last holder to let go frees the block, so a bank can be replaced while
// voices still play its blocks.
using SampleBlockRef = std::shared_ptr<const SampleBlock>;
