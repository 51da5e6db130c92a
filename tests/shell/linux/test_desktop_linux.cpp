#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "shell/linux/desktop_linux.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "window/linux/graphics_linux.h"

namespace fs = std::filesystem;

TEST(AutostartEntry, ExecValuesLaunchTheExactExecutable) {
  // Each folder name holds characters the Desktop Entry format quotes or
  // escapes. A "%" is written "%%" as the format asks, but GIO checks that
  // the program exists before it undoes that, so GIO cannot load such an
  // entry at all; ValueIsOneQuotedLine covers it.
  const char* folders[] = {"plain",     "with space", "quote\"s",  "back\\slash",      "dollar $HOME",
                           "tick `id`", "tab\there",  "new\nline", "semi;colon & more"};
  // Each name gets its own folder, program copy and log, so one launch cannot satisfy the check of
  // another.
  for (const char* name : folders) {
    TempFolder folder;
    const fs::path executable = folder.path / name / "recorder";
    fs::create_directories(executable.parent_path());
    fs::copy_file(URL_RECORDER, executable);
    const fs::path entry = folder.path / "entry.desktop";
    write_text(entry, "[Desktop Entry]\nType=Application\nName=Test\nExec=" + desktop_exec_value(executable) + "\n");

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << name << "\n" << read_text(entry);
    const fs::path log = folder.path / "log.txt";
    // Set before the launch because the child inherits this process's environment.
    ScopedEnvironment logging("PLINKMOOR_TEST_URL_LOG", log.c_str());
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    EXPECT_TRUE(launched) << name << ": " << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    g_object_unref(info);
    // The launch returns without waiting for the program, so the log is polled for up to two
    // seconds (200 times 10 ms).
    for (int i = 0; i < 200 && read_text(log).empty(); ++i) g_usleep(10 * 1000);
    // The exact text also shows that the path was not split: a stray argument or a wrong program
    // would not leave just this line.
    EXPECT_EQ(read_text(log), "(started)\n") << name << "\n" << read_text(entry);
  }
}

TEST(AutostartEntry, ValueIsOneQuotedLine) {
  EXPECT_EQ(desktop_exec_value("/usr/bin/plinkmoor"), "\"/usr/bin/plinkmoor\"");
  // Two layers of escaping show here. A quote first becomes \" inside the quoted argument, then
  // that backslash is doubled for the key's string value, giving \\"; a single backslash ends up
  // as four. The line break turns into the two characters \n, which keeps the value on one line.
  EXPECT_EQ(desktop_exec_value("/a b/\"x\"/%/$/`/\\/\n"), R"("/a b/\\"x\\"/%%/\\$/\\`/\\\\/\n")");
}

TEST(AutostartEntry, WritesThisExecutableAndRemovesItAgain) {
  const fs::path entry = autostart_entry_path("com.plinkmoor.test");
  EXPECT_EQ(entry, fs::path(g_get_user_config_dir()) / "autostart" / "com.plinkmoor.test.desktop");
  // With the folder gone, the first set_autostart has to create it as well as the entry.
  fs::remove_all(entry.parent_path());
  ASSERT_TRUE(set_autostart(true, "com.plinkmoor.test", "Plinkmoor"));
  const std::string text = read_text(entry);
  // rfind from position 0 tests for a prefix. The searches below start with a line break so that
  // they match whole keys: "Exec=" alone would also be found inside "TryExec=".
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nName=Plinkmoor\n"), std::string::npos) << text;
  // Started at login, the program stays in the tray.
  EXPECT_NE(text.find("\nExec=" + desktop_exec_value(fs::read_symlink("/proc/self/exe")) + " --background\n"),
            std::string::npos)
      << text;
  // The entry is only offered while the program file is there.
  EXPECT_NE(text.find("\nTryExec=" + desktop_string_value(fs::read_symlink("/proc/self/exe")) + "\n"),
            std::string::npos)
      << text;
  // GIO's own reading of the entry is the real proof: parsed as a command line it must give two
  // arguments, the unescaped path and the flag.
  GDesktopAppInfo* launchable = g_desktop_app_info_new_from_filename(entry.c_str());
  EXPECT_NE(launchable, nullptr);
  if (launchable != nullptr) {
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(launchable)), nullptr, &argv, nullptr));
    EXPECT_EQ(g_strv_length(argv), 2u);
    EXPECT_EQ(fs::path(argv[0]), fs::read_symlink("/proc/self/exe"));
    EXPECT_STREQ(argv[1], "--background");
    g_strfreev(argv);
    g_object_unref(launchable);
  }
  // No temporary file may stay beside the entry.
  EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
  ASSERT_TRUE(set_autostart(true, "com.plinkmoor.test", "Plinkmoor"));  // again: replaced, not duplicated
  EXPECT_EQ(read_text(entry), text);
  ASSERT_TRUE(set_autostart(false, "com.plinkmoor.test", "Plinkmoor"));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(set_autostart(false, "com.plinkmoor.test", "Plinkmoor"));  // nothing to remove is fine
}

// A plain file sits where the folder belongs, so creating the entry has to fail with ENOTDIR and
// pass the system's text on.
TEST(AutostartEntry, AFolderThatCannotBeMadeFailsWithItsText) {
  fs::remove_all(fs::path(g_get_user_config_dir()) / "autostart");
  fs::create_directories(g_get_user_config_dir());
  write_text(fs::path(g_get_user_config_dir()) / "autostart", "a file, not a folder");
  const Status made = set_autostart(true, "com.plinkmoor.test", "Plinkmoor");
  // Removed before the assertions, since a failing ASSERT returns at once and would leave the file
  // in the way of later tests.
  fs::remove(fs::path(g_get_user_config_dir()) / "autostart");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error, os_error_text(ENOTDIR));
}

namespace {

// What the kernel reads for a running program whose file was replaced or
// removed while it ran.
std::string exe_link_after(const std::filesystem::path& program, bool replace) {
  // A copy of sleep is a real executable that stays alive long enough to be looked at and can be
  // deleted freely.
  std::filesystem::copy_file("/bin/sleep", program);
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), "sleep", "30", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves without running the test program's exit handlers
    // in the child.
    _exit(127);
  }
  const std::string link = "/proc/" + std::to_string(child) + "/exe";
  // The link names the copy once the child has started it.
  for (int i = 0; i < 200 && std::filesystem::read_symlink(link) != program; ++i) usleep(10 * 1000);
  // Removing the name leaves the running file alive, and the kernel then adds " (deleted)" to the
  // link. The old file is removed, not overwritten, because Linux refuses writes to a running
  // executable. A new copy under the same name is a different file, so the link keeps the suffix.
  std::filesystem::remove(program);
  if (replace) std::filesystem::copy_file("/bin/sleep", program);
  // Read while the child still lives: a killed process no longer has a readable exe link.
  const std::string running = std::filesystem::read_symlink(link).string();
  kill(child, SIGKILL);
  // Reaps the child so that no zombie remains.
  waitpid(child, nullptr, 0);
  return running;
}

}  // namespace

TEST(AutostartEntry, AProgramReplacedWhileRunningIsStartedFromItsNewFile) {
  TempFolder folder;
  const auto program = folder.path / "plinkmoor";
  const std::string running = exe_link_after(program, /*replace=*/true);
  ASSERT_EQ(running, program.string() + " (deleted)");
  // The suffix has to be dropped, because a usable file stands at the path again.
  const auto executable = installed_executable(running);
  ASSERT_TRUE(executable) << executable.error;
  EXPECT_EQ(*executable, program.string());

  // A link without the suffix comes back unchanged.
  EXPECT_EQ(*installed_executable(program.string()), program.string());
}

TEST(AutostartEntry, AProgramRemovedWhileRunningCannotBeAddedToLogin) {
  TempFolder folder;
  const auto program = folder.path / "plinkmoor";
  const std::string running = exe_link_after(program, /*replace=*/false);
  // Same suffix, but nothing stands at the path now, so the result is an error that names the path
  // without " (deleted)".
  const auto executable = installed_executable(running);
  ASSERT_FALSE(executable);
  EXPECT_EQ(executable.error, "Plinkmoor's program file " + program.string() +
                                  " is gone (removed or moved while running); start Plinkmoor again, then turn on "
                                  "launch at login.");
}

// Render nodes mark a GPU; card nodes alone (a display without rendering)
// and no folder at all (containers, Xvfb machines) do not.
TEST(PageGraphics, AGpuIsARenderNode) {
  struct Case {
    std::vector<const char*> nodes;
    bool gpu;
  };
  // Covers both kinds of node together, each kind alone, and an empty folder; "renderD129" shows
  // that the number is not fixed to 128.
  const Case cases[] = {{{"card0", "renderD128"}, true}, {{"renderD129"}, true}, {{"card0"}, false}, {{}, false}};
  for (const Case& c : cases) {
    TempFolder folder;
    // Empty plain files take the place of device nodes, so the answer has to come from the names.
    for (const char* node : c.nodes) write_text(folder.path / node, "");
    EXPECT_EQ(has_gpu_render_node(folder.path), c.gpu) << c.nodes.size() << " node(s)";
  }
  // A missing folder counts as no GPU and must not throw.
  EXPECT_FALSE(has_gpu_render_node("/nonexistent/dri"));
}
