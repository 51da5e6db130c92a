// The synthesis as a WebAssembly module for the page's browser preview: one
// call renders a sound's bank into memory the page then reads (bank_layout.h),
// so the browser plays the very samples the native half renders. Built only
// for wasm32 (src/synth/wasm/CMakeLists.txt).

#include <cstdint>
#include <vector>

#include "synth/bank.h"
#include "synth/catalogue.h"
#include "synth/wasm/bank_layout.h"

namespace {

// The page calls from its one thread, one render at a time.
synth::BankRenderer renderer;
std::vector<unsigned char> output;

// Beyond any output device; keeps an original's buffer to a sane size.
constexpr double MAX_RATE = 384000;

}  // namespace

extern "C" {

__attribute__((export_name("plinkmoor_sound_count"))) std::uint32_t plinkmoor_sound_count() {
  return static_cast<std::uint32_t>(synth::catalogue().size());
}

// The bank of the sound at catalogue `position`, originals at `original_rate`
// Hz, valid until the next call; 0 for a position past the catalogue or a rate
// outside (0, 384000].
__attribute__((export_name("plinkmoor_render"))) const unsigned char* plinkmoor_render(std::uint32_t position,
                                                                                       double original_rate) {
  if (position >= synth::catalogue().size() || !(original_rate > 0 && original_rate <= MAX_RATE)) return nullptr;
  synth::write_bank_layout(synth::render_bank(renderer, synth::catalogue()[position], original_rate), output);
  return output.data();
}
}
