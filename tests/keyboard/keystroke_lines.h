#pragma once
// Keystroke events the dispatcher emits, as short lines a test can compare:
// "KeyA down", "Enter up large", "KeyA down played". The hook tests' dispatchers
// have no native playback, so "no_output", their usual outcome, goes unsaid.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "keyboard/keystroke_dispatcher.h"

struct Received {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::string> lines;

  // Waits for `count` events, then a little longer for any that should not come.
  std::vector<std::string> settle(std::size_t count) {
    using namespace std::chrono_literals;
    std::unique_lock held(lock);
    arrived.wait_for(held, 10s, [&] { return lines.size() >= count; });
    arrived.wait_for(held, 300ms, [&] { return lines.size() > count; });
    return lines;
  }
};

inline EventSink recording(const std::shared_ptr<Received>& received) {
  return [received](std::string_view event, const std::string& payload) {
    if (event != "keystroke") return;
    const auto value = nlohmann::json::parse(payload);
    std::string line = value["code"].get<std::string>() + (value["up"].get<bool>() ? " up" : " down");
    if (value["kind"] != "key") line += " " + value["kind"].get<std::string>();
    if (const auto outcome = value.at("outcome").get<std::string>(); outcome != "no_output") line += " " + outcome;
    std::lock_guard held(received->lock);
    received->lines.push_back(line);
    received->arrived.notify_all();
  };
}
