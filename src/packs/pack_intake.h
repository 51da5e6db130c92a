#pragma once
// Bringing a community pack in, for whichever process decodes it (the window
// or the command line; never the resident): imported, converted, stored
// beside the others.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "packs/pack_files.h"
#include "packs/pack_import.h"
#include "packs/pack_store.h"
#include "vocabulary/result.h"

struct PackIntake {
  PackInfo pack;
  std::vector<std::string> notes;  // the keys left out, each named
};

// Refused before anything is decoded when the folder holds PACK_LIMIT packs.
Result<PackIntake> import_into(const std::filesystem::path& folder, const PackFiles& files, std::uint32_t rate,
                               const PackProgress& progress);

// The rate a pack is converted to: the running output's, from the resident's
// answer to audio_stats, else the rate outputs open at.
std::uint32_t import_rate(const Result<std::string>& audio_stats);

// {"pack": {id, name, keys, channels}, "notes": [...]}
nlohmann::json intake_json(const PackIntake& intake);

// "Decoding 3 of 40 files"
std::string progress_text(std::size_t done, std::size_t total);
