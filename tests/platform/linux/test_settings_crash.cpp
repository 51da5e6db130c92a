/*
 * Runs a separate saver program 150 times on one settings file, kills it after a random delay and
 * checks what is left on disk. The saver's standard output goes into a pipe, and its first bytes
 * tell the test that a save is complete. The file must then parse as JSON and pass through
 * normalize_settings and serialize_settings unchanged.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "settings/settings.h"
#include "support/temp_folder.h"

extern char** environ;

// A save killed at any moment leaves either the old or the new file, never a torn one.
TEST(SettingsCrashSafety, KilledSaverAlwaysLeavesACompleteRecord) {
  const char* saver = std::getenv("SETTINGS_SAVER");
  ASSERT_NE(saver, nullptr);
  TempFolder folder;
  const auto path = folder.path / "settings.json";
  // The fixed seed repeats the same delays in every run, though where each kill lands still
  // varies.
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int checked = 0;
  for (int round = 0; round < 150; ++round) {
    pid_t child = 0;
    const std::string path_text = path.string();
    char* argv[] = {const_cast<char*>(saver), const_cast<char*>(path_text.c_str()), nullptr};
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    ASSERT_EQ(posix_spawn(&child, saver, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, a saver that dies before writing ends the read with 0 instead of
    // blocking it.
    close(ready[1]);
    // Wait for the first completed save, then kill somewhere inside a later one.
    char line[8];
    ASSERT_GT(read(ready[0], line, sizeof line), 0);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string text = read_text(path);
    const auto value = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(value.is_discarded()) << "torn file after round " << round << ": " << text;
    ASSERT_EQ(serialize_settings(normalize_settings(value)), text);
    ++checked;
  }
  EXPECT_EQ(checked, 150);
}
