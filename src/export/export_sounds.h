#pragma once
// `plinkmoor --export-wav DIR [--sound ID]`: every rendered variant of every
// sound (or of one) as a WAV file, without a window, tray or hook.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sounds/user_sounds.h"
#include "vocabulary/result.h"

namespace synth {
struct Sound;
}

inline constexpr unsigned EXPORT_RATE = 44100;

struct ExportRequest {
  std::filesystem::path folder;
  std::optional<std::string> sound;  // every sound when absent
};

// True when the first argument is "--export-wav".
bool asks_for_export(int argc, const char* const* argv);

// The request, or a plain text saying what is wrong with the arguments.
Result<ExportRequest> parse_export(int argc, const char* const* argv);

// The file name of one variant: ID-PHASE-KIND-N.wav, N counted from 1 in seed order.
std::string variant_file_name(std::string_view sound, bool up, std::string_view kind, int place);

// Writes every variant of `sound` into `folder` (made when missing), each
// under a temporary name first and renamed when whole. Answers how many files
// were written; the first failure stops it, with its text.
Result<std::size_t> export_sound(const synth::Sound& sound, const std::filesystem::path& folder);

// Writes the files of the built-in sounds and `user_sounds` (or of the one
// asked for), each under a temporary name first and renamed when whole,
// saying one line per sound on `out`. The first failure stops it, with its
// text; so does a sound asked for that is in neither.
Status export_sounds(const ExportRequest& request, const std::vector<UserSound>& user_sounds, std::ostream& out);

// Runs the command: 0 when done, 2 with one line on `errors` otherwise.
int run_export(int argc, const char* const* argv, const std::vector<UserSound>& user_sounds, std::ostream& out,
               std::ostream& errors);
