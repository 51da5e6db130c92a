#pragma once
// A shell without a desktop, linked in place of an OS backend: records what
// product code asks of it and answers with whatever the test sets.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.h"

struct Shell {
  // The main window; absent when `has_window` is false.
  bool has_window = true;
  bool minimised = false;
  std::vector<std::string> window_calls;  // "is_minimised", "unminimise", "show", "focus", "hide"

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

  TrayConfig tray;
  bool has_tray = false;
  std::vector<std::pair<std::string, bool>> checks;
  std::vector<std::string> tooltips;  // every set_tray_tooltip
  std::string tray_failure;
};
