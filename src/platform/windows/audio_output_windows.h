#pragma once
// The Windows output device (audio_output_windows.cpp): WASAPI in shared
// mode, event driven, on the default render endpoint.

#include <windows.h>
#include <mmreg.h>

#include <functional>
#include <string>

#include "platform/audio_output.h"

// "F32" for 32-bit float, else the name of the integer or double format
// ("I16", "U8", "I32", "F64", ...); a description for anything else.
std::string sample_format_name(const WAVEFORMATEX& format);

// The default output device with a fault to meet: before each render pass
// the render thread calls `fault`, and a failure it answers is handled as the
// stream's own (tests force AUDCLNT_E_DEVICE_INVALIDATED this way).
OutputDevice wasapi_output_device(std::function<HRESULT()> fault);
