/*
 * Shrinks a pack's clips in place to the frames its keys play. For each clip, the slices pointing
 * into it are gathered from the keys and the fallback, joined into disjoint spans, copied end to
 * end, and then shifted to match the copy. The slices are held as references into the pack, so the
 * shift changes the pack's own keys.
 */
#include "packs/pack_compact.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Every slice of the pack, to be read and moved.
std::vector<std::reference_wrapper<PackSlice>> all_slices(Pack& pack) {
  std::vector<std::reference_wrapper<PackSlice>> slices;
  const auto add = [&](PackKey& key) {
    if (key.press) slices.emplace_back(*key.press);
    if (key.release) slices.emplace_back(*key.release);
  };
  for (auto& [word, key] : pack.keys) add(key);
  add(pack.fallback);
  return slices;
}

struct Span {
  std::uint64_t begin;
  std::uint64_t end;
  std::uint64_t moved_to = 0;
};

}  // namespace

void compact_clips(Pack& pack) {
  const std::size_t channels = pack.channels == 2 ? 2 : 1;
  const auto slices = all_slices(pack);
  for (std::uint32_t clip = 0; clip < pack.clips.size(); ++clip) {
    std::vector<Span> spans;
    for (const PackSlice& slice : slices)
      if (slice.clip == clip) spans.push_back({slice.begin, std::uint64_t{slice.begin} + slice.frames});
    // Sorting by start lets one pass join spans that overlap or touch: 100-150, 120-200 and
    // 1000-1010 become 100-200 and 1000-1010, moved to 0 and 100, and a slice that began at 120
    // then begins at 20.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
      if (!merged.empty() && span.begin <= merged.back().end)
        merged.back().end = std::max(merged.back().end, span.end);
      else
        merged.push_back(span);
    }
    std::uint64_t kept = 0;
    for (Span& span : merged) {
      span.moved_to = kept;
      kept += span.end - span.begin;
    }
    std::vector<std::int16_t>& samples = pack.clips[clip];
    // Not worth a copy when the keys play nearly all of it.
    if (kept * channels * 10 >= samples.size() * 9) continue;
    std::vector<std::int16_t> compact;
    compact.reserve(kept * channels);
    for (const Span& span : merged)
      compact.insert(compact.end(), samples.begin() + static_cast<std::ptrdiff_t>(span.begin * channels),
                     samples.begin() + static_cast<std::ptrdiff_t>(span.end * channels));
    // A clip no slice names ends up empty but keeps its index, so the clip numbers in other slices
    // stay right.
    samples = std::move(compact);
    for (PackSlice& slice : slices) {
      if (slice.clip != clip) continue;
      // The span sought is the last one starting at or before the slice; it exists because this
      // slice went into the spans itself.
      const auto within = std::upper_bound(merged.begin(), merged.end(), slice.begin,
                                           [](std::uint64_t at, const Span& span) { return at < span.begin; });
      const Span& span = *std::prev(within);
      slice.begin = static_cast<std::uint32_t>(span.moved_to + (slice.begin - span.begin));
    }
  }
}
