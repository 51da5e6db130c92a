#include "platform/windows/wasapi_output.h"

#include <audioclient.h>
#include <avrt.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/windows/com_ref.h"

namespace {

// mingw-w64's ksmedia.h declares the subtype GUIDs but no library defines
// them. A wave subtype is its format tag in the common base GUID.
constexpr GUID wave_subtype(WORD tag) {
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
constexpr GUID subtype_float = wave_subtype(WAVE_FORMAT_IEEE_FLOAT);
constexpr GUID subtype_pcm = wave_subtype(WAVE_FORMAT_PCM);

// The HRESULTs of the audio engine have no system message text.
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
    case static_cast<unsigned long>(AUDCLNT_E_RESOURCES_INVALIDATED):
      text = "The audio output stream was lost.";
      break;
    default:
      break;
  }
  if (text == nullptr) return os_error_text(static_cast<int>(hr));
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(text) + " (os error " + code + ")";
}

bool is_float32(const WAVEFORMATEX& format) {
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return format.wBitsPerSample == 32;
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    return IsEqualGUID(extensible.SubFormat, subtype_float) && format.wBitsPerSample == 32;
  }
  return false;
}

// One endpoint's stream: the client, its render service and its event.
struct Stream {
  ComRef<IAudioClient> client;
  ComRef<IAudioRenderClient> render;
  UINT32 buffer_frames = 0;
};

// Tells the render thread when the user picks another default output.
struct DefaultDeviceWatch final : IMMNotificationClient {
  std::atomic<ULONG> references{1};
  HANDLE changed = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
      *out = static_cast<IMMNotificationClient*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    if (flow == eRender && role == eConsole) SetEvent(changed);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
};

}  // namespace

struct WasapiOutput {
  OutputCallbacks callbacks;
  OutputConfig config;
  WAVEFORMATEXTENSIBLE format{};  // the stream's format, kept when the device changes
  UINT32 period_frames = 0;
  ComRef<IMMDeviceEnumerator> enumerator;
  DefaultDeviceWatch* watch = nullptr;
  Stream stream;  // owned by the render thread once it runs
  HANDLE buffer_ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE device_changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread render_thread;

  ~WasapiOutput() {
    SetEvent(stop);
    if (render_thread.joinable()) render_thread.join();
    if (watch) {
      if (enumerator) enumerator->UnregisterEndpointNotificationCallback(watch);
      watch->Release();
    }
    if (stream.client) stream.client->Stop();
    stream = Stream();
    enumerator = ComRef<IMMDeviceEnumerator>();
    CloseHandle(buffer_ready);
    CloseHandle(stop);
    CloseHandle(device_changed);
  }
};

namespace {

// Activates the endpoint's client and initialises it for this output. The
// first stream asks for the smallest engine period; a stream on a device
// picked later keeps the first one's format and lets the engine convert.
Result<Stream> open_stream(WasapiOutput& output, IMMDevice* device, bool first) {
  using Answer = Result<Stream>;
  Stream stream;
  HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, stream.client.put_void());
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(&output.format);

  bool initialised = false;
  if (first) {
    ComRef<IAudioClient3> client3;
    if (SUCCEEDED(stream.client->QueryInterface(__uuidof(IAudioClient3), client3.put_void()))) {
      UINT32 default_period = 0, fundamental = 0, minimum = 0, maximum = 0;
      hr = client3->GetSharedModeEnginePeriod(format, &default_period, &fundamental, &minimum, &maximum);
      if (SUCCEEDED(hr) && minimum > 0) {
        hr = client3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, minimum, format, nullptr);
        initialised = SUCCEEDED(hr);
      }
    }
    if (!initialised) {
      // IAudioClient3 is missing before Windows 10 and refused by some drivers;
      // a client whose Initialize failed cannot be initialised again.
      stream.client = ComRef<IAudioClient>();
      hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, stream.client.put_void());
      if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
    }
  }
  if (!initialised) {
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (!first) flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    hr = stream.client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 0, 0, format, nullptr);
    if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  }
  hr = stream.client->SetEventHandle(output.buffer_ready);
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  hr = stream.client->GetBufferSize(&stream.buffer_frames);
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  hr = stream.client->GetService(__uuidof(IAudioRenderClient), stream.render.put_void());
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  // Start from a silent buffer rather than whatever the engine holds.
  BYTE* data = nullptr;
  if (SUCCEEDED(stream.render->GetBuffer(stream.buffer_frames, &data)))
    stream.render->ReleaseBuffer(stream.buffer_frames, AUDCLNT_BUFFERFLAGS_SILENT);
  hr = stream.client->Start();
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
  return Answer::ok(std::move(stream));
}

// Fills what the device has room for. Returns the failure, S_OK otherwise.
HRESULT render_once(WasapiOutput& output) {
  Stream& stream = output.stream;
  UINT32 padding = 0;
  HRESULT hr = stream.client->GetCurrentPadding(&padding);
  if (FAILED(hr)) return hr;
  const UINT32 frames = stream.buffer_frames - padding;
  if (frames == 0) return S_OK;
  BYTE* data = nullptr;
  hr = stream.render->GetBuffer(frames, &data);
  if (FAILED(hr)) return hr;
  auto* samples = reinterpret_cast<float*>(data);
  std::memset(samples, 0, size_t{frames} * output.config.channels * sizeof(float));
  output.callbacks.data(samples, frames, output.config.channels);
  return stream.render->ReleaseBuffer(frames, 0);
}

void report_error(WasapiOutput& output, const std::string& description) {
  try {  // nothing may unwind out of the render thread
    if (output.callbacks.error) output.callbacks.error(description);
  } catch (...) {
  }
}

void move_to_default_device(WasapiOutput& output) {
  if (output.stream.client) output.stream.client->Stop();
  output.stream = Stream();
  ComRef<IMMDevice> device;
  HRESULT hr = output.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put());
  if (FAILED(hr)) return;  // no output left; wait for the next one
  auto stream = open_stream(output, device.get(), false);
  if (!stream) {
    report_error(output, stream.error);
    return;
  }
  output.stream = std::move(*stream);
}

void render_loop(WasapiOutput& output) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The multimedia class scheduler keeps this thread on time under load.
  DWORD task_index = 0;
  HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
  const HANDLE waits[] = {output.stop, output.device_changed, output.buffer_ready};
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      move_to_default_device(output);
      continue;
    }
    if (woke != WAIT_OBJECT_0 + 2 || !output.stream.client) continue;
    const HRESULT hr = render_once(output);
    if (FAILED(hr)) {
      // The stream is gone (device unplugged, disabled, or the engine reset).
      // Say so once and stay silent until another default device appears.
      output.stream = Stream();
      report_error(output, audio_error_text(hr));
    }
  }
  if (task) AvRevertMmThreadCharacteristics(task);
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

std::string sample_format_name(const WAVEFORMATEX& format) {
  WORD tag = format.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    if (IsEqualGUID(extensible.SubFormat, subtype_float)) tag = WAVE_FORMAT_IEEE_FLOAT;
    else if (IsEqualGUID(extensible.SubFormat, subtype_pcm)) tag = WAVE_FORMAT_PCM;
  }
  const unsigned bits = format.wBitsPerSample;
  if (tag == WAVE_FORMAT_IEEE_FLOAT && (bits == 32 || bits == 64)) return bits == 32 ? "F32" : "F64";
  // Wave PCM is unsigned at 8 bits and signed above.
  if (tag == WAVE_FORMAT_PCM && bits == 8) return "U8";
  char name[32];
  if (tag == WAVE_FORMAT_PCM && (bits == 16 || bits == 32 || bits == 64)) std::snprintf(name, sizeof name, "I%u", bits);
  else if (tag == WAVE_FORMAT_PCM) std::snprintf(name, sizeof name, "%u-bit PCM", bits);
  else std::snprintf(name, sizeof name, "format tag 0x%04X", static_cast<unsigned>(format.wFormatTag));
  return name;
}

Result<std::shared_ptr<WasapiOutput>> open_default_output(OutputCallbacks callbacks) {
  using Answer = Result<std::shared_ptr<WasapiOutput>>;
  // Stays joined for the life of the thread: the endpoint objects live in
  // the multithreaded apartment and are used from the render thread too.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return Answer::fail(os_error_text(static_cast<int>(com)));

  auto output = std::make_shared<WasapiOutput>();
  output->callbacks = std::move(callbacks);
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                output->enumerator.put_void());
  if (FAILED(hr)) return Answer::fail(os_error_text(static_cast<int>(hr)));

  ComRef<IMMDevice> device;
  hr = output->enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put());
  if (hr == E_NOTFOUND || !device) return Answer::fail("No audio output device was found.");
  if (FAILED(hr)) return Answer::fail(audio_error_text(hr));

  // The engine's mix format is the endpoint's default configuration.
  {
    ComRef<IAudioClient> probe;
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, probe.put_void());
    if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
    WAVEFORMATEX* mix = nullptr;
    hr = probe->GetMixFormat(&mix);
    if (FAILED(hr)) return Answer::fail(audio_error_text(hr));
    if (!is_float32(*mix)) {
      const std::string name = sample_format_name(*mix);
      CoTaskMemFree(mix);
      return Answer::fail("Unsupported audio format " + name + ".");
    }
    const size_t size = std::min(sizeof(WAVEFORMATEXTENSIBLE), sizeof(WAVEFORMATEX) + mix->cbSize);
    std::memcpy(&output->format, mix, size);
    CoTaskMemFree(mix);
  }
  output->config.channels = output->format.Format.nChannels;
  output->config.rate = output->format.Format.nSamplesPerSec;

  auto stream = open_stream(*output, device.get(), true);
  if (!stream) return Answer::fail(stream.error);
  output->stream = std::move(*stream);
  {
    ComRef<IAudioClient3> client3;
    UINT32 period = 0;
    WAVEFORMATEX* current = nullptr;
    if (SUCCEEDED(output->stream.client->QueryInterface(__uuidof(IAudioClient3), client3.put_void())) &&
        SUCCEEDED(client3->GetCurrentSharedModeEnginePeriod(&current, &period))) {
      CoTaskMemFree(current);
      output->period_frames = period;
    } else {
      output->period_frames = output->stream.buffer_frames;
    }
  }

  output->watch = new DefaultDeviceWatch();
  output->watch->changed = output->device_changed;
  if (FAILED(output->enumerator->RegisterEndpointNotificationCallback(output->watch))) {
    // Following the default device is a convenience; playback works without it.
    output->watch->Release();
    output->watch = nullptr;
  }
  try {
    output->render_thread = std::thread(render_loop, std::ref(*output));
  } catch (const std::system_error& error) {
    return Answer::fail(error.what());
  }
  return Answer::ok(std::move(output));
}

OutputConfig output_config(const WasapiOutput& output) { return output.config; }

uint32_t output_period_frames(const WasapiOutput& output) { return output.period_frames; }
