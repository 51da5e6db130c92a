#include "shell/output_status.h"

#include "audio/engine.h"
#include "shell/tray.h"

bool audio_output_available(Shared& shared) { return shared.audio && shared.audio->live.load(); }

void show_audio_output(Shell& shell, Shared& shared) {
  set_tray_tooltip(shell, tray_tooltip_now(shared));
  emit_event(shell, "audio-output",
             audio_output_available(shared) ? R"({"available":true})" : R"({"available":false})");
}
