/*
 * Handles two pack commands by name and answers nothing for other calls. Either one rescans the
 * shared pack list first and then goes through the same announcement, so the page, the tray menu
 * and the engine are told after the list is up to date. A removal also moves the selection to the
 * default sound when it named the removed pack.
 */
#include "shell/pack_commands.h"

#include <nlohmann/json.hpp>

#include "audio/engine.h"
#include "audio/sound_rendering.h"
#include "shell/settings_change.h"
#include "shell/tray_sounds.h"
#include "shell/window_process.h"
#include "state/sound_lookup.h"
#include "vocabulary/json_text.h"

using nlohmann::json;

namespace {

void announce_packs(Shell& shell, Shared& shared) {
  emit_event(shared, "packs", "{\"packs\":" + packs_text(shared) + "}");
  refresh_sound_menu(shell, shared);
  if (shared.audio) ask_for_render(*shared.audio);
}

CommandAnswer remove_pack_command(Shell& shell, Shared& shared, const CommandCall& call) {
  const auto it = call.args.find("id");
  if (it == call.args.end()) return CommandAnswer::fail("Command \"remove_pack\" is missing its argument \"id\".");
  if (!it->is_string()) return CommandAnswer::fail("Command \"remove_pack\" needs its argument \"id\" to be a string.");
  const std::string id = it->get<std::string>();
  const auto pack = find_pack(shared.packs, id);
  if (!pack) return CommandAnswer::fail("There is no sound pack " + id + ".");
  // Removal on disk comes first: if it fails, the command ends here and the list, the bank and the
  // selection stay as they were.
  if (const Status removed = remove_pack(shared.packs.folder, id); !removed) return CommandAnswer::fail(removed.error);
  rescan_packs(shared.packs);
  // Its recordings are let go now, not at the next render pass; a voice
  // still playing keeps its block.
  if (shared.audio) drop_bank(shared.audio->banks, id);
  if (read_current(shared.settings).sound == id) {
    // A failed save does not fail the command, since the pack is already gone: the notice carries
    // the error and the answer is still true.
    const auto changed = change_settings(shell, shared, json{{"sound", DEFAULT_SOUND}});
    const std::string fallback = sound_display_name(shared, DEFAULT_SOUND);
    emit_event(shared, "notice",
               json_text(changed ? pack->name + " was removed; Plinkmoor plays " + fallback + " now."
                                 : pack->name + " was removed, but the settings could not be saved: " + changed.error));
  }
  announce_packs(shell, shared);
  return CommandAnswer::ok("true");
}

}  // namespace

std::string packs_text(Shared& shared) { return pack_infos_json(listed_packs(shared.packs)).dump(); }

std::optional<CommandAnswer> handle_pack_command(Shell& shell, Shared& shared, const CommandCall& call) {
  if (call.name == "remove_pack") return remove_pack_command(shell, shared, call);
  if (call.name == "packs_changed") {
    // Announces only when the rescan returns true; the caller gets the list either way.
    if (rescan_packs(shared.packs)) announce_packs(shell, shared);
    return CommandAnswer::ok(packs_text(shared));
  }
  return std::nullopt;
}
