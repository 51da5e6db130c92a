#pragma once
// The Linux hook with its choices passed in, so that tests can stage each:
// the source the session asks for, and the input-device folder and system
// calls evdev uses.

#include <future>

#include "platform/keyboard_hook.h"
#include "platform/linux/evdev_listener.h"
#include "platform/linux/key_source.h"

// evdev when `source` asks for it and a keyboard may be read (or none is
// there yet, but nothing was refused); otherwise XInput2, with the input
// group notice when evdev was refused. Reports on `ready`, then serves keys
// for the life of the process; returns only when no source could start.
void run_linux_key_hook(std::promise<HookReport> ready, KeySink sink, KeySource source, EvdevListener evdev);
