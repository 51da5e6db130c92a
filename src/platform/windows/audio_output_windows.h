#pragma once
// The Windows output device (audio_output_windows.cpp): WASAPI in shared
// mode, event driven, on the default render endpoint.

#include <windows.h>
#include <mmreg.h>

#include <string>

// "F32" for 32-bit float, else the name of the integer or double format
// ("I16", "U8", "I32", "F64", ...); a description for anything else.
std::string sample_format_name(const WAVEFORMATEX& format);
