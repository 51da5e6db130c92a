#pragma once
// What the tray's tooltip says now. Main thread only.

#include <string>

#include "shell/shell.h"
#include "state/shared.h"

// That there is no audio output while there is none (nothing sounds), else
// the quiet text while quiet (it passes), else why the window could not open,
// else the listener's notice when there is one (it lasts), else the
// product's own.
std::string tray_tooltip_now(Shared& shared);

// Sets the tooltip to tray_tooltip_now.
void refresh_tray_tooltip(Shell& shell, Shared& shared);
