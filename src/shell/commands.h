#pragma once
// The command handler: the six commands the page calls, their argument
// decoding and their answers.
//
// get_state, set_settings, hide_window, play_sound, audio_stats and
// open_link. A missing or mistyped argument is rejected with a text naming the
// command and the argument; a name outside the list with a text saying the
// command does not exist. Runs on the main thread and never throws: this is
// the one place a command's exception (memory, above all) becomes its answer.

#include <string_view>

#include "shell/shell.h"
#include "state/shared.h"
#include "vocabulary/page_calls.h"

// `shared` is absent only before start-up has built it.
CommandAnswer handle_command(Shell& shell, Shared* shared, const CommandCall& call);

// The answer of get_state: {settings, hookError, hookNotice, settingsNotice, packaged, nativeAudio, audioOutput,
// quiet, userSounds}.
std::string state_json(Shared& shared);
