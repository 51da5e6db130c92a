#include <gtest/gtest.h>

#include <windows.h>
#include <audioclient.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "audio/bank_fixture.h"
#include "audio/engine.h"
#include "platform/audio_output.h"
#include "platform/windows/audio_output_windows.h"
#include "platform/windows/com_ref.h"

using namespace std::chrono_literals;

namespace {

constexpr GUID wave_subtype(WORD tag) {
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

WAVEFORMATEXTENSIBLE extensible(const GUID& subformat, WORD bits) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = 48000;
  format.Format.wBitsPerSample = bits;
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = bits;
  format.SubFormat = subformat;
  return format;
}

WAVEFORMATEX plain(WORD tag, WORD bits) {
  WAVEFORMATEX format{};
  format.wFormatTag = tag;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = bits;
  return format;
}

// Records the default capture endpoint, which in the test audio server is
// the null sink's monitor: what the output played.
struct Recording {
  std::vector<float> mono;
  uint32_t rate = 0;
  std::string error;
};

Recording record_default_input(std::chrono::milliseconds length, const std::function<void()>& during) {
  Recording out;
  ComRef<IMMDeviceEnumerator> enumerator;
  ComRef<IMMDevice> device;
  ComRef<IAudioClient> client;
  ComRef<IAudioCaptureClient> capture;
  WAVEFORMATEX* format = nullptr;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.put_void());
  if (SUCCEEDED(hr)) hr = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.put());
  if (SUCCEEDED(hr)) hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (SUCCEEDED(hr)) hr = client->GetMixFormat(&format);
  if (SUCCEEDED(hr)) hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 2000000, 0, format, nullptr);
  if (SUCCEEDED(hr)) hr = client->GetService(__uuidof(IAudioCaptureClient), capture.put_void());
  if (SUCCEEDED(hr)) hr = client->Start();
  if (FAILED(hr)) {
    out.error = "capture could not start: hr " + std::to_string(static_cast<unsigned long>(hr));
    if (format) CoTaskMemFree(format);
    return out;
  }
  out.rate = format->nSamplesPerSec;
  const unsigned channels = format->nChannels;
  const bool is_float = format->wBitsPerSample == 32;
  during();
  const auto end = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
    UINT32 packet = 0;
    while (SUCCEEDED(capture->GetNextPacketSize(&packet)) && packet > 0) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      if (FAILED(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) break;
      for (UINT32 i = 0; i < frames; ++i) {
        float value = 0;
        if (!(flags & AUDCLNT_BUFFERFLAGS_SILENT)) {
          value = is_float ? reinterpret_cast<const float*>(data)[i * channels]
                           : reinterpret_cast<const int16_t*>(data)[i * channels] / 32768.0f;
        }
        out.mono.push_back(value);
      }
      capture->ReleaseBuffer(frames);
    }
  }
  client->Stop();
  CoTaskMemFree(format);
  return out;
}

std::vector<float> tone(double hz, double amplitude, uint32_t rate, double seconds) {
  std::vector<float> samples(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return samples;
}

struct ComApartment {
  ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComApartment() { CoUninitialize(); }
};

// The default device for an engine, which the test can still release: the
// engine's thread keeps its device for good, and Wine's PulseAudio driver
// crashes its own process (SIGSEGV, a few runs in a hundred) when the process
// exits with that stream still playing. The engine's thread goes on reading
// the device's underruns after the test released it, so a lock guards it.
struct ReleasableDevice {
  std::mutex lock;
  std::optional<OutputDevice> device;  // guarded by `lock`

  std::atomic<int> opened{0};  // devices the engine asked for

  // `fault`, when given, is met before each render pass (wasapi_output_device).
  static std::function<OutputDevice()> opener(const std::shared_ptr<ReleasableDevice>& held,
                                              std::function<HRESULT()> fault = {}) {
    return [held, fault] {
      {
        std::lock_guard guard(held->lock);
        held->device.reset();  // the engine has let go of the old stream
        held->device = wasapi_output_device(fault);
      }
      ++held->opened;
      OutputDevice through;
      through.open_default = [held]() -> Result<OutputConfig> {
        std::lock_guard guard(held->lock);
        if (!held->device) return Result<OutputConfig>::fail("released");
        return held->device->open_default();
      };
      through.start_stream = [held](const OutputConfig& config, OutputCallbacks callbacks) {
        std::lock_guard guard(held->lock);
        if (!held->device) return Status::fail("released");
        return held->device->start_stream(config, std::move(callbacks));
      };
      through.latency = [held] {
        std::lock_guard guard(held->lock);
        return held->device ? held->device->latency() : OutputLatency{};
      };
      through.underruns = [held] {
        std::lock_guard guard(held->lock);
        return held->device ? held->device->underruns() : std::uint64_t{0};
      };
      return through;
    };
  }
};

// Stops the stream when the test ends, however it ends.
struct ReleaseAtEnd {
  std::shared_ptr<ReleasableDevice> held;
  ~ReleaseAtEnd() {
    std::lock_guard guard(held->lock);
    held->device.reset();
  }
};

}  // namespace

TEST(WasapiFormat, NamesEachSampleFormat) {
  struct Case {
    WAVEFORMATEXTENSIBLE format;
    const char* name;
  };
  const Case cases[] = {
      {extensible(wave_subtype(WAVE_FORMAT_IEEE_FLOAT), 32), "F32"},
      {extensible(wave_subtype(WAVE_FORMAT_IEEE_FLOAT), 64), "F64"},
      {extensible(wave_subtype(WAVE_FORMAT_PCM), 8), "U8"},
      {extensible(wave_subtype(WAVE_FORMAT_PCM), 16), "I16"},
      {extensible(wave_subtype(WAVE_FORMAT_PCM), 32), "I32"},
      {extensible(wave_subtype(WAVE_FORMAT_PCM), 24), "24-bit PCM"},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_format_name(c.format.Format), c.name);
  EXPECT_EQ(sample_format_name(plain(WAVE_FORMAT_PCM, 16)), "I16");
  EXPECT_EQ(sample_format_name(plain(WAVE_FORMAT_IEEE_FLOAT, 32)), "F32");
  EXPECT_EQ(sample_format_name(plain(WAVE_FORMAT_ALAW, 8)), "format tag 0x0006");
}

TEST(WasapiOutput, TheDefaultEndpointOffersItsFloatConfiguration) {
  ComApartment com;
  OutputDevice device = default_output_device();
  const auto config = device.open_default();
  ASSERT_TRUE(config) << config.error;
  EXPECT_EQ(config->format, "F32");  // Wine's engine mixes in float, as Windows' does
  EXPECT_GE(config->channels, 1u);
  EXPECT_GE(config->rate, 8000u);

  std::atomic<uint64_t> frames{0};
  OutputCallbacks callbacks;
  callbacks.render = [&frames](std::span<float> buffer, uint32_t channels) { frames += buffer.size() / channels; };
  ASSERT_TRUE(device.start_stream(*config, callbacks));
  EXPECT_FALSE(device.start_stream(*config, callbacks));  // one stream per device
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(frames.load(), config->rate / 10);
  const OutputLatency latency = device.latency();
  EXPECT_GT(latency.minimum_frames, 0u);
  EXPECT_GE(latency.stream_frames, latency.minimum_frames);
  std::cerr << "period " << latency.minimum_frames << " frames, buffer " << latency.stream_frames << " frames at "
            << config->rate << " Hz\n";
}

// The smallest engine period the default endpoint offers for its mix format
// (IAudioClient3), else its default period; 0 when it cannot be asked.
uint32_t smallest_period() {
  ComRef<IMMDeviceEnumerator> enumerator;
  ComRef<IMMDevice> endpoint;
  ComRef<IAudioClient> client;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              enumerator.put_void())) ||
      FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, endpoint.put())) ||
      FAILED(endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void())))
    return 0;
  WAVEFORMATEX* mix = nullptr;
  if (FAILED(client->GetMixFormat(&mix))) return 0;
  uint32_t period = 0;
  ComRef<IAudioClient3> client3;
  UINT32 default_period = 0, fundamental = 0, minimum = 0, maximum = 0;
  if (SUCCEEDED(client->QueryInterface(__uuidof(IAudioClient3), client3.put_void())) &&
      SUCCEEDED(client3->GetSharedModeEnginePeriod(mix, &default_period, &fundamental, &minimum, &maximum)))
    period = minimum;
  REFERENCE_TIME device_default = 0, device_minimum = 0;
  if (period == 0 && SUCCEEDED(client->GetDevicePeriod(&device_default, &device_minimum)))
    period = static_cast<uint32_t>(device_default * mix->nSamplesPerSec / 10000000);
  CoTaskMemFree(mix);
  return period;
}

// The stream runs at the smallest period with one period buffered (each pass
// tops up to it, never more), and a render pass held up past what was
// buffered counts as an underrun.
TEST(WasapiOutput, RunsAtTheSmallestPeriodWithOnePeriodBufferedAndCountsUnderruns) {
  ComApartment com;
  const uint32_t period = smallest_period();
  ASSERT_GT(period, 0u);
  OutputDevice device = default_output_device();
  const auto config = device.open_default();
  ASSERT_TRUE(config) << config.error;
  EXPECT_EQ(config->latency_frames, period);

  std::atomic<uint32_t> largest{0};
  std::atomic<int> calls{0};
  OutputCallbacks callbacks;
  callbacks.render = [&](std::span<float> buffer, uint32_t channels) {
    const auto frames = static_cast<uint32_t>(buffer.size() / channels);
    if (frames > largest.load()) largest = frames;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    if (++calls == 30) std::this_thread::sleep_for(std::chrono::milliseconds(8 * period * 1000 / config->rate));
  };
  ASSERT_TRUE(device.start_stream(*config, callbacks));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (calls.load() < 40 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(calls.load(), 40);
  const OutputLatency latency = device.latency();
  EXPECT_EQ(latency.minimum_frames, period);
  EXPECT_EQ(latency.stream_frames, period);  // the fill: one period between a key and the engine
  EXPECT_LE(largest.load(), period);
  EXPECT_GE(latency.underruns, 1u) << "the held-up pass was not counted";
  std::cerr << "period " << period << " frames at " << config->rate << " Hz, " << latency.underruns << " underrun(s)\n";
}

TEST(WasapiOutput, StopsCallingBackOnceReleased) {
  ComApartment com;
  std::atomic<int> calls{0};
  {
    OutputDevice device = default_output_device();
    const auto config = device.open_default();
    ASSERT_TRUE(config) << config.error;
    OutputCallbacks callbacks;
    callbacks.render = [&calls](std::span<float>, uint32_t) { ++calls; };
    ASSERT_TRUE(device.start_stream(*config, callbacks));
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(calls.load(), 0);
  }
  const int after = calls.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.load(), after);
}

TEST(WasapiEngine, AVoiceIsHeardOnTheDefaultEndpoint) {
  ComApartment com;
  const ReleaseAtEnd release{std::make_shared<ReleasableDevice>()};
  auto engine = start_engine_on(ReleasableDevice::opener(release.held));
  ASSERT_TRUE(engine) << engine.error;
  const uint32_t rate = static_cast<uint32_t>((*engine)->rate);
  // One second of 441 Hz at half scale as the key sound of "cream".
  ASSERT_TRUE(install(**engine, "cream", static_cast<float>(rate), {{false, "key", tone(441, 0.5, rate, 1.0)}}));

  const auto recording = record_default_input(1200ms, [&] {
    std::this_thread::sleep_for(200ms);  // some silence first
    EXPECT_TRUE(play_voice(**engine, std::string_view("cream"), KeyKind::key, false, 100, false));
  });
  ASSERT_TRUE(recording.error.empty()) << recording.error;

  // The voice's energy is in the recording at the tone's pitch: 441 Hz
  // crosses zero 882 times a second. Wine runs the render thread at ordinary
  // priority, so on a busy machine the stream may drop out for a period or
  // two; only the sounding stretch is measured.
  const auto& samples = recording.mono;
  size_t first = 0;
  while (first < samples.size() && std::fabs(samples[first]) < 0.05f) ++first;
  ASSERT_LT(first, samples.size()) << "the voice was not heard";
  const size_t from = first + recording.rate / 20;
  const size_t to = std::min(samples.size(), first + recording.rate * 8 / 10);
  ASSERT_GT(to, from + recording.rate / 4);
  size_t sounding = 0, crossings = 0;
  double energy = 0;
  for (size_t i = from; i < to; ++i) {
    if (samples[i] == 0.0f) continue;  // a dropout (the tone itself never lands on exactly 0)
    ++sounding;
    energy += double{samples[i]} * samples[i];
    if (samples[i - 1] != 0.0f && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  ASSERT_GT(sounding, (to - from) / 2) << "the stream was silent most of the time";
  const double level = std::sqrt(energy / static_cast<double>(sounding));
  EXPECT_NEAR(level, 0.5 / std::numbers::sqrt2, 0.05) << "recorded RMS";
  const double crossings_per_second = static_cast<double>(crossings) * recording.rate / static_cast<double>(sounding);
  EXPECT_NEAR(crossings_per_second, 882.0, 882.0 * 0.05);
}

// A stream that meets AUDCLNT_E_DEVICE_INVALIDATED (the endpoint unplugged or
// disabled) is reported once and reopened, and plays again.
TEST(WasapiEngine, AnInvalidatedDeviceIsReopenedAndPlaysAgain) {
  ComApartment com;
  auto invalidate = std::make_shared<std::atomic<bool>>(false);
  const ReleaseAtEnd release{std::make_shared<ReleasableDevice>()};
  auto engine = start_engine_on(ReleasableDevice::opener(release.held, [invalidate]() -> HRESULT {
    return invalidate->exchange(false) ? AUDCLNT_E_DEVICE_INVALIDATED : S_OK;
  }));
  ASSERT_TRUE(engine) << engine.error;
  const uint32_t rate = static_cast<uint32_t>((*engine)->rate);
  ASSERT_TRUE(install(**engine, "cream", static_cast<float>(rate), {{false, "key", tone(441, 0.5, rate, 0.5)}}));

  testing::internal::CaptureStderr();
  invalidate->store(true);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end && !(release.held->opened == 2 && (*engine)->live.load()))
    std::this_thread::sleep_for(10ms);
  const std::string lines = testing::internal::GetCapturedStderr();
  ASSERT_EQ(release.held->opened, 2);
  ASSERT_TRUE((*engine)->live.load());
  EXPECT_EQ(lines.rfind("audio: The audio output device was removed or disabled. (os error ", 0), 0u) << lines;
  EXPECT_NE(lines.find(")\naudio: The audio output is back.\n"), std::string::npos) << lines;

  const auto recording = record_default_input(900ms, [&] {
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(play_voice(**engine, std::string_view("cream"), KeyKind::key, false, 100, false));
  });
  ASSERT_TRUE(recording.error.empty()) << recording.error;
  float peak = 0;
  for (const float sample : recording.mono) peak = std::max(peak, std::fabs(sample));
  EXPECT_GT(peak, 0.2f) << "the reopened stream was not heard";
}
