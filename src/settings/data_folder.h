#pragma once
// Where the user's data lives (settings, sounds, packs), the same for the
// resident, its window and the command line.

#include <filesystem>

#include "vocabulary/result.h"

// PLINKMOOR_TEST_DATA when set (even empty), else the per-user config folder
// joined with the identifier.
Result<std::filesystem::path> decide_data_folder();
