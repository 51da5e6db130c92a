#pragma once
// Starting another program of ours and hearing how it ended, one
// implementation per OS.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/result.h"

struct ChildEnd {
  bool clean = false;       // it exited with status 0
  std::string description;  // "exited with status 3", "was killed (signal 9)"
};

// Starts `program` with `arguments` (not its own name), the standard streams
// and environment inherited. `ended` is called once, on a thread of its own,
// when it has ended. Answers the process id.
Result<long> start_child_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::function<void(ChildEnd)> ended);

// The file name of one of our programs: `stem`, with ".exe" on Windows.
std::string program_file_name(std::string_view stem);

// This program's own executable file.
Result<std::filesystem::path> running_executable();
