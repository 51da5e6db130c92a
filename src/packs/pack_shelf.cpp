/*
 * Keeps the in-memory pack list in step with its folder and hands out copies made under the lock,
 * so a caller's result survives a later rescan.
 */
#include "packs/pack_shelf.h"

#include <algorithm>

bool rescan_packs(PackShelf& shelf) {
  std::vector<PackInfo> packs = list_packs(shelf.folder);
  // Taken after the disk read, so readers need not wait for it.
  std::lock_guard lock(shelf.lock);
  if (packs == shelf.packs) return false;
  shelf.packs = std::move(packs);
  return true;
}

std::vector<PackInfo> listed_packs(const PackShelf& shelf) {
  std::lock_guard lock(shelf.lock);
  return shelf.packs;
}

std::optional<PackInfo> find_pack(const PackShelf& shelf, std::string_view id) {
  std::lock_guard lock(shelf.lock);
  const auto found =
      std::find_if(shelf.packs.begin(), shelf.packs.end(), [&](const PackInfo& p) { return p.id == id; });
  if (found == shelf.packs.end()) return std::nullopt;
  return *found;
}
