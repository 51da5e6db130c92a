#pragma once
// Records the test audio server's null sink (its monitor) while it lives.

#include <gio/gio.h>

#include <filesystem>

class SinkRecorder {
 public:
  explicit SinkRecorder(const std::filesystem::path& file);
  ~SinkRecorder();
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  // Stops recording and answers the loudest sample heard (0 to 1).
  float stop_and_peak();

 private:
  std::filesystem::path file_;
  GSubprocess* process_ = nullptr;
};
