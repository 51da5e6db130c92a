/*
 * Answers from the engine's live flag, counting no engine as no output, and refreshes the tooltip
 * before sending that answer to the page.
 */
#include "shell/output_status.h"

#include "audio/engine.h"
#include "shell/tray_tooltip.h"
#include "shell/window_process.h"

bool audio_output_available(Shared& shared) { return shared.audio && shared.audio->live.load(); }

void show_audio_output(Shell& shell, Shared& shared) {
  refresh_tray_tooltip(shell, shared);
  emit_event(shared, "audio-output",
             audio_output_available(shared) ? R"({"available":true})" : R"({"available":false})");
}
