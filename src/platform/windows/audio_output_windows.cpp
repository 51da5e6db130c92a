// The default output device through WASAPI in shared mode, event driven:
// 32-bit float at the endpoint's own rate and channel count, with the
// smallest engine period the endpoint allows (IAudioClient3) where it is
// offered. When the user picks another default output the stream moves to it
// in the same format (the audio engine converts).

#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/audio_output.h"
#include "platform/files.h"
#include "platform/windows/audio_output_windows.h"
#include "platform/windows/com_object.h"
#include "platform/windows/com_ref.h"

namespace {

constexpr const char* NO_DEVICE = "No audio output device was found.";

// mingw-w64's ksmedia.h declares the subtype GUIDs but no library defines
// them. A wave subtype is its format tag in the common base GUID.
constexpr GUID wave_subtype(WORD tag) {
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
constexpr GUID subtype_float = wave_subtype(WAVE_FORMAT_IEEE_FLOAT);
constexpr GUID subtype_pcm = wave_subtype(WAVE_FORMAT_PCM);

// The audio engine's HRESULTs have no system message text.
std::string audio_error_text(HRESULT hr) {
  const char* text = nullptr;
  switch (static_cast<unsigned long>(hr)) {
    case static_cast<unsigned long>(AUDCLNT_E_DEVICE_INVALIDATED):
      text = "The audio output device was removed or disabled.";
      break;
    case static_cast<unsigned long>(AUDCLNT_E_SERVICE_NOT_RUNNING):
      text = "The Windows audio service is not running.";
      break;
    case static_cast<unsigned long>(AUDCLNT_E_DEVICE_IN_USE):
      text = "The audio output device is in use by another program.";
      break;
    case static_cast<unsigned long>(AUDCLNT_E_UNSUPPORTED_FORMAT):
      text = "The audio output device does not accept the stream format.";
      break;
    case static_cast<unsigned long>(AUDCLNT_E_RESOURCES_INVALIDATED): text = "The audio output stream was lost."; break;
    default: break;
  }
  if (text == nullptr) return os_error_text(static_cast<int>(hr));
  return std::string(text) + " (os error " + std::to_string(static_cast<int>(hr)) + ")";
}

bool is_float32(const WAVEFORMATEX& format) { return sample_format_name(format) == "F32"; }

// Tells the render thread when the user picks another default output.
struct DefaultDeviceWatch final : ComObject<DefaultDeviceWatch, IMMNotificationClient> {
  HANDLE changed = nullptr;

  static const IID& iid() { return __uuidof(IMMNotificationClient); }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    if (flow == eRender && role == eConsole) SetEvent(changed);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
};

// One endpoint's running stream. Each pass fills the buffer up to
// `fill_frames`, one engine period unless a larger latency was asked for,
// however large the buffer the engine allotted: more would only delay.
struct Stream {
  ComRef<IAudioClient> client;
  ComRef<IAudioRenderClient> render;
  UINT32 buffer_frames = 0;
  UINT32 fill_frames = 0;
  std::chrono::steady_clock::time_point last_fill;  // the render thread's own
  bool filled = false;
};

struct WasapiOutput {
  ComRef<IMMDeviceEnumerator> enumerator;
  ComRef<IMMDevice> device;       // the default endpoint found by open_default
  WAVEFORMATEXTENSIBLE format{};  // the stream's format, kept when the device changes
  OutputCallbacks callbacks;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t request_frames = 0;  // the latency asked for; the smallest engine period at first
  std::uint32_t period_frames = 0;   // the engine period the stream runs at
  OutputLatency latency;
  std::atomic<std::uint64_t> underruns{0};
  DefaultDeviceWatch* watch = nullptr;
  std::function<HRESULT()> fault;  // tests: a failure the next render pass meets
  Stream stream;                   // the render thread's alone once it runs
  HANDLE buffer_ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE device_changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread render_thread;

  WasapiOutput() = default;
  WasapiOutput(const WasapiOutput&) = delete;
  WasapiOutput& operator=(const WasapiOutput&) = delete;
  ~WasapiOutput() {
    SetEvent(stop);
    if (render_thread.joinable()) render_thread.join();
    if (watch) {
      if (enumerator) enumerator->UnregisterEndpointNotificationCallback(watch);
      watch->Release();
    }
    if (stream.client) stream.client->Stop();
    stream = Stream();
    device = ComRef<IMMDevice>();
    enumerator = ComRef<IMMDeviceEnumerator>();
    CloseHandle(buffer_ready);
    CloseHandle(stop);
    CloseHandle(device_changed);
  }
};

void report_error(WasapiOutput& out, const std::string& description) {
  try {  // nothing may unwind out of the render thread
    if (out.callbacks.error) out.callbacks.error(description);
  } catch (...) {
  }
}

// 32-bit float at the requested rate and channel count, in place of the
// endpoint's mix format.
void request_float_format(WAVEFORMATEXTENSIBLE& format, const OutputConfig& config) {
  const bool same_channels = format.Format.nChannels == config.channels;
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Format.nChannels = static_cast<WORD>(config.channels);
  format.Format.nSamplesPerSec = config.rate;
  format.Format.wBitsPerSample = 32;
  format.Format.nBlockAlign = static_cast<WORD>(config.channels * 4);
  format.Format.nAvgBytesPerSec = config.rate * format.Format.nBlockAlign;
  format.Samples.wValidBitsPerSample = 32;
  if (!same_channels) format.dwChannelMask = config.channels == 2 ? KSAUDIO_SPEAKER_STEREO : 0;
  format.SubFormat = subtype_float;
}

// Activates the endpoint's client and initialises it for this output. The
// first stream asks for the smallest engine period; a stream on a device
// picked later keeps the first one's format and lets the engine convert.
Result<Stream> open_stream(WasapiOutput& out, IMMDevice* device, bool first) {
  using Answer = Result<Stream>;
  Stream stream;
  HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, stream.client.put_void());
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(&out.format);

  bool initialised = false;
  if (first) {
    ComRef<IAudioClient3> client3;
    if (SUCCEEDED(stream.client->QueryInterface(__uuidof(IAudioClient3), client3.put_void()))) {
      UINT32 default_period = 0, fundamental = 0, minimum = 0, maximum = 0;
      hr = client3->GetSharedModeEnginePeriod(format, &default_period, &fundamental, &minimum, &maximum);
      if (SUCCEEDED(hr) && minimum > 0) {
        out.latency.minimum_frames = minimum;
        // A larger request (after underruns) takes an ordinary stream with a buffer that long.
        if (out.request_frames <= minimum) {
          hr = client3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, minimum, format, nullptr);
          initialised = SUCCEEDED(hr);
          if (initialised) out.period_frames = minimum;
        }
      }
    }
    if (!initialised) {
      // IAudioClient3 is missing before Windows 10 and refused by some
      // drivers; a client whose initialisation failed cannot be used again.
      stream.client = ComRef<IAudioClient>();
      hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, stream.client.put_void());
      if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
    }
  }
  if (!initialised) {
    // Shared streams run at the engine's default period.
    REFERENCE_TIME default_period = 0, minimum_period = 0;
    if (SUCCEEDED(stream.client->GetDevicePeriod(&default_period, &minimum_period))) {
      out.period_frames = static_cast<std::uint32_t>(default_period * out.rate / 10000000);
      if (out.latency.minimum_frames == 0) out.latency.minimum_frames = out.period_frames;
    }
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (!first) flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    const auto duration = static_cast<REFERENCE_TIME>(std::uint64_t{out.request_frames} * 10000000 / out.rate);
    hr = stream.client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, duration, 0, format, nullptr);
    if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  }
  hr = stream.client->SetEventHandle(out.buffer_ready);
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  hr = stream.client->GetBufferSize(&stream.buffer_frames);
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  hr = stream.client->GetService(__uuidof(IAudioRenderClient), stream.render.put_void());
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  stream.fill_frames = std::clamp<UINT32>(std::max(out.request_frames, out.period_frames), 1, stream.buffer_frames);
  // One fill of silence before the start, once: the engine's first pass
  // finds data, and no more than the fill stands between a key and the device.
  BYTE* data = nullptr;
  if (SUCCEEDED(stream.render->GetBuffer(stream.fill_frames, &data)))
    stream.render->ReleaseBuffer(stream.fill_frames, AUDCLNT_BUFFERFLAGS_SILENT);
  hr = stream.client->Start();
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  return Answer::ok(std::move(stream));
}

// A wake later than the last fill lasts, with half a period to spare: the
// engine played out everything it had in between.
bool ran_dry(const WasapiOutput& out, const Stream& stream, std::chrono::steady_clock::time_point now) {
  if (!stream.filled || out.rate == 0) return false;
  const auto lasts =
      std::chrono::microseconds((std::uint64_t{stream.fill_frames} + out.period_frames / 2) * 1000000 / out.rate);
  return now - stream.last_fill > lasts;
}

// Tops the buffer up to the fill; the failure, or S_OK.
HRESULT render_once(WasapiOutput& out) {
  Stream& stream = out.stream;
  const auto now = std::chrono::steady_clock::now();
  if (ran_dry(out, stream, now)) out.underruns.fetch_add(1, std::memory_order_relaxed);
  stream.last_fill = now;
  stream.filled = true;
  UINT32 padding = 0;
  HRESULT hr = stream.client->GetCurrentPadding(&padding);
  if (FAILED(hr)) return hr;
  if (padding >= stream.fill_frames) return S_OK;
  const UINT32 frames = stream.fill_frames - padding;
  BYTE* data = nullptr;
  hr = stream.render->GetBuffer(frames, &data);
  if (FAILED(hr)) return hr;
  auto* samples = reinterpret_cast<float*>(data);
  out.callbacks.render(std::span<float>(samples, std::size_t{frames} * out.channels), out.channels);
  return stream.render->ReleaseBuffer(frames, 0);
}

void move_to_default_device(WasapiOutput& out) {
  if (out.stream.client) out.stream.client->Stop();
  out.stream = Stream();
  ComRef<IMMDevice> device;
  if (FAILED(out.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()))) {
    // The last endpoint went away; Windows may say so here before the
    // stream's own failure, and it must be said either way.
    report_error(out, NO_DEVICE);
    return;
  }
  auto stream = open_stream(out, device.get(), false);
  if (!stream) {
    report_error(out, stream.error);
    return;
  }
  out.stream = std::move(*stream);
}

void render_loop(WasapiOutput& out) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The multimedia class scheduler keeps this thread on time under load.
  DWORD task_index = 0;
  HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
  const HANDLE waits[] = {out.stop, out.device_changed, out.buffer_ready};
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      move_to_default_device(out);
      continue;
    }
    if (woke != WAIT_OBJECT_0 + 2 || !out.stream.client) continue;
    const HRESULT forced = out.fault ? out.fault() : S_OK;
    const HRESULT hr = FAILED(forced) ? forced : render_once(out);
    if (FAILED(hr)) {
      // The stream is gone (device unplugged or disabled, audio service
      // restarted, taken exclusively). Say so once; the owner reopens.
      out.stream = Stream();
      report_error(out, audio_error_text(hr));
    }
  }
  if (task) AvRevertMmThreadCharacteristics(task);
  if (SUCCEEDED(com)) CoUninitialize();
}

Result<OutputConfig> open_default(WasapiOutput& out) {
  using Answer = Result<OutputConfig>;
  // The thread stays in the multithreaded apartment for good: the endpoint
  // objects live there and are used from the render thread too.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return Answer::fail(os_error_text(static_cast<int>(com)));

  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                out.enumerator.put_void());
  // Whatever keeps the default endpoint from being found, there is no device to play on.
  if (FAILED(hr)) return Answer::fail(NO_DEVICE);
  hr = out.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, out.device.put());
  if (FAILED(hr) || !out.device) return Answer::fail(NO_DEVICE);

  // The engine's mix format is the endpoint's default configuration.
  ComRef<IAudioClient> probe;
  hr = out.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, probe.put_void());
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  WAVEFORMATEX* mix = nullptr;
  hr = probe->GetMixFormat(&mix);
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  OutputConfig config;
  config.rate = mix->nSamplesPerSec;
  config.channels = mix->nChannels;
  config.format = sample_format_name(*mix);
  // The request is the smallest engine period the endpoint allows.
  ComRef<IAudioClient3> probe3;
  UINT32 default_period = 0, fundamental = 0, minimum = 0, maximum = 0;
  if (SUCCEEDED(probe->QueryInterface(__uuidof(IAudioClient3), probe3.put_void())) &&
      SUCCEEDED(probe3->GetSharedModeEnginePeriod(mix, &default_period, &fundamental, &minimum, &maximum)))
    config.latency_frames = minimum;
  REFERENCE_TIME device_default = 0, device_minimum = 0;
  if (config.latency_frames == 0 && SUCCEEDED(probe->GetDevicePeriod(&device_default, &device_minimum)))
    config.latency_frames = static_cast<std::uint32_t>(device_default * config.rate / 10000000);
  const std::size_t size = std::min(sizeof(WAVEFORMATEXTENSIBLE), sizeof(WAVEFORMATEX) + mix->cbSize);
  std::memcpy(&out.format, mix, size);
  CoTaskMemFree(mix);
  return Answer::ok(config);
}

Status start_stream(WasapiOutput& out, const OutputConfig& config, OutputCallbacks callbacks) {
  if (!out.device) return Status::fail(NO_DEVICE);
  if (out.render_thread.joinable()) return Status::fail("The audio output stream is already running.");
  // A reopen keeps its first request even when the device's own format has
  // changed since (another device, another rate in the sound settings): the
  // audio engine converts, as it does when the stream follows a new default.
  const bool own_format = is_float32(out.format.Format) && config.rate == out.format.Format.nSamplesPerSec &&
                          config.channels == out.format.Format.nChannels;
  if (!own_format) request_float_format(out.format, config);
  out.callbacks = std::move(callbacks);
  out.channels = config.channels;
  out.rate = config.rate;
  out.request_frames = config.latency_frames;

  auto stream = open_stream(out, out.device.get(), own_format);
  if (!stream) return Status::fail(stream.error);
  out.stream = std::move(*stream);
  out.latency.stream_frames = out.stream.fill_frames;

  out.watch = new DefaultDeviceWatch();
  out.watch->changed = out.device_changed;
  if (FAILED(out.enumerator->RegisterEndpointNotificationCallback(out.watch))) {
    // Following the default device is a convenience; playback works without it.
    out.watch->Release();
    out.watch = nullptr;
  }
  try {
    out.render_thread = std::thread(render_loop, std::ref(out));
  } catch (const std::system_error& error) {
    out.stream.client->Stop();
    return Status::fail(error.what());
  }
  return success();
}

}  // namespace

std::string sample_format_name(const WAVEFORMATEX& format) {
  WORD tag = format.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    if (IsEqualGUID(extensible.SubFormat, subtype_float))
      tag = WAVE_FORMAT_IEEE_FLOAT;
    else if (IsEqualGUID(extensible.SubFormat, subtype_pcm))
      tag = WAVE_FORMAT_PCM;
  }
  const unsigned bits = format.wBitsPerSample;
  if (tag == WAVE_FORMAT_IEEE_FLOAT && (bits == 32 || bits == 64)) return bits == 32 ? "F32" : "F64";
  // Wave PCM is unsigned at 8 bits and signed above.
  if (tag == WAVE_FORMAT_PCM && bits == 8) return "U8";
  char name[32];
  if (tag == WAVE_FORMAT_PCM && (bits == 16 || bits == 32 || bits == 64))
    std::snprintf(name, sizeof name, "I%u", bits);
  else if (tag == WAVE_FORMAT_PCM)
    std::snprintf(name, sizeof name, "%u-bit PCM", bits);
  else
    std::snprintf(name, sizeof name, "format tag 0x%04X", static_cast<unsigned>(format.wFormatTag));
  return name;
}

OutputDevice default_output_device() { return wasapi_output_device({}); }

OutputDevice wasapi_output_device(std::function<HRESULT()> fault) {
  auto out = std::make_shared<WasapiOutput>();
  out->fault = std::move(fault);
  OutputDevice device;
  device.open_default = [out] { return open_default(*out); };
  device.start_stream = [out](const OutputConfig& config, OutputCallbacks callbacks) {
    return start_stream(*out, config, std::move(callbacks));
  };
  device.latency = [out] {
    OutputLatency latency = out->latency;
    latency.underruns = out->underruns.load(std::memory_order_relaxed);
    return latency;
  };
  device.underruns = [out] { return out->underruns.load(std::memory_order_relaxed); };
  return device;
}
