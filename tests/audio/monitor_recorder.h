/*
 * Runs `parec` as a child process writing into a pipe, and a reader thread turns the piped bytes
 * into float samples. The constructor starts both; tests poll the growing list or copy it under
 * the mutex. Samples are only appended, so an index taken from size() stays valid in later copies.
 */
#pragma once
// `parec` on the test audio server's null sink monitor, collected on a thread:
// what the output played.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline constexpr int RATE = 48000;

// `samples` of a 1 kHz sine at half scale at RATE: the test tone recordings look for.
inline std::vector<float> test_tone(std::size_t samples) {
  std::vector<float> tone(samples);
  // One cycle is 48 samples: i = 12 gives the peak, 0.5, and i = 48 starts the next cycle.
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / RATE));
  return tone;
}

// As mono 32-bit floats at RATE.
class Recorder {
 public:
  explicit Recorder(const std::string& sink) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string device = sink + ".monitor";
    const std::string rate = "--rate=" + std::to_string(RATE);
    // The array borrows the characters of `device` and `rate`, so both must live until the spawn;
    // the null pointer ends the list.
    std::vector<const char*> args = {"parec",        "--latency-msec=10", "-d",    device.c_str(), "--format=float32le",
                                     "--channels=1", rate.c_str(),        "--raw", nullptr};
    const int spawned = posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char* const*>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end left open, the reader would never see end of file after the
    // child exits.
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      pid_ = -1;
      return;
    }
    reader_ = std::thread([this, fd = fds[0]] { read_all(fd); });
  }
  ~Recorder() { stop(); }

  // True from a successful spawn until stop(), even if the child has exited by itself.
  bool running() const { return pid_ > 0; }

  std::vector<float> snapshot() {
    std::lock_guard lock(lock_);
    return samples_;
  }

  std::size_t size() {
    std::lock_guard lock(lock_);
    return samples_.size();
  }

  // Waits until at least `count` samples have arrived; false on timeout.
  bool wait_for(std::size_t count, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::vector<float> stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    // Joined before taking the lock, which the reader needs to store its last samples. A repeated
    // stop() skips to the copy.
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(lock_);
    return samples_;
  }

 private:
  void read_all(int fd) {
    std::vector<char> pending;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.insert(pending.end(), chunk, chunk + n);
      // A read can end inside a sample: 10 pending bytes give 8, two samples, and 2 bytes wait for
      // the next read.
      const std::size_t whole = pending.size() / 4 * 4;
      std::lock_guard lock(lock_);
      for (std::size_t i = 0; i < whole; i += 4) {
        float value;
        std::memcpy(&value, pending.data() + i, 4);
        samples_.push_back(value);
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    close(fd);
  }

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::vector<float> samples_;
};
