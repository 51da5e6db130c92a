// Writes every sound's bank, in catalogue order, to standard output in the
// layout the WebAssembly module answers (synth/wasm/bank_layout.h), each
// preceded by its byte count (u32): the native side of the check that the
// page's module renders the same samples (wasm_matches_native.mjs).
//   bank_dump <original rate>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "synth/bank.h"
#include "synth/catalogue.h"
#include "synth/wasm/bank_layout.h"

int main(int argc, char** argv) {
  const double rate = argc == 2 ? std::strtod(argv[1], nullptr) : 0;
  if (!(rate > 0)) {
    std::fputs("usage: bank_dump <original rate in Hz>\n", stderr);
    return 2;
  }
  synth::BankRenderer renderer;
  std::vector<unsigned char> block;
  for (const synth::Sound& sound : synth::catalogue()) {
    synth::write_bank_layout(synth::render_bank(renderer, sound, rate), block);
    const auto size = static_cast<std::uint32_t>(block.size());
    if (std::fwrite(&size, sizeof size, 1, stdout) != 1 || std::fwrite(block.data(), 1, size, stdout) != size) {
      std::perror("bank_dump");
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
