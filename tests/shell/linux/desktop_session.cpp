/*
 * Gives each test a private desktop environment and runs the real program in it. A session creates
 * its folders and a D-Bus daemon, and its launcher passes them on as environment variables. A
 * ProgramRun starts the program through that launcher, sends its error output to a file in the
 * session's folder and ends it on destruction. The session must therefore be there before its runs
 * and should outlast them.
 */
#include "shell/linux/desktop_session.h"

#include <cstdlib>
#include <stdexcept>

// PLINKMOOR_TEST_PROGRAM runs the tests against another build of the program.
std::filesystem::path program_path() {
  // An empty variable counts as unset and falls back to the build folder.
  if (const char* other = std::getenv("PLINKMOOR_TEST_PROGRAM"); other != nullptr && *other != '\0') return other;
  return std::filesystem::path(PLINKMOOR_BINARY_DIR) / "src" / "plinkmoor";
}

// Throws when the bus cannot be started or gives no address. The `data` folder is only named here,
// not created.
DesktopSession::DesktopSession() {
  data = root.path / "data";
  config_home = root.path / "config";
  data_home = root.path / "share";
  std::filesystem::create_directories(config_home);
  std::filesystem::create_directories(data_home);
  runtime = root.path / "run";
  std::filesystem::create_directories(runtime);
  // The XDG rules want the runtime folder open to its owner alone; this replaces whatever mode the
  // umask gave it.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

  // A session bus of our own: the single-instance guard and the tray live on it.
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr};
  GError* error = nullptr;
  bus = g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
  if (bus == nullptr) throw std::runtime_error(std::string("dbus-daemon: ") + error->message);
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus));
  // Blocks until the daemon has printed its address, which clients need before they can connect.
  char* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
  g_object_unref(out);
  if (line == nullptr) throw std::runtime_error("dbus-daemon printed no address");
  bus_address = line;
  g_free(line);
}

DesktopSession::~DesktopSession() {
  if (bus != nullptr) {
    g_subprocess_force_exit(bus);
    // Reaps the killed daemon before the reference is dropped.
    g_subprocess_wait(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
}

// The caller owns the returned launcher and has to unref it, as ProgramRun does after spawning.
GSubprocessLauncher* DesktopSession::launcher(GSubprocessFlags flags) const {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
  const auto set = [launcher](const char* name, const std::string& value) {
    // TRUE replaces a value inherited from the environment of the test run, so the developer's own
    // session bus and folders are not used.
    g_subprocess_launcher_setenv(launcher, name, value.c_str(), TRUE);
  };
  set("PLINKMOOR_TEST_DATA", data.string());
  set("DBUS_SESSION_BUS_ADDRESS", bus_address);
  set("XDG_CONFIG_HOME", config_home.string());
  set("XDG_DATA_HOME", data_home.string());
  // Shared between tests so that font caches are built once.
  set("XDG_CACHE_HOME", (std::filesystem::path(PLINKMOOR_BINARY_DIR) / "test-cache").string());
  set("GDK_BACKEND", "x11");
  // The program's channel lives here: a test's program never meets another's.
  set("XDG_RUNTIME_DIR", runtime.string());
  set("NO_AT_BRIDGE", "1");
  // Applied last, so a test's `extra` can override the values above.
  for (const auto& [name, value] : extra) set(name.c_str(), value);
  return launcher;
}

// `name` picks the error file, so two runs in one session need different names to keep their
// output apart.
ProgramRun::ProgramRun(const DesktopSession& session, const std::string& name,
                       const std::vector<std::string>& arguments) {
  stderr_file = session.root.path / (name + ".stderr");
  GSubprocessLauncher* launcher = session.launcher(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  g_subprocess_launcher_set_stderr_file_path(launcher, stderr_file.c_str());
  const std::string program = program_path().string();
  // Holds pointers into `program` and `arguments`, both of which live until the spawn is done; the
  // closing null marks the end of the list.
  std::vector<const char*> argv = {program.c_str()};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (process == nullptr) throw std::runtime_error(std::string("plinkmoor: ") + error->message);
}

ProgramRun::~ProgramRun() {
  // A process that is still running (or not yet reaped) still has its identifier.
  if (g_subprocess_get_identifier(process) != nullptr) {
    g_subprocess_force_exit(process);
    g_subprocess_wait(process, nullptr, nullptr);
  }
  g_object_unref(process);
}

// Answers the exit status, -1 when a signal ended the program, or nothing when the limit passed. A
// timeout does not kill the program; that is left to the destructor.
std::optional<int> ProgramRun::wait(std::chrono::milliseconds limit) {
  GMainContext* context = g_main_context_new();
  // An async call reports to the context that is the thread's default when it starts, so the push
  // has to come before it. A context of its own keeps this wait from running sources of the
  // default one.
  g_main_context_push_thread_default(context);
  bool done = false;
  g_subprocess_wait_async(
      process, nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &done);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < end) {
    // Does not block, so the sleep sets the pace and the limit is checked about every 10 ms.
    g_main_context_iteration(context, FALSE);
    g_usleep(10 * 1000);
  }
  g_main_context_pop_thread_default(context);
  if (!done) {
    g_main_context_unref(context);
    return std::nullopt;
  }
  g_main_context_unref(context);
  // The exit status is defined only for a normal exit, so this has to be asked first.
  if (!g_subprocess_get_if_exited(process)) return -1;
  return g_subprocess_get_exit_status(process);
}

// Reads the file anew on each call, so a program still running may add more later.
std::string ProgramRun::stderr_text() const { return read_text(stderr_file); }
