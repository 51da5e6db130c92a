/*
 * Runs a pack's files through the importer and then the store, passing on the first refusal as its
 * error. The other functions choose the conversion rate and put the outcome and progress into JSON
 * and text.
 */
#include "packs/pack_intake.h"

#include <cmath>

namespace {

// The rate outputs open at before they say otherwise.
constexpr std::uint32_t NOMINAL_RATE = 48000;

}  // namespace

Result<PackIntake> import_into(const std::filesystem::path& folder, const PackFiles& files, std::uint32_t rate,
                               const PackProgress& progress) {
  // Decoding can take seconds: a shelf that is full says so first.
  if (list_packs(folder).size() >= PACK_LIMIT) return Result<PackIntake>::fail(packs_full_text());
  Result<Pack> pack = import_pack(files, rate, progress);
  if (!pack) return Result<PackIntake>::fail(pack.error);
  // Copied out first, because the next line moves the whole pack, notes included.
  std::vector<std::string> notes = pack->notes;
  Result<PackInfo> stored = store_pack(folder, std::move(*pack));
  if (!stored) return Result<PackIntake>::fail(stored.error);
  return Result<PackIntake>::ok(PackIntake{std::move(*stored), std::move(notes)});
}

std::uint32_t import_rate(const Result<std::string>& audio_stats) {
  if (!audio_stats) return NOMINAL_RATE;
  // With exceptions off, malformed text gives a discarded value, which is no object, so the rate
  // becomes 0 and the nominal one is used.
  const nlohmann::json stats = nlohmann::json::parse(*audio_stats, nullptr, false);
  const double rate =
      stats.is_object() && stats.contains("rate") && stats["rate"].is_number() ? stats["rate"].get<double>() : 0;
  // The bounds are checked before rounding: 44099.6 gives 44100, while 0 gives 48000.
  if (!(rate >= 8000 && rate <= 384000)) return NOMINAL_RATE;
  return static_cast<std::uint32_t>(std::lround(rate));
}

nlohmann::json intake_json(const PackIntake& intake) {
  return nlohmann::json{{"pack", pack_info_json(intake.pack)}, {"notes", intake.notes}};
}

// The plural follows total, not done: "1 of 3 files", "0 of 1 file".
std::string progress_text(std::size_t done, std::size_t total) {
  return "Decoding " + std::to_string(done) + " of " + std::to_string(total) + (total == 1 ? " file" : " files");
}
