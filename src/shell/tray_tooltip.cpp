/*
 * Picks the tooltip by the first condition that holds, so a later text shows only once those
 * before it have cleared. Nothing here watches these states: after a change, the refresh has to be
 * called.
 */
#include "shell/tray_tooltip.h"

#include "audio/engine.h"
#include "shell/window_process.h"
#include "vocabulary/config.h"

std::string tray_tooltip_now(Shared& shared) {
  if (shared.audio && !shared.audio->live.load()) return std::string(config::tray_no_output_tooltip);
  if (shared.quiet.load()) return std::string(config::tray_quiet_tooltip);
  if (shared.window && !shared.window->failure.empty())
    return std::string(config::window_failed_tooltip) + shared.window->failure;
  if (std::string notice = read_hook_notice(shared); !notice.empty()) return notice;
  return std::string(config::tray_tooltip);
}

void refresh_tray_tooltip(Shell& shell, Shared& shared) { set_tray_tooltip(shell, tray_tooltip_now(shared)); }
