#pragma once
// The `set_bank` command: validates an uploaded sound bank and swaps it into
// the engine's bank table.
//
// Wire form: the body is the samples of every part, concatenated in layout
// order, each a little-endian IEEE 754 single-precision float. The `x-bank`
// header holds the layout as JSON:
//   {"sound": "cream", "rate": 44100, "upPitch": 1.2, "parts": [[up, kind, count], ...]}

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/bank_table.h"
#include "result.h"

struct AudioEngine;

struct BankRequest {
  bool has_raw_body = false;  // false when the command came with JSON arguments
  std::span<const std::uint8_t> body;
  std::optional<std::string_view> x_bank;  // the `x-bank` header, when sent
};

// A request that passed every check, ready to install.
struct BankUpload {
  std::size_t sound = 0;  // position in SOUND_IDS
  SoundBank bank;
};

// Every check but the engine's presence, in order; the first failure's text.
// Takes no lock: all parsing, clamping and copying happens here.
Result<BankUpload> parse_bank_upload(const BankRequest& request);

// Success, or the exact text of the first check that failed; nothing is stored
// on failure. `engine` is null when native playback is unavailable. An
// allocation failure on a huge upload throws; the command handler answers it.
Status set_bank(AudioEngine* engine, const BankRequest& request);
