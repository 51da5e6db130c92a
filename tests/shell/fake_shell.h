#pragma once
// A shell without a desktop: records what product code asks of it and
// answers with whatever the test sets.

#include <string>
#include <utility>
#include <vector>

#include "shell.h"

struct FakeShell {
  // The main window; absent when `has_window` is false.
  bool has_window = true;
  Result<bool> minimised = Result<bool>::ok(false);
  Status show_answer = success();
  std::vector<std::string> window_calls;  // "is_minimised", "unminimise", "show", "focus", "hide"

  struct Emitted {
    std::string target;  // "*" for every window
    std::string event;
    std::string payload;
    bool operator==(const Emitted&) const = default;
  };
  std::vector<Emitted> emitted;

  std::vector<std::string> opened;
  Status open_answer = success();
  std::vector<bool> login_calls;
  Status login_answer = success();
  std::vector<int> exits;

  TrayConfig tray;
  std::vector<std::pair<std::string, bool>> checks;
  std::string tray_failure;

  Shell shell() {
    Shell s;
    s.window = [this](std::string_view label) -> std::optional<ShellWindow> {
      if (!has_window || label != "main") return std::nullopt;
      ShellWindow w;
      w.is_minimised = [this] {
        window_calls.push_back("is_minimised");
        return minimised;
      };
      w.unminimise = [this] { return record("unminimise"); };
      w.show = [this] {
        window_calls.push_back("show");
        return show_answer;
      };
      w.focus = [this] { return record("focus"); };
      w.hide = [this] { return record("hide"); };
      return w;
    };
    s.emitter.emit_all = [this](std::string_view event, const std::string& payload) {
      emitted.push_back({"*", std::string(event), payload});
    };
    s.emitter.emit_to = [this](std::string_view target, std::string_view event, const std::string& payload) {
      emitted.push_back({std::string(target), std::string(event), payload});
    };
    s.build_tray = [this](const TrayConfig& config) -> Result<Tray> {
      if (!tray_failure.empty()) return Result<Tray>::fail(tray_failure);
      tray = config;
      Tray t;
      t.set_checked = [this](std::string_view id, bool checked) { checks.emplace_back(std::string(id), checked); };
      return Result<Tray>::ok(std::move(t));
    };
    s.open_url = [this](std::string_view url) {
      opened.emplace_back(url);
      return open_answer;
    };
    s.set_login_item = [this](bool enable) {
      login_calls.push_back(enable);
      return login_answer;
    };
    s.exit = [this](int status) { exits.push_back(status); };
    return s;
  }

 private:
  Status record(const char* call) {
    window_calls.push_back(call);
    return success();
  }
};
