// The program's footprint as it lives in the tray all day: the Release
// programs on the X display and audio server of scripts/test-env.sh, in a
// desktop session of its own. Its processes are the resident and everything
// below it (the window's process and the web engine's), found by parent id.
// Prints RSS and PSS (smaps_rollup) per process and their sums: the resident
// alone in the tray, the window shown, and after the window's process has
// exited; CPU per process at idle and while another X client is typed into at
// 10 keys/s (window closed and shown); and the time from the tray's "Open"
// until the studio is drawn, when the window's process must start and while
// it is still alive.
//   footprint [--seconds N]   N: length of each CPU measurement (default 60)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "shell/linux/desktop_session.h"
#include "shell/linux/processes.h"
#include "shell/linux/status_notifier_host.h"
#include "shell/linux/x_display.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Process {
  int pid = 0;
  std::string name;
};

// The program and every process below it, by parent id.
std::vector<Process> family(int root) {
  std::vector<Process> found;
  for (const int pid : process_tree(root)) found.push_back({pid, process_name(pid)});
  return found;
}

// A field of smaps_rollup in kB, 0 when unreadable.
long rollup_kb(int pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return 0;
}

// User and system time in clock ticks.
long cpu_ticks(int pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

void print_memory(const char* state, int root) {
  std::printf("\n%s\n  %-22s %8s %10s %10s\n", state, "process", "pid", "RSS MB", "PSS MB");
  long rss = 0, pss = 0;
  for (const Process& p : family(root)) {
    const long r = rollup_kb(p.pid, "Rss:"), s = rollup_kb(p.pid, "Pss:");
    rss += r;
    pss += s;
    std::printf("  %-22s %8d %10.1f %10.1f\n", p.name.c_str(), p.pid, r / 1024.0, s / 1024.0);
  }
  std::printf("  %-22s %8s %10.1f %10.1f\n", "sum", "", rss / 1024.0, pss / 1024.0);
}

// CPU of each process over `seconds`, in % of one core, while `during` runs.
void print_cpu(const char* state, int root, int seconds, const std::function<void()>& during = {}) {
  std::map<int, long> before;
  for (const Process& p : family(root)) before[p.pid] = cpu_ticks(p.pid);
  const auto start = Clock::now();
  if (during) during();
  const auto left = std::chrono::seconds(seconds) - (Clock::now() - start);
  if (left > 0s) std::this_thread::sleep_for(left);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("\n%s (%d s)\n  %-22s %8s %12s\n", state, seconds, "process", "pid", "% of a core");
  double total = 0;
  for (const Process& p : family(root)) {
    const double used = (cpu_ticks(p.pid) - before[p.pid]) / tick / elapsed * 100.0;
    total += used;
    std::printf("  %-22s %8d %12.2f\n", p.name.c_str(), p.pid, used);
  }
  std::printf("  %-22s %8s %12.2f\n", "sum", "", total);
}

// Types `count` keys at 10 a second into whatever has the focus.
void type_keys(int count) {
  std::vector<std::string> args = {"xdotool", "key", "--delay", "100"};
  for (int i = 0; i < count; ++i) args.push_back(i % 5 == 4 ? "space" : "a");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr);
}

// The program has settled: under 10 % of a core over 2 s (a shown page still
// repaints now and then), after at least `settle`. The page loads and the
// native half renders every sound for it first.
bool wait_for_quiet_page(int root, std::chrono::seconds settle, std::chrono::seconds limit) {
  const auto start = Clock::now();
  std::this_thread::sleep_for(settle);
  while (Clock::now() - start < limit) {
    long before = 0, after = 0;
    for (const Process& p : family(root)) before += cpu_ticks(p.pid);
    std::this_thread::sleep_for(2s);
    for (const Process& p : family(root)) after += cpu_ticks(p.pid);
    if ((after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / 2.0 < 0.10) return true;
  }
  return false;
}

int menu_id(StatusNotifierHost& host, const TrayItemAddress& item, const std::string& label) {
  for (const auto& entry : host.menu(item))
    if (entry.label == label) return entry.id;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
  int seconds = 60;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);

  DesktopSession session;
  XDisplay x;
  StatusNotifierHost tray(session.bus_address);
  // Started as at login: the resident alone, no window.
  ProgramRun program(session, "program", {"--background"});
  const int root = std::stoi(g_subprocess_get_identifier(program.process));
  const auto item = tray.wait_for_item();
  if (!item) {
    std::fprintf(stderr, "footprint: the program's tray never registered\n%s", program.stderr_text().c_str());
    return 1;
  }
  std::printf("program: %s\n", program_path().c_str());

  // 1. The resident alone in the tray, settled.
  std::this_thread::sleep_for(std::chrono::seconds(std::min(seconds, 60)));
  print_memory("tray: the resident alone, idle", root);
  print_cpu("CPU, tray, idle", root, seconds);
  x.open_other_window();
  print_cpu("CPU, tray, typing 10 keys/s into another X client", root, seconds, [&] { type_keys(seconds * 10); });

  // 2. "Open" from the tray: the window's process starts, until the studio
  // is drawn (a blank page shows a handful of colours, the studio hundreds).
  const auto studio_drawn = [&] {
    for (const auto& window : x.windows_titled("Plinkmoor"))
      if (window.viewable && x.distinct_colours(window.id) > 100) return true;
    return false;
  };
  const auto open_and_time = [&](const char* what) {
    const auto asked = Clock::now();
    tray.click(*item, menu_id(tray, *item, "Open Plinkmoor"));
    const bool drawn = eventually(studio_drawn, 30s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    if (drawn)
      std::printf("\n%s: open to studio drawn %.0f ms\n", what, ms);
    else
      std::printf("\n%s: the studio was not drawn within 30 s\n", what);
  };
  open_and_time("window process started");
  if (!wait_for_quiet_page(root, 10s, 240s)) std::printf("(the page never became quiet)\n");
  const auto windows = x.windows_titled("Plinkmoor");
  if (windows.empty()) return 1;
  const unsigned long window = windows.front().id;
  print_memory("window shown", root);
  print_cpu("CPU, window shown, idle", root, seconds);
  x.open_other_window();
  print_cpu("CPU, window shown, typing 10 keys/s into another X client", root, seconds,
            [&] { type_keys(seconds * 10); });

  // 3. Hidden and opened again while its process lives.
  x.request_close(window);
  std::this_thread::sleep_for(2s);
  open_and_time("window process alive");
  std::this_thread::sleep_for(2s);

  // 4. Hidden until its process exits: the resident alone again.
  x.request_close(window);
  const auto hidden = Clock::now();
  const bool exited = eventually([&] { return family(root).size() == 1; }, 90s);
  if (exited)
    std::printf("\nwindow process gone %.1f s after hiding\n",
                std::chrono::duration<double>(Clock::now() - hidden).count());
  else
    std::printf("\nthe window process was still there 90 s after hiding\n");
  std::this_thread::sleep_for(5s);
  print_memory("tray again, after the window's process exited", root);
  return 0;
}
