#pragma once
// A shell without a desktop, linked in place of an OS backend: records what
// product code asks of it and answers with whatever the test sets.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <chrono>
#include <functional>
#include <memory>

#include "shell/shell.h"
#include "shell/window_process.h"

struct Shell {
  std::vector<std::string> window_calls;  // the controls the window process was sent: "show", "hide", "exit"

  struct Emitted {
    std::string event;
    std::string payload;
    bool operator==(const Emitted&) const = default;
  };
  std::mutex emitted_lock;  // events may come from another thread
  std::vector<Emitted> emitted;

  std::vector<std::string> opened;
  Status open_answer = success();
  std::vector<bool> login_calls;
  Status login_answer = success();
  std::vector<int> exits;

  // The tray as built, with every mark and submenu change since applied to it
  // as a backend would.
  TrayConfig tray;
  bool has_tray = false;
  std::vector<std::pair<std::string, bool>> checks;
  std::vector<std::string> submenus_replaced;  // every set_tray_submenu's id
  std::vector<std::string> tooltips;           // every set_tray_tooltip
  std::string tray_failure;

  // run_after's tasks, run when the test says so.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void(Shell&)>>> timers;
};

// A window process whose channel is the fake: events land in `emitted`,
// controls in `window_calls`. Attached as client 1 unless `attached` is false.
std::shared_ptr<WindowProcess> fake_window(Shell& shell, bool attached = true);

// Runs and forgets every timer set so far.
void run_timers(Shell& shell);

// The tray's entry `id` at any depth, or null.
const MenuEntry* find_tray_entry(const Shell& shell, std::string_view id);
