#pragma once
// One variant's samples, shared by the bank that holds it and every voice
// that plays it.

#include <memory>
#include <vector>

// Immutable once built; every value lies within [-1, 1]. May be empty.
struct SampleBlock {
  std::vector<float> samples;
};

// The last holder to let go frees the block, so a bank can be replaced while
// voices still play its blocks.
using SampleBlockRef = std::shared_ptr<const SampleBlock>;
