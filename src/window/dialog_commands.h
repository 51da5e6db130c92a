#pragma once
// The page's commands the window process answers itself, each through a
// dialog of the desktop's own (DIALOG_COMMANDS):
//   share_sound {id}: asks the resident for the sound's file text
//     (export_sound_text), then where to save it, and writes it whole;
//     answers the path, or null when the dialog was cancelled.
//   export_sound_wavs {sound}: asks for a folder and has the resident write
//     the sound's WAV files there (export_wav); answers the folder, or null.
// The dialogs run on the window's event loop, so the channel's threads and
// the page go on while one is open. Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vocabulary/page_calls.h"
#include "vocabulary/result.h"
#include "window/window_shell.h"

inline constexpr std::string_view SOUND_FILE_EXTENSION = ".plinkmoor-sound";

// Writing every variant of a sound may take the resident longer than a
// command usually may.
inline constexpr std::chrono::milliseconds EXPORT_WAV_TIMEOUT{60'000};

// One request to the resident, waited for: its JSON answer or its error text.
using AskResident = std::function<Result<std::string>(std::string_view command, const nlohmann::json& args,
                                                      std::chrono::milliseconds timeout)>;

struct DialogCommands {
  AskResident ask;
  bool dialog_open = false;  // one dialog at a time
};

// Answers one of DIALOG_COMMANDS; `answer` follows once the dialog closed.
void run_dialog_command(WindowShell& shell, const std::shared_ptr<DialogCommands>& commands, const CommandCall& call,
                        AnswerCall answer);

// The name a save dialog offers for a sound: "Soft red" -> "Soft red.plinkmoor-sound";
// characters a file name may not hold on some desktop become "-".
std::string share_file_name(std::string_view sound_name);
