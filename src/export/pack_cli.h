#pragma once
// `plinkmoor --import PATH` for a community sound pack: a folder, a .zip or a
// config.json. Decoded here, stored beside the other packs, and the running
// Plinkmoor (if any) told so that it lists it.

#include <filesystem>
#include <ostream>

// A folder, a file named *.zip (any case) or config.json; never a name
// ending in .plinkmoor-sound.
bool is_pack_path(const std::filesystem::path& path);

// 0 with the new pack's id alone on the last line of `out`, any keys left out
// named on `errors` before it; 2 with one line on `errors`. Progress goes to
// `errors` once the import has taken half a second, when it is a terminal.
int import_pack_path(const std::filesystem::path& path, const std::filesystem::path& data_folder, std::ostream& out,
                     std::ostream& errors);
