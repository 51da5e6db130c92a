#pragma once
// The resident's list of the imported packs: read from their folder at start
// and again whenever an import (from the window or the command line) or a
// removal changes it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "packs/pack_store.h"

struct PackShelf {
  std::filesystem::path folder;  // `<data folder>/packs`; fixed at start
  mutable std::mutex lock;       // guards `packs`
  std::vector<PackInfo> packs;
};

// Reads the folder again; answers whether the list changed.
bool rescan_packs(PackShelf& shelf);

std::vector<PackInfo> listed_packs(const PackShelf& shelf);
std::optional<PackInfo> find_pack(const PackShelf& shelf, std::string_view id);
