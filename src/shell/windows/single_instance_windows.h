#pragma once
// One running instance per user session: a named mutex keyed by the
// application identifier, and a hidden message window through which a second
// launch hands its arguments and working directory to the first.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/result.h"

struct InstanceGuard;

// Called in the running instance, on the thread that claimed the guard
// (from its message loop), with the second launch's arguments and folder.
using InstanceHandler = std::function<void(std::vector<std::string> arguments, std::string working_directory)>;

// What a claim found.
struct InstanceClaim {
  // Set when this process is the first: keep it for the life of the process.
  std::shared_ptr<InstanceGuard> guard;
  // True when another instance was running and has been handed this launch;
  // the caller then ends with status 0.
  bool handed_over = false;
};

// Claims the instance keyed by `key` (for the program, "com.plinkmoor.desktop").
// The caller's thread must run a message loop for `on_second_launch` to be called.
Result<InstanceClaim> claim_single_instance(std::string_view key, InstanceHandler on_second_launch);
