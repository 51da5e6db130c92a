#pragma once
// Records the test audio server's null sink (its monitor) while it lives.

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <vector>

class SinkRecorder {
 public:
  explicit SinkRecorder(const std::filesystem::path& file);
  ~SinkRecorder();
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  // Waits until the monitor delivers (a new server may hold a stream back
  // for up to 2 s); false when it has not within `limit`.
  bool wait_until_recording(std::chrono::milliseconds limit);

  // Stops recording and answers the loudest sample heard (0 to 1).
  float stop_and_peak();

  // Stops recording and answers what was heard: mono, 48 kHz.
  std::vector<float> stop_and_samples();

 private:
  std::filesystem::path file_;
  GSubprocess* process_ = nullptr;
};
