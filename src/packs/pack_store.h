#pragma once
// Imported sound packs on disk: `packs/<id>/` in the data folder, holding
// `pack.json` (the keys' slices, name, rate) and one 16-bit WAV per clip. A
// pack is written into a fresh folder beside the others and renamed into
// place whole, so a pack folder is always complete or absent; its files are
// Plinkmoor's own, made at import, and read back with strict checks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "packs/pack.h"
#include "vocabulary/result.h"

inline constexpr std::size_t PACK_LIMIT = 64;
inline constexpr std::string_view PACK_ID_PREFIX = "pack-";

// What the studio lists of a pack.
struct PackInfo {
  std::string id;
  std::string name;
  std::size_t keys = 0;  // keys the pack names
  std::uint32_t channels = 1;

  bool operator==(const PackInfo&) const = default;
};

// `<data folder>/packs`.
std::filesystem::path packs_folder(const std::filesystem::path& data_folder);

// Whether `id` has the form of a pack's id ("pack-" and a slug).
bool is_pack_id(std::string_view id);

PackInfo pack_info(const Pack& pack);

// {id, name, keys, channels}
nlohmann::json pack_info_json(const PackInfo& info);
nlohmann::json pack_infos_json(const std::vector<PackInfo>& packs);

// Stores `pack` under a fresh id made from its name ("pack-" and a slug, "-2",
// "-3"... when taken). Refused when PACK_LIMIT packs are there or a write
// fails; then nothing is left behind.
Result<PackInfo> store_pack(const std::filesystem::path& folder, Pack pack);

// The packs that read, by id. A folder that does not read is left out.
std::vector<PackInfo> list_packs(const std::filesystem::path& folder);

// The whole pack, its clips read back and every slice checked against them.
Result<Pack> load_pack(const std::filesystem::path& folder, std::string_view id);

// Removes the pack's folder; an unknown id is an error.
Status remove_pack(const std::filesystem::path& folder, std::string_view id);

// "You have 64 sound packs, the most Plinkmoor keeps. Remove one to make room."
std::string packs_full_text();
