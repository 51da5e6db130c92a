// Children on Linux: posix_spawn, and a thread per child that waits for it,
// so it is reaped whenever it ends without a SIGCHLD handler of ours.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/thread_name.h"

// Starts a program with posix_spawn and returns its pid at once, while a detached thread blocks in
// waitpid until the child ends. That thread turns the wait status into a success flag and a
// phrase, and calls the ended callback itself, so the callback must cope with running off the
// caller's thread.
extern char** environ;

namespace {

// Only exit status 0 counts as success: status 3 gives false and "exited with status 3", and
// SIGKILL gives false and signal 9 with its system name in brackets.
ChildEnd describe(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status) == 0, "exited with status " + std::to_string(WEXITSTATUS(status))};
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return {false,
            "was ended by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "")};
  }
  return {false, "ended"};
}

}  // namespace

Result<long> start_child_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::function<void(ChildEnd)> ended) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must be complete by now: growing it later
  // could move the strings and leave argv dangling.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error code itself, so errno is not consulted.
  if (failed != 0) return Result<long>::fail("could not start " + program.string() + ": " + os_error_text(failed));
  try {
    std::thread([pid, ended = std::move(ended)] {
      name_this_thread("child-watch");
      int status = 0;
      pid_t waited = 0;
      do {
        waited = ::waitpid(pid, &status, 0);
      } while (waited < 0 && errno == EINTR);
      // Any waitpid failure but EINTR lands here without a usable status, for instance ECHILD when
      // the child was already reaped elsewhere.
      if (ended) ended(waited == pid ? describe(status) : ChildEnd{false, "ended unseen"});
    }).detach();
  } catch (const std::system_error&) {
    // Without its watcher the child is still running; only its end goes unheard.
  }
  return Result<long>::ok(pid);
}

std::string program_file_name(std::string_view stem) { return std::string(stem); }

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Result<std::filesystem::path>::fail("could not find this program's file: " + error.message());
  return Result<std::filesystem::path>::ok(std::move(path));
}
