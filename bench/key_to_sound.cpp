// Key-to-sound latency, end to end: keys go through XTest to a window of this
// tool (another X client than the program), and the program's sink and a
// second "floor" sink are recorded through their monitors in 1 ms fragments.
// The floor is a trivial player: it writes a click into a 10 ms stream the
// moment XInput2 sees the key, so every key is heard twice, once from each.
// Every time is CLOCK_MONOTONIC.
//
// Usage: key_to_sound [--keys N] [--interval-ms N] [--release-ms N]
//                     [--program-sink NAME] [--floor-sink NAME] [--warm-up-s N]
//        key_to_sound --launch [--watch-s N] -- COMMAND [ARGS...]
// The second form starts COMMAND (which runs the program), sends a key every
// 100 ms from that moment and prints how long after the launch the first key
// was heard; then, for N more seconds, it watches the processes the command
// started for a web engine's, and prints the program's PSS at the end.
// The program must play no release sounds (bench/key-to-sound.sh turns them
// off): each key's onset is looked for until the next key.
// Prints the program's and the floor's median and p95 side by side and the
// median and p95 of the per-key difference (program minus floor).

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned RATE = 48000;
constexpr unsigned FRAGMENT_FRAMES = RATE / 1000;  // 1 ms
constexpr float ONSET_LEVEL = 0.01f;               // both sinks are exact zeros when silent
constexpr std::size_t QUIET_FRAMES = RATE / 200;   // 5 ms

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Options {
  int keys = 40;
  int interval_ms = 250;
  int release_ms = 80;
  int warm_up_s = 120;
  std::string program_sink = "plinkmoor_test";
  std::string floor_sink = "plinkmoor_floor";
  bool launch = false;
  int watch_s = 0;
  std::vector<char*> command;  // after "--", null-terminated
};

// One sink's monitor: mono samples, each 1 ms fragment stamped with the
// monotonic time its last sample was captured (read time minus the stream's
// reported latency).
struct MonitorRecording {
  std::mutex lock;
  std::vector<float> samples;
  std::vector<double> fragment_end_ms;  // one per FRAGMENT_FRAMES samples
  std::atomic<bool> stop{false};
  std::string error;

  // The time of the first sample in [from, to) louder than ONSET_LEVEL after
  // QUIET_FRAMES of silence (not the tail of an earlier sound), if any.
  std::optional<double> onset(double from, double to) {
    std::lock_guard held(lock);
    std::size_t quiet = 0;
    for (std::size_t f = 0; f < fragment_end_ms.size(); ++f) {
      const double end = fragment_end_ms[f];
      if (end < from - 10.0 || end - 1.0 >= to) continue;
      for (unsigned i = 0; i < FRAGMENT_FRAMES; ++i) {
        const double t = end - static_cast<double>(FRAGMENT_FRAMES - 1 - i) * 1000.0 / RATE;
        const bool loud = std::fabs(samples[f * FRAGMENT_FRAMES + i]) > ONSET_LEVEL;
        if (loud && quiet >= QUIET_FRAMES && t >= from && t < to) return t;
        quiet = loud ? 0 : quiet + 1;
      }
    }
    return std::nullopt;
  }
};

pa_sample_spec mono_float() {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = RATE;
  spec.channels = 1;
  return spec;
}

void record_monitor(const std::string& sink, MonitorRecording& out) {
  const pa_sample_spec spec = mono_float();
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = FRAGMENT_FRAMES * sizeof(float);
  int error = 0;
  const std::string monitor = sink + ".monitor";
  pa_simple* stream = pa_simple_new(nullptr, "key_to_sound", PA_STREAM_RECORD, monitor.c_str(), "monitor", &spec,
                                    nullptr, &attr, &error);
  if (!stream) {
    out.error = "recording " + monitor + ": " + pa_strerror(error);
    out.stop = true;
    return;
  }
  float fragment[FRAGMENT_FRAMES];
  while (!out.stop.load()) {
    if (pa_simple_read(stream, fragment, sizeof fragment, &error) < 0) {
      out.error = std::string("reading the monitor: ") + pa_strerror(error);
      break;
    }
    const double read_at = now_ms();
    const pa_usec_t latency = pa_simple_get_latency(stream, &error);
    std::lock_guard held(out.lock);
    out.samples.insert(out.samples.end(), fragment, fragment + FRAGMENT_FRAMES);
    out.fragment_end_ms.push_back(read_at - static_cast<double>(latency) / 1000.0);
  }
  pa_simple_free(stream);
}

// The trivial player: 1 ms writes into a stream whose target length is 10 ms;
// a click starts in the first write after XInput2 reports a key press.
struct FloorPlayer {
  std::atomic<int> pending{0};
  std::atomic<bool> stop{false};
  std::string error;
};

void play_floor(const std::string& sink, FloorPlayer& player) {
  const pa_sample_spec spec = mono_float();
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = RATE / 100 * sizeof(float);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  int error = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "key_to_sound", PA_STREAM_PLAYBACK, sink.c_str(), "floor", &spec, nullptr, &attr, &error);
  if (!stream) {
    player.error = "playing on " + sink + ": " + pa_strerror(error);
    return;
  }
  // A 5 ms decaying 2 kHz click at half scale.
  std::vector<float> click(RATE / 200);
  for (std::size_t i = 0; i < click.size(); ++i)
    click[i] = 0.5f * std::exp(-static_cast<float>(i) / 80.0f) * std::sin(2.0f * 3.14159265f * 2000.0f * i / RATE);
  click[0] = 0.5f;  // the onset is its first sample
  std::size_t position = click.size();
  float fragment[FRAGMENT_FRAMES];
  while (!player.stop.load()) {
    if (player.pending.exchange(0) > 0) position = 0;
    for (unsigned i = 0; i < FRAGMENT_FRAMES; ++i) fragment[i] = position < click.size() ? click[position++] : 0.0f;
    if (pa_simple_write(stream, fragment, sizeof fragment, &error) < 0) {
      player.error = std::string("writing the floor: ") + pa_strerror(error);
      break;
    }
  }
  pa_simple_free(stream);
}

// Raw key presses from XInput2, as the program's own hook sees them.
void watch_keys(FloorPlayer& player) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return;
  unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask_bits, XI_RawKeyPress);
  XIEventMask mask{XIAllMasterDevices, sizeof mask_bits, mask_bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  while (!player.stop.load()) {
    // Poll with a short sleep only while nothing is queued, so the tool can end.
    if (XPending(display) == 0) {
      timespec pause{0, 200000};  // 0.2 ms
      nanosleep(&pause, nullptr);
      continue;
    }
    XEvent e;
    XNextEvent(display, &e);
    if (e.xcookie.type == GenericEvent && e.xcookie.extension == opcode && XGetEventData(display, &e.xcookie)) {
      if (e.xcookie.evtype == XI_RawKeyPress) player.pending.fetch_add(1);
      XFreeEventData(display, &e.xcookie);
    }
  }
  XCloseDisplay(display);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const double rank = p * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(rank);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
}

void sleep_until_ms(double t) {
  const double wait = t - now_ms();
  if (wait <= 0) return;
  timespec pause{static_cast<time_t>(wait / 1000), static_cast<long>(std::fmod(wait, 1000.0) * 1e6)};
  nanosleep(&pause, nullptr);
}

struct KeyTarget {
  Display* display = nullptr;
  Window window = 0;
  KeyCode code = 0;
};

KeyTarget open_key_target() {
  KeyTarget target;
  target.display = XOpenDisplay(nullptr);
  if (!target.display) return target;
  Display* d = target.display;
  const int screen = DefaultScreen(d);
  target.window =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, BlackPixel(d, screen), WhitePixel(d, screen));
  XStoreName(d, target.window, "Key target");
  XSelectInput(d, target.window, StructureNotifyMask | KeyPressMask);
  XMapRaised(d, target.window);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == target.window) break;
  }
  target.code = XKeysymToKeycode(d, XK_a);
  return target;
}

// Sends one press and, `release_ms` later, its release; answers the press's send time.
double send_key(KeyTarget& target, int release_ms) {
  Display* d = target.display;
  // The program stays silent while its own window has the focus.
  XSetInputFocus(d, target.window, RevertToParent, CurrentTime);
  XSync(d, False);
  XTestFakeKeyEvent(d, target.code, True, CurrentTime);
  const double sent = now_ms();
  XFlush(d);
  sleep_until_ms(sent + release_ms);
  XTestFakeKeyEvent(d, target.code, False, CurrentTime);
  XFlush(d);
  while (XPending(d)) {  // the target's own key events
    XEvent e;
    XNextEvent(d, &e);
  }
  return sent;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--keys")
      o.keys = std::atoi(value), ++i;
    else if (name == "--interval-ms")
      o.interval_ms = std::atoi(value), ++i;
    else if (name == "--release-ms")
      o.release_ms = std::atoi(value), ++i;
    else if (name == "--warm-up-s")
      o.warm_up_s = std::atoi(value), ++i;
    else if (name == "--program-sink")
      o.program_sink = value, ++i;
    else if (name == "--floor-sink")
      o.floor_sink = value, ++i;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--launch") o.launch = true;
    if (name == "--watch-s" && i + 1 < argc) o.watch_s = std::atoi(argv[i + 1]);
    if (name == "--") {
      o.command.assign(argv + i + 1, argv + argc);
      o.command.push_back(nullptr);
      break;
    }
  }
  return o;
}

// Every process below `root`, by parent id.
std::vector<int> descendants(int root) {
  std::vector<int> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      int parent = 0;
      char state = 0;
      std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
      const int pid = std::atoi(name.c_str());
      if (std::find(found.begin(), found.end(), parent) != found.end() &&
          std::find(found.begin(), found.end(), pid) == found.end()) {
        found.push_back(pid);
        grew = true;
      }
    }
  }
  found.erase(found.begin());
  return found;
}

std::string process_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Proportional set size in kB, from smaps_rollup.
long pss_kb(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

// Launch to first key heard, then what the launch left running.
int measure_launch(const Options& options, KeyTarget& target, MonitorRecording& program) {
  if (options.command.size() < 2) {
    std::fprintf(stderr, "key_to_sound: --launch needs a command after --\n");
    return 2;
  }
  sleep_until_ms(now_ms() + 500);  // the monitor flows before the launch
  pid_t child = 0;
  const double launched = now_ms();
  if (posix_spawnp(&child, options.command[0], nullptr, nullptr, options.command.data(), environ) != 0) {
    std::fprintf(stderr, "key_to_sound: could not start %s\n", options.command[0]);
    return 2;
  }
  std::optional<double> heard;
  double first_sent = 0;
  while (!heard && now_ms() - launched < 20000) {
    const double sent = send_key(target, 30);
    if (first_sent == 0) first_sent = sent;
    sleep_until_ms(sent + 100);
    heard = program.onset(launched, now_ms() - 5);
  }
  std::set<std::string> web;
  const auto look = [&] {
    for (const int pid : descendants(child))
      if (process_name(pid).rfind("WebKit", 0) == 0 || process_name(pid).find("msedgewebview") != std::string::npos)
        web.insert(process_name(pid));
  };
  if (heard)
    std::printf("launch to first key heard: %.0f ms\n", *heard - launched);
  else
    std::printf("launch to first key heard: none within 20 s\n");
  for (const double end = launched + options.watch_s * 1000.0; now_ms() < end;) {
    look();
    sleep_until_ms(now_ms() + 200);
  }
  look();
  if (options.watch_s > 0) {
    long program_pss = 0;
    std::vector<int> family = descendants(child);
    family.push_back(child);
    for (const int pid : family)
      if (process_name(pid) == "plinkmoor") program_pss += pss_kb(pid);
    std::printf("after %d s: web processes started: %s; the program's PSS: %.1f MB\n", options.watch_s,
                web.empty() ? "none" : "yes", static_cast<double>(program_pss) / 1024.0);
  }
  // Everything it started is gone before the next launch, which would
  // otherwise hear this one's sounds as its own.
  const std::vector<int> started = descendants(child);
  kill(child, SIGTERM);
  for (const int pid : started) kill(pid, SIGTERM);
  waitpid(child, nullptr, 0);
  for (const double give_up = now_ms() + 5000; now_ms() < give_up;) {
    bool alive = false;
    for (const int pid : started) alive = alive || kill(pid, 0) == 0;
    if (!alive) break;
    sleep_until_ms(now_ms() + 50);
  }
  for (const int pid : started) kill(pid, SIGKILL);
  return heard ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (!XInitThreads()) return 2;
  KeyTarget target = open_key_target();
  if (!target.display) {
    std::fprintf(stderr, "key_to_sound: no X display\n");
    return 2;
  }
  MonitorRecording program, floor;
  FloorPlayer player;
  std::thread program_recorder(record_monitor, options.program_sink, std::ref(program));
  std::thread floor_recorder(record_monitor, options.floor_sink, std::ref(floor));
  std::thread floor_player(play_floor, options.floor_sink, std::ref(player));
  std::thread key_watch(watch_keys, std::ref(player));
  const auto finish = [&](int status) {
    program.stop = floor.stop = player.stop = true;
    program_recorder.join();
    floor_recorder.join();
    floor_player.join();
    key_watch.join();
    for (const std::string* error : {&program.error, &floor.error, &player.error})
      if (!error->empty()) std::fprintf(stderr, "key_to_sound: %s\n", error->c_str());
    XCloseDisplay(target.display);
    return status;
  };

  if (options.launch) return finish(measure_launch(options, target, program));

  // The program is ready once a key is heard from it.
  const double give_up = now_ms() + options.warm_up_s * 1000.0;
  bool ready = false;
  while (!ready && now_ms() < give_up) {
    const double sent = send_key(target, options.release_ms);
    sleep_until_ms(sent + 400);
    ready = program.onset(sent - 1.0, sent + 399).has_value();
  }
  if (!ready) {
    std::fprintf(stderr, "key_to_sound: the program made no sound within %d s\n", options.warm_up_s);
    return finish(1);
  }
  sleep_until_ms(now_ms() + 1000);

  std::vector<double> sent_at;
  for (int k = 0; k < options.keys; ++k) {
    const double start = now_ms();
    sent_at.push_back(send_key(target, options.release_ms));
    sleep_until_ms(start + options.interval_ms);
  }
  sleep_until_ms(now_ms() + 300);  // the last key's sound reaches the recordings

  std::vector<double> program_ms, floor_ms, difference_ms;
  int program_missed = 0, floor_missed = 0;
  const double window = options.interval_ms - 1.0;
  for (const double sent : sent_at) {
    const auto heard = program.onset(sent - 1.0, sent + window);
    const auto floored = floor.onset(sent - 1.0, sent + window);
    if (heard)
      program_ms.push_back(*heard - sent);
    else
      ++program_missed;
    if (floored)
      floor_ms.push_back(*floored - sent);
    else
      ++floor_missed;
    if (heard && floored) difference_ms.push_back(*heard - *floored);
  }
  std::printf("key-to-sound over %d keys (ms, onset minus XTest send)\n", options.keys);
  std::printf("%-10s %8s %8s %8s %8s %7s\n", "", "median", "p95", "min", "max", "missed");
  const auto row = [](const char* name, const std::vector<double>& v, int missed) {
    std::printf("%-10s %8.2f %8.2f %8.2f %8.2f %7d\n", name, percentile(v, 0.5), percentile(v, 0.95),
                v.empty() ? NAN : *std::min_element(v.begin(), v.end()),
                v.empty() ? NAN : *std::max_element(v.begin(), v.end()), missed);
  };
  row("program", program_ms, program_missed);
  row("floor", floor_ms, floor_missed);
  row("difference", difference_ms, 0);
  return finish(0);
}
