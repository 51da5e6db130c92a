/*
 * Checks, mends and writes the user's sounds as JSON, and makes their names and ids.
 * read_user_sound handles one entry: it cleans the name, reads the recipe with the base's recipe
 * as fallback, then makes the base fit the recipe's kind. normalize_user_sounds runs it over a
 * whole file's list and alone sees to it that ids are well formed and distinct. Nothing here keeps
 * state; problems come back as notes or as a failed Result.
 */
#include "sounds/user_sounds.h"

#include <algorithm>

#include "sounds/recipe_json.h"

using nlohmann::json;

namespace {

constexpr std::size_t SLUG_LIMIT = 40;
constexpr int FILE_VERSION = 1;

// In UTF-8 the second and later bytes of a character have the form 10xxxxxx; skipping them in the
// count makes "é" one character, not two.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string clean_name(std::string_view name) {
  std::string out;
  std::size_t characters = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      // Tab and line breaks part words as a space does; other control characters vanish without
      // parting them. A space is only noted here and written before the next character, so none
      // can lead or trail.
      if (c == '\t' || c == '\n' || c == '\r') pending_space = !out.empty();
      continue;
    }
    if (c == ' ') {
      pending_space = !out.empty();
      continue;
    }
    if (!is_continuation(c)) {
      // The pending space counts too: after 59 characters and a space, the next character would be
      // the 61st, so the name ends at 59 with no space behind it. Stopping only at a character's
      // first byte keeps its bytes together.
      if (characters + (pending_space ? 1 : 0) >= USER_NAME_LIMIT) break;
      if (pending_space) {
        out += ' ';
        ++characters;
        pending_space = false;
      }
      ++characters;
    }
    out += static_cast<char>(c);
  }
  return out;
}

bool is_user_id(std::string_view id) {
  if (!id.starts_with(USER_ID_PREFIX)) return false;
  const std::string_view rest = id.substr(USER_ID_PREFIX.size());
  // Four characters beyond the slug leave room for the number make_user_id may add, up to "-999".
  if (rest.empty() || rest.size() > SLUG_LIMIT + 4 || rest.front() == '-' || rest.back() == '-') return false;
  char last = 0;
  for (const char c : rest) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok || (c == '-' && last == '-')) return false;
    last = c;
  }
  return true;
}

std::string name_slug(std::string_view name) {
  std::string slug;
  for (const char raw : name) {
    const char c = raw >= 'A' && raw <= 'Z' ? static_cast<char>(raw - 'A' + 'a') : raw;
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (word) {
      // The limit is tested only for letters and digits, so a "-" may become the 41st character;
      // the trimming at the end takes it off again. "Café 2" gives "caf-2", as both bytes of "é"
      // and the space fall into one "-".
      if (slug.size() >= SLUG_LIMIT) break;
      slug += c;
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

std::string make_user_id(std::string_view name, std::span<const UserSound> taken) {
  std::string slug = name_slug(name);
  // A name with no ASCII letter or digit, such as one in Cyrillic, still needs an id: "my-sound".
  if (slug.empty()) slug = "sound";
  const std::string stem = std::string(USER_ID_PREFIX) + slug;
  const auto in_use = [&](const std::string& id) {
    return std::any_of(taken.begin(), taken.end(), [&](const UserSound& s) { return s.id == id; });
  };
  std::string id = stem;
  // With "my-thock" and "my-thock-2" taken, the answer is "my-thock-3". The loop ends because
  // `taken` is finite.
  for (int n = 2; in_use(id); ++n) id = stem + "-" + std::to_string(n);
  return id;
}

Result<UserSoundRead> read_user_sound(const json& entry) {
  using Read = Result<UserSoundRead>;
  if (!entry.is_object()) return Read::fail("it is not a JSON object");
  UserSoundRead read;
  const auto name = entry.find("name");
  if (name == entry.end() || !name->is_string()) return Read::fail("it has no name");
  read.sound.name = clean_name(name->get_ref<const std::string&>());
  if (read.sound.name.empty()) return Read::fail("its name is empty");
  // An id of another type is treated as none. Its form is not checked here.
  if (const auto id = entry.find("id"); id != entry.end() && id->is_string()) read.sound.id = id->get<std::string>();
  if (const auto base = entry.find("base"); base != entry.end() && base->is_string())
    read.sound.base = base->get<std::string>();

  const std::optional<synth::Recipe> base_recipe = built_in_recipe(read.sound.base);
  const Result<RecipeRead> recipe = recipe_from_json(entry, base_recipe.value_or(synth::Recipe{}));
  if (!recipe) return Read::fail(recipe.error);
  read.sound.recipe = recipe->recipe;
  read.notes = recipe->notes;
  // The base names the built-in sound it started from, of the same kind.
  const bool base_fits = base_recipe && base_recipe->kind == read.sound.recipe.kind;
  // This waits for the recipe, whose kind decides which bases fit. A missing base also ends here,
  // with a note.
  if (!base_fits) {
    const std::string replacement(first_sound_of(read.sound.recipe.kind).id);
    read.notes.push_back("its starting sound \"" + read.sound.base + "\" is not a built-in sound of its kind; took \"" +
                         replacement + "\"");
    read.sound.base = replacement;
  }
  return Read::ok(std::move(read));
}

json user_sound_json(const UserSound& sound) {
  json entry = {{"id", sound.id}, {"name", sound.name}, {"base", sound.base}};
  entry.update(recipe_to_json(sound.recipe));
  return entry;
}

json user_sounds_json(std::span<const UserSound> sounds) {
  json list = json::array();
  for (const UserSound& sound : sounds) list.push_back(user_sound_json(sound));
  return list;
}

synth::OwnedSound owned_sound_of(const UserSound& sound) { return synth::owned_sound(sound.id, sound.recipe); }

UserSoundsRead normalize_user_sounds(const json& value) {
  UserSoundsRead out;
  const json* list = nullptr;
  if (value.is_object())
    if (const auto it = value.find("sounds"); it != value.end() && it->is_array()) list = &*it;
  if (list == nullptr) {
    // A null value gives an empty list without a note. Any other value lacking the list counts as
    // dropped, so that the file is kept before a save replaces it.
    if (!value.is_null()) {
      out.notes.push_back("the file has no \"sounds\" list");
      out.dropped = true;
    }
    return out;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string where = "sound " + std::to_string(i + 1);
    // The loop goes on past the limit so that each entry left out gets its own line.
    if (out.sounds.size() >= USER_SOUND_LIMIT) {
      out.notes.push_back(where + " was dropped: " + std::to_string(USER_SOUND_LIMIT) + " sounds are kept at most");
      out.dropped = true;
      continue;
    }
    Result<UserSoundRead> read = read_user_sound((*list)[i]);
    if (!read) {
      out.notes.push_back(where + " was dropped: " + read.error);
      out.dropped = true;
      continue;
    }
    UserSound& sound = read->sound;
    const std::string label = where + " (\"" + sound.name + "\")";
    for (const std::string& note : read->notes) out.notes.push_back(label + ": " + note);
    // Compared with the entries already accepted, so of two with one id the first keeps it and the
    // later one is given another.
    const bool taken =
        std::any_of(out.sounds.begin(), out.sounds.end(), [&](const UserSound& other) { return other.id == sound.id; });
    if (!is_user_id(sound.id) || taken) {
      const std::string made = make_user_id(sound.name, out.sounds);
      // The note quotes the old id, so it must be written before the id is replaced.
      out.notes.push_back(label + ": its id \"" + sound.id + "\" was " + (taken ? "taken" : "not of the form my-name") +
                          "; it is now \"" + made + "\"");
      sound.id = made;
    }
    out.sounds.push_back(std::move(sound));
  }
  return out;
}

std::string serialize_user_sounds(std::span<const UserSound> sounds) {
  return json{{"version", FILE_VERSION}, {"sounds", user_sounds_json(sounds)}}.dump();
}
