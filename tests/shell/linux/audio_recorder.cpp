/*
 * Runs parec on the sink's monitor and reads back the raw file it wrote. The constructor starts
 * the recording, waiting until the file grows is optional, and one of the stop methods ends the
 * process before the samples are read. The destructor kills a recording that was never stopped.
 */
#include "shell/linux/audio_recorder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

SinkRecorder::SinkRecorder(const std::filesystem::path& file) : file_(file) {
  const char* sink = std::getenv("PLINKMOOR_TEST_SINK");
  const std::string device = std::string(sink != nullptr ? sink : "plinkmoor_test") + ".monitor";
  // Named strings, because argv keeps bare pointers to their characters until the spawn.
  const std::string file_name = file.string();
  const char* argv[] = {"parec",        "--latency-msec=10", "-d",    device.c_str(),    "--format=float32le",
                        "--rate=48000", "--channels=1",      "--raw", file_name.c_str(), nullptr};
  GError* error = nullptr;
  process_ = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_NONE, &error);
  if (process_ == nullptr) throw std::runtime_error(std::string("parec: ") + error->message);
  g_usleep(300 * 1000);  // the stream connects before anything plays
}

SinkRecorder::~SinkRecorder() {
  if (process_ != nullptr) {
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }
}

bool SinkRecorder::wait_until_recording(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The threshold is 48000 * 4 / 10 = 19200 bytes. For a file not there yet, file_size returns the
  // largest value and sets `error`, so the second test is what keeps the loop waiting.
  std::error_code error;
  // A tenth of a second of mono floats.
  while (std::filesystem::file_size(file_, error) < 48000 * 4 / 10 || error) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_usleep(20 * 1000);
  }
  return true;
}

// Works once per recorder: it gives up the process and clears the pointer, which also tells the
// destructor that nothing is left to end. Waiting for the exit before reading means parec writes
// nothing more.
std::vector<float> SinkRecorder::stop_and_samples() {
  g_usleep(300 * 1000);  // let the last buffers reach the file
  g_subprocess_send_signal(process_, SIGTERM);
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
  process_ = nullptr;
  const std::string bytes = read_text(file_);
  std::vector<float> samples;
  // An incomplete sample at the end is left out: 10 bytes give two samples.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    float sample = 0;
    std::memcpy(&sample, bytes.data() + i, 4);
    samples.push_back(std::isfinite(sample) ? sample : 0.0f);
  }
  return samples;
}

// Ends the recording through stop_and_samples, so only one of the two can be used. An empty
// recording gives 0.
float SinkRecorder::stop_and_peak() {
  float peak = 0;
  for (const float sample : stop_and_samples()) peak = std::max(peak, std::fabs(sample));
  return peak;
}
