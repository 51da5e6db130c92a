// Process entry: start-up, then the program runs until it is ended.

#include <condition_variable>
#include <iostream>
#include <mutex>

#include "audio/engine.h"
#include "keyboard_listener.h"
#include "startup.h"

int main() {
  StartupSteps steps;
  steps.start_engine = start_engine;
  steps.start_keyboard_listener = [](const std::shared_ptr<Shared>& shared) { start_keyboard_listener(shared, Emitter{}); };
  auto shared = run_startup(steps, std::cerr);
  if (!shared) {
    report_fatal(std::cerr, shared.error);
    return 1;
  }
  // No window yet: stay up until interrupted.
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  never.wait(lock, [] { return false; });
  return 0;
}
