/*
 * Checks the names given to wave formats, then plays through the default output endpoint and
 * listens to the result. The playback test feeds a sine from the output's data callback while a
 * separate WASAPI client records the default capture endpoint. Both must lead to the same sink, or
 * the recording holds no tone. The recording's last half second is then measured for loudness and
 * pitch. A last test releases the output and checks that its callback count stands still.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <audioclient.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/windows/com_ref.h"
#include "platform/windows/wasapi_output.h"

using namespace std::chrono_literals;

namespace {

// Windows derives wave subtype GUIDs from the format tag by placing it in the first field of a
// fixed base, so tag 1 gives the PCM subtype and tag 3 the IEEE float one.
constexpr GUID wave_subtype(WORD tag) {
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

// The tag says only "extensible", so the sample type has to come from SubFormat. Block alignment
// and byte rate stay zero, so the result suits naming a format, not opening a stream.
WAVEFORMATEXTENSIBLE extensible(const GUID& subformat, WORD bits) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = 48000;
  format.Format.wBitsPerSample = bits;
  // The bytes that follow the WAVEFORMATEX part: 40 for the whole structure less 18 for the base.
  format.Format.cbSize = 22;
  format.Samples.wValidBitsPerSample = bits;
  format.SubFormat = subformat;
  return format;
}

// The older form, where the tag itself names the sample type and cbSize stays 0 because nothing
// follows.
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
  // One value per captured frame, taken from the first channel, with silence kept as zeros so that
  // positions still follow time.
  std::vector<float> mono;
  uint32_t rate = 0;
  std::string error;
};

// Starts capturing, runs `during` on the calling thread, then collects packets for `length`, which
// counts from the return of `during`. COM must already be initialised on this thread. A failed
// setup step skips the later ones, and `during` is then not called.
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
  // The buffer length is in units of 100 ns, so 2000000 asks for 200 ms. Shared mode takes the
  // endpoint's own mix format, which is why it is passed on unchanged.
  if (SUCCEEDED(hr)) hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 2000000, 0, format, nullptr);
  if (SUCCEEDED(hr)) hr = client->GetService(__uuidof(IAudioCaptureClient), capture.put_void());
  if (SUCCEEDED(hr)) hr = client->Start();
  if (FAILED(hr)) {
    // Printed in decimal and unsigned: 0x88890004 reads as 2290679812.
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
    // Several packets may have gathered during the sleep, so they are drained until none is left.
    while (SUCCEEDED(capture->GetNextPacketSize(&packet)) && packet > 0) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      if (FAILED(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) break;
      for (UINT32 i = 0; i < frames; ++i) {
        float value = 0;
        // With the silent flag set the buffer's contents are to be ignored, so zeros are stored
        // without reading it.
        if (!(flags & AUDCLNT_BUFFERFLAGS_SILENT)) {
          value = is_float ? reinterpret_cast<const float*>(data)[i * channels]
                           : reinterpret_cast<const int16_t*>(data)[i * channels] / 32768.0f;
        }
        out.mono.push_back(value);
      }
      // Each successful GetBuffer needs its release before the next one; passing the full count
      // consumes the packet.
      capture->ReleaseBuffer(frames);
    }
  }
  client->Stop();
  CoTaskMemFree(format);
  return out;
}

// A sine of known pitch, written to every channel.
struct Tone {
  // Counts frames requested by the output, silent ones included, so it shows that the callback
  // runs even before the tone is switched on.
  std::atomic<uint64_t> frames_played{0};
  std::atomic<bool> sounding{false};
  double phase = 0;
  double step = 0;

  void fill(float* samples, uint32_t frames, uint32_t channels) {
    for (uint32_t i = 0; i < frames; ++i) {
      // Read afresh for every frame, so the tone can begin in the middle of a buffer. The phase
      // also advances through silence.
      const float value = sounding ? static_cast<float>(0.5 * std::sin(phase)) : 0.0f;
      phase += step;
      for (uint32_t c = 0; c < channels; ++c) samples[i * channels + c] = value;
    }
    frames_played += frames;
  }
};

// Declared first in a test so that it is destroyed last: COM objects held by later locals are
// released before CoUninitialize.
struct ComApartment {
  ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComApartment() { CoUninitialize(); }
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
  // The two 32-bit cases differ only in SubFormat, so telling F32 from I32 takes reading beyond
  // the Format member passed here.
  for (const auto& c : cases) EXPECT_EQ(sample_format_name(c.format.Format), c.name);
  EXPECT_EQ(sample_format_name(plain(WAVE_FORMAT_PCM, 16)), "I16");
  EXPECT_EQ(sample_format_name(plain(WAVE_FORMAT_IEEE_FLOAT, 32)), "F32");
  EXPECT_EQ(sample_format_name(plain(WAVE_FORMAT_ALAW, 8)), "format tag 0x0006");
}

TEST(WasapiOutput, PlaysOnTheDefaultEndpointAndIsHeardOnItsMonitor) {
  ComApartment com;
  Tone tone;
  std::vector<std::string> errors;
  OutputCallbacks callbacks;
  // The callbacks hold references to `tone` and `errors`, which are declared before `output` and
  // therefore outlive it.
  callbacks.data = [&tone](float* samples, uint32_t frames, uint32_t channels) { tone.fill(samples, frames, channels); };
  callbacks.error = [&errors](const std::string& text) { errors.push_back(text); };
  auto output = open_default_output(callbacks);
  ASSERT_TRUE(output) << output.error;
  const OutputConfig config = output_config(**output);
  EXPECT_GE(config.channels, 1u);
  EXPECT_GE(config.rate, 8000u);
  EXPECT_GT(output_period_frames(**output), 0u);
  // Radians per frame, known only once the endpoint's rate is: at 48000 Hz about 0.0577, or some
  // 109 frames a cycle.
  tone.step = 2 * std::numbers::pi * 441.0 / config.rate;

  const auto recording = record_default_input(1500ms, [&] {
    std::this_thread::sleep_for(300ms);  // some silence first
    tone.sounding = true;
  });
  ASSERT_TRUE(recording.error.empty()) << recording.error;
  EXPECT_GT(tone.frames_played.load(), config.rate / 2);
  EXPECT_TRUE(errors.empty());

  // The tone's energy is in the recording, and its pitch is the tone's:
  // 441 Hz crosses zero 882 times a second. Wine's render thread runs at
  // ordinary priority, so on a busy machine the stream may drop out for a few
  // periods; only the sounding stretches are measured.
  const auto& samples = recording.mono;
  // More than a second of samples also keeps `from` above zero, which the look back at samples[i -
  // 1] below relies on.
  ASSERT_GT(samples.size(), recording.rate);
  // The last half second, 24000 samples at 48000 Hz, lies well after the tone was switched on.
  const size_t from = samples.size() - recording.rate / 2;
  size_t sounding = 0, crossings = 0;
  double energy = 0;
  for (size_t i = from; i < samples.size(); ++i) {
    if (samples[i] == 0.0f) continue;  // a dropout (the tone itself never lands on exactly 0)
    ++sounding;
    energy += double{samples[i]} * samples[i];
    // Both neighbours must be sounding, so the edge of a dropout is not taken for a crossing.
    if (samples[i - 1] != 0.0f && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  ASSERT_GT(sounding, (samples.size() - from) / 2) << "the stream was silent most of the time";
  const double level = std::sqrt(energy / static_cast<double>(sounding));
  // A sine's RMS is its amplitude over the square root of 2, here about 0.354.
  EXPECT_NEAR(level, 0.5 / std::numbers::sqrt2, 0.05) << "recorded RMS";
  // Divides by sounding time instead of elapsed time: 367 crossings in 20000 sounding samples at
  // 48000 Hz give about 881 a second, whatever the dropouts.
  const double crossings_per_second = static_cast<double>(crossings) * recording.rate / static_cast<double>(sounding);
  EXPECT_NEAR(crossings_per_second, 882.0, 882.0 * 0.05);
}

TEST(WasapiOutput, StopsCleanlyWhenReleased) {
  ComApartment com;
  std::atomic<int> calls{0};
  OutputCallbacks callbacks;
  callbacks.data = [&calls](float*, uint32_t, uint32_t) { ++calls; };
  auto output = open_default_output(callbacks);
  ASSERT_TRUE(output) << output.error;
  std::this_thread::sleep_for(200ms);
  EXPECT_GT(calls.load(), 0);
  output->reset();
  // Read after the release has returned, so a callback that arrives later changes the count and
  // fails the test.
  const int after = calls.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.load(), after);
}
