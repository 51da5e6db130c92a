#pragma once
// export_wav {sound, folder}: the window process, after its folder dialog,
// has a sound's variants written there as WAV files, as `--export-wav DIR
// --sound ID` writes them. Only the window sends it (WINDOW_COMMANDS); the
// page cannot. Main thread only.

#include <nlohmann/json.hpp>

#include "state/shared.h"
#include "vocabulary/page_calls.h"

// Answers null once every file is written, or one plain text.
CommandAnswer export_wav_command(Shared& shared, const nlohmann::json& args);
