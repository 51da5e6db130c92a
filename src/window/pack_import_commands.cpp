/*
 * Takes a sound pack from the page in two steps: base64 chunks are gathered under a token in the
 * shared PackImports, then the gathered files are moved out and converted on a detached thread.
 * The map of uploads and the importing flag are touched on the main thread alone; the worker reads
 * only the folder and posts progress and its result back through run_on_window_thread. An import
 * therefore needs at least one accepted chunk under the same token first.
 */
#include "window/pack_import_commands.h"

#include <chrono>
#include <thread>

#include "packs/pack_intake.h"
#include "vocabulary/base64.h"
#include "vocabulary/json_text.h"

namespace {

using json = nlohmann::json;

// A chunk of at most 4 MiB, as base64.
constexpr std::size_t CHUNK_TEXT_LIMIT = (std::size_t{4} << 20) / 3 * 4 + 4;
// Progress more often than this is more than the eye can follow.
constexpr std::chrono::milliseconds PROGRESS_EVERY{100};

// A missing argument and one of another type both give nothing, so callers need a single check.
std::optional<std::string> string_arg(const CommandCall& call, const char* name) {
  const auto it = call.args.find(name);
  if (it == call.args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string needs(const CommandCall& call, const char* name, const char* what) {
  return "Command " + json_text(call.name) + " needs its argument \"" + name + "\" to be " + what + ".";
}

bool is_token(std::string_view token) {
  if (token.empty() || token.size() > 40) return false;
  for (const char c : token)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

CommandAnswer upload(PackImports& imports, const CommandCall& call) {
  const auto token = string_arg(call, "upload");
  if (!token || !is_token(*token)) return CommandAnswer::fail(needs(call, "upload", "a token of letters and digits"));
  const auto name = string_arg(call, "name");
  if (!name) return CommandAnswer::fail(needs(call, "name", "a string"));
  const auto data = string_arg(call, "data");
  // The length is checked before decoding, so an oversized chunk costs no decoding. 4 MiB is
  // 4194304 bytes, or 1398101 whole groups of three and one byte over, which makes 1398102 groups
  // of four characters: 5592408.
  if (!data || data->size() > CHUNK_TEXT_LIMIT)
    return CommandAnswer::fail(needs(call, "data", "base64 of at most 4 MiB"));
  const auto bytes = decode_base64(*data);
  if (!bytes) return CommandAnswer::fail(needs(call, "data", "base64 of at most 4 MiB"));
  auto found = imports.uploads.find(*token);
  if (found == imports.uploads.end()) {
    // The page sends one pack at a time: an upload it started before and
    // never imported (a file it could not read) is let go.
    imports.uploads.clear();
    found = imports.uploads.emplace(*token, PackFiles{}).first;
  }
  if (const Status added = add_uploaded_file(found->second, *name, *bytes); !added) {
    // The upload is refused whole: the page starts again, if at all, from nothing.
    imports.uploads.erase(found);
    return CommandAnswer::fail(added.error);
  }
  return CommandAnswer::ok("true");
}

void import(WindowShell& shell, const std::shared_ptr<PackImports>& imports, const CommandCall& call,
            AnswerCall answer) {
  const auto token = string_arg(call, "upload");
  if (!token) return answer(CommandAnswer::fail(needs(call, "upload", "a string")));
  const auto found = imports->uploads.find(*token);
  if (found == imports->uploads.end()) return answer(CommandAnswer::fail("Nothing was uploaded for this import."));
  // This and the folder check come before the upload is taken out of the map, so a refused import
  // leaves the files there for another try.
  if (imports->importing)
    return answer(CommandAnswer::fail("Another pack is being imported; try again when it is done."));
  if (imports->folder.empty()) return answer(CommandAnswer::fail("Plinkmoor cannot find its data folder."));
  // The worker gets the files themselves, so a new upload may clear the map while this import
  // runs.
  PackFiles uploaded = std::move(found->second);
  imports->uploads.erase(found);
  const std::uint32_t rate = import_rate(imports->ask("audio_stats", json::object(), std::chrono::seconds(5)));
  imports->importing = true;
  try {
    // `answer` is copied, not moved, because the catch below still needs it when the thread cannot
    // start. The copied shared pointer keeps PackImports alive for the detached thread.
    std::thread([&shell, imports, token = *token, uploaded = std::move(uploaded), rate, answer]() mutable {
      // Starting one interval in the past lets the first report through. With calls at 0, 40 and
      // 110 ms the second is skipped; a call with done equal to total is sent whatever the time.
      auto last = std::chrono::steady_clock::now() - PROGRESS_EVERY;
      const PackProgress progress = [&](std::size_t done, std::size_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < PROGRESS_EVERY && done != total) return;
        last = now;
        const std::string payload = json{{"upload", token}, {"done", done}, {"total", total}}.dump();
        run_on_window_thread(shell,
                             [payload](WindowShell& main) { deliver_to_page(main, "pack-import-progress", payload); });
      };
      Result<PackIntake> intake = Result<PackIntake>::fail("");
      try {
        Result<PackFiles> files = open_uploaded_pack(std::move(uploaded));
        intake = files ? import_into(imports->folder, *files, rate, progress) : Result<PackIntake>::fail(files.error);
      } catch (const std::exception& error) {
        // An exception leaving the thread's function would end the whole process, so it becomes a
        // failed result.
        intake = Result<PackIntake>::fail(std::string("The pack could not be imported: ") + error.what() + ".");
      }
      run_on_window_thread(shell, [imports, intake = std::move(intake), answer](WindowShell&) {
        // Cleared before the result is looked at, so a failed import also makes room for the next
        // one.
        imports->importing = false;
        if (!intake) return answer(CommandAnswer::fail(intake.error));
        // The resident lists it and tells every page; its answer is not needed.
        (void)imports->ask("packs_changed", json::object(), std::chrono::seconds(5));
        answer(CommandAnswer::ok(intake_json(*intake).dump()));
      });
    }).detach();
  } catch (const std::system_error& error) {
    imports->importing = false;
    answer(CommandAnswer::fail(std::string("The pack could not be imported: ") + error.what() + "."));
  }
}

}  // namespace

void run_pack_import_command(WindowShell& shell, const std::shared_ptr<PackImports>& imports, const CommandCall& call,
                             AnswerCall answer) {
  if (call.name == "pack_upload") return answer(upload(*imports, call));
  if (call.name == "pack_import") return import(shell, imports, call, std::move(answer));
  answer(CommandAnswer::fail("Command " + json_text(call.name) + " does not exist."));
}
