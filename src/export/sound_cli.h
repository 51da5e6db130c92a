#pragma once
// The command line's sound files: `--import FILE` (handed to the running
// Plinkmoor when there is one, else written into the user's sounds directly),
// `--export-sound ID FILE`, and a sound file given alone, as a file manager
// opens one.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "vocabulary/result.h"

// `--import FILE` or `--export-sound ID FILE` first.
bool asks_for_sound_file_command(int argc, const char* const* argv);

// A single argument naming a `.plinkmoor-sound` file.
std::optional<std::filesystem::path> opened_sound_file(int argc, const char* const* argv);

// Imports the file at `path` into the sounds in `data_folder`, or through
// the running Plinkmoor when one serves the channel. Answers the new sound's
// id, or one plain line.
Result<std::string> import_sound_file(const std::filesystem::path& path, const std::filesystem::path& data_folder);

// Runs `--import` or `--export-sound`: 0 with the id (import) or the path
// (export) alone on the last line of `out`; 2 with one line on `errors`.
int run_sound_file_command(int argc, const char* const* argv, const std::filesystem::path& data_folder,
                           std::ostream& out, std::ostream& errors);
