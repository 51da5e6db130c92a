// Starting a child under Wine: its arguments arrive as they were given, its
// standard error is ours, and how it ended is told in words.

#include <gtest/gtest.h>

#include <windows.h>

#include <future>

#include "platform/child_process.h"
#include "platform/windows/windows_test_support.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// Starts the test helper and blocks until the end callback has passed its ChildEnd through the
// promise. EXPECT is used because ASSERT cannot return from a function that yields a value, so a
// failed start records the failure and hands back a default ChildEnd.
ChildEnd run_to_end(const std::vector<std::string>& arguments) {
  std::promise<ChildEnd> ended;
  auto started = start_child_process(test_helper_path(), arguments, [&](ChildEnd end) { ended.set_value(end); });
  EXPECT_TRUE(started) << started.error;
  if (!started) return {};
  EXPECT_GT(*started, 0);
  auto end = ended.get_future();
  // A child that hangs fails the caller's comparison after 30 seconds instead of stalling the
  // whole run.
  if (end.wait_for(30s) != std::future_status::ready) return {false, "did not end"};
  return end.get();
}

}  // namespace

TEST(ChildProcess, HowAChildEndedIsTold) {
  struct Case {
    std::vector<std::string> arguments;
    bool clean;
    const char* description;
  };
  // Only status 0 counts as clean. A crash is told by its exception code in hex; 0xC0000005 is an
  // access violation.
  const std::vector<Case> cases = {
      {{"exit", "0"}, true, "exited with status 0"},
      {{"exit", "3"}, false, "exited with status 3"},
      {{"crash"}, false, "crashed (0xC0000005)"},
  };
  for (const Case& c : cases) {
    const ChildEnd told = run_to_end(c.arguments);
    EXPECT_EQ(told.clean, c.clean) << c.description;
    EXPECT_EQ(told.description, c.description);
  }
  // A program that cannot be started is reported in the returned result, so no end callback is
  // given.
  auto missing = start_child_process("C:\\nonexistent\\plinkmoor-window.exe", {}, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error.find("could not start C:\\nonexistent\\plinkmoor-window.exe"), std::string::npos)
      << missing.error;
}

TEST(ChildProcess, ArgumentsArriveAsTheyWereGiven) {
  TempFolder folder;
  const auto file = folder.path / "arguments.txt";
  // Each is what the C runtime's quoting rules make hard: blanks, quotes,
  // backslashes before a quote or at the end, nothing at all, non-ASCII.
  const std::vector<std::string> given = {
      "plain", "two words", "", "say \"hi\"", "C:\\folder\\", "a\\\\\"b", "tab\there", "--background", "ключ ü",
  };
  // The first two arguments tell the helper what to do and where to write; only those after them
  // are expected in the file.
  std::vector<std::string> arguments = {"arguments", file.string()};
  arguments.insert(arguments.end(), given.begin(), given.end());
  const ChildEnd told = run_to_end(arguments);
  ASSERT_TRUE(told.clean) << told.description;
  std::string expected;
  // One line per argument, so the empty one must show as a bare newline between its neighbours.
  for (const std::string& argument : given) expected += argument + "\n";
  EXPECT_EQ(read_text(file), expected);
}

TEST(ChildProcess, TheChildWritesToOurStandardError) {
  TempFolder folder;
  const auto file = folder.path / "stderr.txt";
  // The handle is made non-inheritable, so the text reaches the file only if start_child_process
  // itself arranges for the child to get it.
  SECURITY_ATTRIBUTES plain{sizeof(plain), nullptr, FALSE};
  HANDLE error = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &plain, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(error, INVALID_HANDLE_VALUE);
  const HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, error);
  const ChildEnd told = run_to_end({"say", "window: hello"});
  // The standard handle is process-wide: it is put back before its file is closed, and before an
  // ASSERT can leave the test early.
  SetStdHandle(STD_ERROR_HANDLE, own);
  CloseHandle(error);
  ASSERT_TRUE(told.clean) << told.description;
  EXPECT_EQ(read_text(file), "window: hello\n");
}

TEST(ChildProcess, TheRunningExecutableIsThisProgram) {
  const auto path = running_executable();
  ASSERT_TRUE(path) << path.error;
  // Only the file name is compared, as the folder depends on where the program was built.
  EXPECT_EQ(path->filename(), program_file_name("test_windows"));
  EXPECT_TRUE(std::filesystem::exists(*path));
}
