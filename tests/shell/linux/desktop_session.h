#pragma once
// A private desktop session for one end-to-end test: its own data, config
// and data folders, its own D-Bus session bus, and ways to start the real
// program in it (directly, or driven by WebDriver).

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

std::filesystem::path program_path();

struct DesktopSession {
  TempFolder root;
  std::filesystem::path data;         // PLINKMOOR_TEST_DATA
  std::filesystem::path config_home;  // XDG_CONFIG_HOME
  std::filesystem::path runtime;      // XDG_RUNTIME_DIR
  std::filesystem::path data_home;    // XDG_DATA_HOME
  std::string bus_address;
  GSubprocess* bus = nullptr;
  // Extra variables for the program, such as PULSE_SERVER.
  std::vector<std::pair<std::string, std::string>> extra;

  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // A launcher whose children see this session's environment.
  GSubprocessLauncher* launcher(GSubprocessFlags flags) const;
};

// The program started directly, with its standard error captured.
struct ProgramRun {
  GSubprocess* process = nullptr;
  std::filesystem::path stderr_file;

  ProgramRun(const DesktopSession& session, const std::string& name, const std::vector<std::string>& arguments = {});
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The exit status once the process has ended within `limit`, else nothing.
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::string stderr_text() const;
};

// Runs `condition` every 50 ms until it holds or `limit` passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    g_usleep(50 * 1000);
  }
}
