#pragma once
// The start-up steps, run once on the main thread before the page is served.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/data_folder.h"
#include "state/shared.h"
#include "vocabulary/result.h"

// The facilities start-up calls, in the order it calls them. All must be set.
struct StartupSteps {
  // Opens the output device on the "audio-output" thread; the engine or why not.
  std::function<Result<std::shared_ptr<AudioEngine>>()> start_engine;
  // Starts rendering the banks, the selected sound's first; called only with
  // an engine. A failure leaves the program without sounds, not stopped.
  std::function<Status(const std::shared_ptr<Shared>&)> start_rendering;
  // Builds the tray and its menu from the settings and the sounds. A failure is fatal.
  std::function<Status(const std::shared_ptr<Shared>&)> build_tray;
  // Starts the hook and dispatcher threads. Most failures only fill
  // `hook_error`; the one it answers (no dispatcher thread) is fatal.
  std::function<Status(const std::shared_ptr<Shared>&)> start_keyboard_listener;
};

// The notice for settings that selected one of the user's sounds that is no
// longer there (the file lost it), now that the default plays instead.
std::optional<std::string> vanished_user_sound(const std::string& settings_text, const Settings& loaded);

// The steps in order. An error is fatal; `diagnostics` receives the one
// "Native audio unavailable: ..." line when audio does not start.
Result<std::shared_ptr<Shared>> run_startup(const StartupSteps& steps, std::ostream& diagnostics);

// True when the first argument is "--version": the program then prints
// version_line() to standard output and ends before any shell starts, so an
// installed copy answers even without a display.
bool asks_for_version(int argc, const char* const* argv);
std::string version_line();  // "Plinkmoor 1.0.0"

// True when any argument is exactly "--background": the launch at login,
// which starts with the window hidden.
bool asks_for_background(int argc, const char* const* argv);
// The same for a second launch's arguments, handed over without the program name.
bool asks_for_background(const std::vector<std::string>& arguments);

// "Plinkmoor could not start: {description}" on standard error.
void report_fatal(std::ostream& diagnostics, const std::string& description);
