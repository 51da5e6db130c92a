#include "shell/quiet.h"

#include "shell/tray.h"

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
  set_tray_tooltip(shell, tray_tooltip_now(shared));
  emit_event(shell, "quiet", quiet ? R"({"quiet":true})" : R"({"quiet":false})");
}
