#include "shell/quiet.h"

#include "shell/tray_tooltip.h"
#include "shell/window_process.h"

void set_fullscreen_in_front(Shell& shell, Shared& shared, bool fullscreen) {
  shared.fullscreen_in_front.store(fullscreen);
  refresh_quiet(shell, shared);
}

void refresh_quiet(Shell& shell, Shared& shared) {
  // A poisoned settings lock keeps the last decision; the next change tries again.
  const auto settings = snapshot_settings(shared.settings);
  if (!settings) return;
  const bool quiet = settings->quiet_fullscreen && shared.fullscreen_in_front.load();
  if (shared.quiet.exchange(quiet) == quiet) return;
  refresh_tray_tooltip(shell, shared);
  emit_event(shared, "quiet", quiet ? R"({"quiet":true})" : R"({"quiet":false})");
}
