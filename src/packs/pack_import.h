#pragma once
// A community sound pack turned into Plinkmoor's own: config.json read, each
// file it uses decoded once and converted, each key given its slice.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "packs/pack.h"
#include "packs/pack_files.h"
#include "vocabulary/result.h"

// The converted audio of one pack, 16-bit, at most.
inline constexpr std::uint64_t PACK_AUDIO_LIMIT = std::uint64_t{64} << 20;
inline constexpr std::size_t PACK_NAME_LIMIT = 60;

using PackProgress = std::function<void(std::size_t done, std::size_t total)>;

// The pack at `rate` Hz (its id is left to the store), or one plain sentence
// on why it cannot be imported. Keys that cannot be used are named in
// `notes`; a pack with no usable key is refused. `progress` hears how many of
// the pack's files have been decoded, first with none.
Result<Pack> import_pack(const PackFiles& files, std::uint32_t rate, const PackProgress& progress);

// A pack's name for the list: control characters dropped, runs of white space
// made one space, at most 60 characters; empty when nothing is left.
std::string clean_pack_name(std::string_view name);
