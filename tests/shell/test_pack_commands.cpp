// The resident's side of sound packs: listing them, hearing that one was
// stored, removing one (and the selection with it), and a pack's keys each
// playing their own sound from the page's play_sound.

#include <gtest/gtest.h>

#include <memory>

#include "audio/bank_fixture.h"
#include "audio/sound_rendering.h"
#include "fake_shell.h"
#include "packs/pack_store.h"
#include "shell/commands.h"
#include "support/temp_folder.h"

using nlohmann::json;

namespace {

Pack tone_pack(std::string name) {
  Pack pack;
  pack.name = std::move(name);
  pack.rate = 48000;
  pack.clips = {std::vector<std::int16_t>(300, 1000)};
  pack.keys[pack_key_word({0x1E, false, false})] = {PackSlice{0, 0, 100}, std::nullopt};
  pack.fallback = {PackSlice{0, 100, 200}, std::nullopt};
  return pack;
}

class PackCommands : public ::testing::Test {
 protected:
  TempFolder folder;
  Shell fake;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  void SetUp() override {
    shared->settings.path = folder.path / "settings.json";
    shared->settings.known_sound = [this](std::string_view id) {
      return id == "cream" || find_pack(shared->packs, id).has_value();
    };
    shared->packs.folder = packs_folder(folder.path);
    shared->window = fake_window(fake);
  }

  CommandAnswer call(const std::string& name, json args = json::object()) {
    return handle_command(fake, shared.get(), CommandCall{name, std::move(args)});
  }
  std::vector<std::string> events_named(const std::string& name) {
    std::vector<std::string> payloads;
    for (const auto& e : fake.emitted)
      if (e.event == name) payloads.push_back(e.payload);
    return payloads;
  }
};

}  // namespace

TEST_F(PackCommands, AStoredPackReachesTheStateOnceTheResidentHearsOfIt) {
  EXPECT_EQ(json::parse(*call("get_state"))["packs"], json::array());
  ASSERT_TRUE(store_pack(shared->packs.folder, tone_pack("Box Jade")));
  EXPECT_EQ(json::parse(*call("get_state"))["packs"], json::array());  // not heard of yet
  EXPECT_EQ(json::parse(*call("packs_changed")),
            json::parse(R"([{"id":"pack-box-jade","name":"Box Jade","keys":1,"channels":1}])"));
  EXPECT_EQ(events_named("packs"),
            std::vector<std::string>{R"({"packs":[{"channels":1,"id":"pack-box-jade","keys":1,"name":"Box Jade"}]})"});
  EXPECT_EQ(json::parse(*call("get_state"))["packs"].size(), 1u);
  // Nothing new: no event.
  ASSERT_TRUE(call("packs_changed"));
  EXPECT_EQ(events_named("packs").size(), 1u);
}

TEST_F(PackCommands, RemovingTheSelectedPackFallsBackToTheDefaultAndSaysSo) {
  ASSERT_TRUE(store_pack(shared->packs.folder, tone_pack("Box Jade")));
  ASSERT_TRUE(call("packs_changed"));
  ASSERT_TRUE(call("set_settings", {{"patch", {{"sound", "pack-box-jade"}}}}));
  EXPECT_EQ(read_current(shared->settings).sound, "pack-box-jade");

  EXPECT_EQ(*call("remove_pack", {{"id", "pack-box-jade"}}), "true");
  EXPECT_EQ(read_current(shared->settings).sound, "cream");
  ASSERT_EQ(events_named("notice").size(), 1u);
  EXPECT_EQ(json::parse(events_named("notice")[0]), "Box Jade was removed; Plinkmoor plays Creamy keys now.");
  EXPECT_EQ(events_named("packs").back(), R"({"packs":[]})");
  EXPECT_FALSE(std::filesystem::exists(shared->packs.folder / "pack-box-jade"));
  // The selection cannot come back to a pack that is gone: an unknown sound reads as the default.
  ASSERT_TRUE(call("set_settings", {{"patch", {{"sound", "pack-box-jade"}}}}));
  EXPECT_EQ(read_current(shared->settings).sound, "cream");
}

TEST_F(PackCommands, RemoveRefusesWhatIsNoPack) {
  ASSERT_TRUE(store_pack(shared->packs.folder, tone_pack("Kept")));
  ASSERT_TRUE(call("packs_changed"));
  for (const json& id : {json("pack-none"), json("../settings.json"), json("cream"), json(3)})
    EXPECT_FALSE(call("remove_pack", {{"id", id}})) << id;
  EXPECT_FALSE(call("remove_pack"));
  EXPECT_EQ(list_packs(shared->packs.folder).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(shared->settings.path.parent_path()));
}

// The page's own keys name themselves: a pack plays A's own slice for KeyA
// and its fallback for a key it does not name or no key at all.
TEST_F(PackCommands, PlaySoundPlaysThePacksKeyByItsCode) {
  shared->audio = test_engine();
  install_bank(shared->audio->banks, "pack-tones", pack_bank(tone_pack("Tones")));
  const auto frames_of_last = [&] {
    std::lock_guard lock(shared->audio->voices->lock);
    return shared->audio->voices->voices.back().frames;
  };
  struct Case {
    json args;
    std::uint32_t frames;
  };
  const Case cases[] = {
      {{{"code", "KeyA"}}, 100},
      {{{"code", "KeyS"}}, 200},
      {{{"code", "NoSuchKey"}}, 200},
      {json::object(), 200},
  };
  for (const Case& c : cases) {
    json args = {{"sound", "pack-tones"}, {"kind", "key"}, {"up", false}};
    args.update(c.args);
    EXPECT_EQ(*call("play_sound", args), "true") << args;
    EXPECT_EQ(frames_of_last(), c.frames) << args;
  }
}
