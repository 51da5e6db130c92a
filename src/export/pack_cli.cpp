/*
 * Imports a sound pack named on the command line. import_pack_path reads the pack, asks a running
 * Plinkmoor for its audio stats to settle the sample rate, imports into the packs folder and then
 * reports the change over the same connection. With no Plinkmoor running, the rate comes from a
 * failed answer and the rest goes on alike.
 */
#include "export/pack_cli.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "channel/channel_client.h"
#include "packs/pack_intake.h"
#include "platform/terminal.h"
#include "vocabulary/config.h"

namespace {

constexpr std::chrono::milliseconds QUIET_START{500};

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The running Plinkmoor, if one answers at once.
std::shared_ptr<ChannelClient> running_plinkmoor() {
  auto client = connect_channel_client(config::identifier, {});
  if (!client) return nullptr;
  return std::move(*client);
}

}  // namespace

bool is_pack_path(const std::filesystem::path& path) {
  const std::string name = lower(path.filename().string());
  // A sound file's name says what it should be, whatever stands there.
  if (name.ends_with(".plinkmoor-sound")) return false;
  std::error_code error;
  // With the error code, a path that cannot be examined does not throw but falls through to the
  // name test.
  if (std::filesystem::is_directory(path, error)) return true;
  // The length test keeps a bare ".zip" from counting as a pack.
  return name == "config.json" || (name.size() > 4 && name.ends_with(".zip"));
}

int import_pack_path(const std::filesystem::path& path, const std::filesystem::path& data_folder, std::ostream& out,
                     std::ostream& errors) {
  const Result<PackFiles> files = read_pack_path(path);
  if (!files) {
    errors << files.error << std::endl;
    return 2;
  }
  // Connected only once the pack has been read; the returns after this point must close the
  // client.
  const std::shared_ptr<ChannelClient> plinkmoor = running_plinkmoor();
  // Converted to the rate the running output plays at, so that no key is resampled as it plays.
  const std::uint32_t rate = import_rate(
      plinkmoor ? call_resident(*plinkmoor, "audio_stats", nlohmann::json::object(), std::chrono::seconds(5))
                : Result<std::string>::fail("not running"));

  const bool terminal = standard_error_is_terminal();
  const auto started = std::chrono::steady_clock::now();
  bool shown = false;
  const PackProgress progress = [&](std::size_t done, std::size_t total) {
    if (!terminal || std::chrono::steady_clock::now() - started < QUIET_START) return;
    errors << '\r' << progress_text(done, total) << std::flush;
    shown = true;
  };
  const Result<PackIntake> intake = import_into(packs_folder(data_folder), *files, rate, progress);
  // Ends the line that '\r' kept redrawing, so the next message starts on its own.
  if (shown) errors << '\n';
  if (!intake) {
    errors << intake.error << std::endl;
    if (plinkmoor) close_channel_client(*plinkmoor);
    return 2;
  }
  for (const std::string& note : intake->notes) errors << note << '\n';
  // The pack is already stored, so a failed call here does not change the exit code.
  if (plinkmoor) {
    (void)call_resident(*plinkmoor, "packs_changed", nlohmann::json::object(), std::chrono::seconds(5));
    close_channel_client(*plinkmoor);
  }
  out << intake->pack.id << std::endl;
  return 0;
}
