/*
 * Checks the settings record at three levels: converting it to and from JSON text, reading it from
 * a file that may be missing, damaged or edited, and updating it with a patch. The fixture ties
 * these together with a store in a temporary folder and a recorder that logs the effects an update
 * triggers. A typical test passes a patch to update(), then compares the returned record, the
 * store's record, the file's text and the log. Several tests rest on the order inside one update:
 * login item first, then the save, then the tray check and the announcement.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "settings/file_save.h"
#include "settings/settings.h"
#include "support/os_codes.h"
#include "support/temp_folder.h"

using nlohmann::json;

namespace {

// Compared as exact text, so a change of member order, spacing or number format fails the tests
// that use it, even if the JSON means the same.
const std::string DEFAULT_TEXT =
    R"({"enabled":true,"volume":45.0,"sound":"cream","variation":true,"release":true,"startup":false,"quietFullscreen":true})";

// Logs what an update asks of the outside world. The callbacks capture this, so a Recorder must
// stay alive and in place for as long as the effects it handed out are in use.
struct Recorder {
  std::vector<bool> login_calls;
  std::vector<bool> checks;
  std::vector<std::string> announced;
  std::vector<std::string> notices;
  // Read when the login callback runs, so a test can set a failure here at any point before the
  // update that should meet it.
  Status login_answer = success();

  SettingsEffects effects() {
    SettingsEffects e;
    e.set_login_item = [this](bool enable) {
      login_calls.push_back(enable);
      return login_answer;
    };
    e.set_sounds_checked = [this](bool enabled) { checks.push_back(enabled); };
    // Keeps the serialized text rather than the record, so a test can compare an announcement
    // directly with the file's contents.
    e.announce = [this](const Settings& s) { announced.push_back(serialize_settings(s)); };
    e.notice = [this](const std::string& text) { notices.push_back(text); };
    return e;
  }
};

// Googletest builds a new fixture for every test, so each one starts with a default store, an
// empty log and no settings file.
class SettingsFile : public ::testing::Test {
 protected:
  TempFolder folder;
  SettingsStore store;
  Recorder recorder;

  void SetUp() override { store.path = folder.path / "settings.json"; }
  std::string file_text() { return read_text(store.path); }
  // What start-up does with the file.
  void start_from_file() {
    // Carries over both the record and the unreadable flag. load_settings hands back the record
    // alone, so tests about keeping a damaged file go through here instead.
    const SettingsRead read = read_settings_file(store.path);
    store.current = read.settings;
    store.file_unreadable = read.unreadable;
  }
  // Asks the recorder for new effects on each call; they all append to the same log, so tests
  // clear a list before counting one update's entries.
  Result<Settings> update(const json& patch) { return update_settings(store, patch, recorder.effects()); }
  // Makes the next save fail. The file inside matters: an empty folder could be removed by a plain
  // remove, while a folder with contents can neither be opened as a file nor removed that way. Use
  // remove_all to lift the block.
  void block_the_temporary() {
    std::filesystem::create_directory(temporary_path_for(store.path));
    write_text(temporary_path_for(store.path) / "inside", "x");
  }
};

}  // namespace

TEST(SettingsModel, DefaultsSerializeCompactlyInMemberOrder) {
  EXPECT_EQ(serialize_settings(Settings{}), DEFAULT_TEXT);
}

TEST(SettingsModel, VolumeIsWrittenInShortestRoundTripFormWithAFraction) {
  struct Case {
    double volume;
    const char* text;
  };
  // The rows cover whole numbers that need an added fraction, a sum whose nearest double takes 17
  // digits, the switch to exponent form, and the smallest positive double, 5e-324.
  const Case cases[] = {
      {45, "45.0"},   {0, "0.0"},     {100, "100.0"},     {33.3, "33.3"},    {0.1 + 0.2, "0.30000000000000004"},
      {12.5, "12.5"}, {1e-7, "1e-7"}, {2.5e-5, "2.5e-5"}, {5e-324, "5e-324"}};
  for (const auto& c : cases) {
    Settings s;
    s.volume = c.volume;
    const std::string text = serialize_settings(s);
    // The member name before and the comma after pin the whole number: without the comma, a volume
    // written as 45.01 would also match 45.0.
    EXPECT_NE(text.find(std::string("\"volume\":") + c.text + ","), std::string::npos) << text;
    // Exact equality on doubles is meant here, since shortest round-trip text must parse back to
    // the very same value.
    EXPECT_EQ(normalize_settings(json::parse(text)).volume, c.volume) << text;
  }
}

TEST(SettingsModel, NormalizeTakesEachInvalidMemberAsItsDefault) {
  struct Case {
    const char* input;
    Settings expected;
  };
  // Builds an expected record as the defaults plus one change, so each row states just the members
  // that should differ.
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  // A number outside 0 to 100 is clamped, while a value of the wrong type falls back to the
  // default: 250 gives 100, but the string "50" gives 45. The two huge integers check that
  // clamping also works for values at the far ends of the 64-bit unsigned and signed ranges. Sound
  // ids must match exactly, including case and trailing spaces, and 0 or 1 does not count as a
  // boolean.
  const Case cases[] = {
      {R"({"volume":250})", with([](Settings& s) { s.volume = 100; })},
      {R"({"volume":-3})", with([](Settings& s) { s.volume = 0; })},
      {R"({"volume":33.3})", with([](Settings& s) { s.volume = 33.3; })},
      {R"({"volume":"50"})", Settings{}},
      {R"({"volume":18446744073709551615})", with([](Settings& s) { s.volume = 100; })},
      {R"({"volume":-9223372036854775807})", with([](Settings& s) { s.volume = 0; })},
      {R"({"volume":1e400})", Settings{}},  // parses as infinity: not finite
      {R"({"sound":"Cream"})", Settings{}},
      {R"({"sound":"mx-blue"})", with([](Settings& s) { s.sound = std::string_view("mx-blue"); })},
      {R"({"sound":"mx-blue "})", Settings{}},
      {R"({"enabled":"false"})", Settings{}},
      {R"({"enabled":false,"variation":false,"release":false,"startup":true})",
       with([](Settings& s) { s.enabled = s.variation = s.release = false, s.startup = true; })},
      {R"({"enabled":0,"startup":1})", Settings{}},
      {R"({"extra":1,"volume":10})", with([](Settings& s) { s.volume = 10; })},
      {"[]", Settings{}},
      {"null", Settings{}},
      {"7", Settings{}},
  };
  for (const auto& c : cases) {
    // Exceptions are off, so text the parser refuses would arrive as a discarded value instead of
    // throwing, and normalizing must cope with that too.
    const json value = json::parse(c.input, nullptr, false);
    EXPECT_EQ(serialize_settings(normalize_settings(value)), serialize_settings(c.expected)) << c.input;
  }
}

TEST(SettingsModel, QuietFullscreenTakesOnlyABooleanAndDefaultsToOn) {
  struct Case {
    const char* input;
    bool expected;
  };
  // One row alone expects false, the one with a real false. Even 0 and null give true, so nothing
  // but an explicit choice turns the member off.
  const Case cases[] = {
      {R"({"quietFullscreen":true})", true},  {R"({"quietFullscreen":false})", false},
      {R"({"quietFullscreen":"yes"})", true}, {R"({"quietFullscreen":null})", true},
      {R"({"quietFullscreen":0})", true},
  };
  for (const auto& c : cases) {
    const Settings s = normalize_settings(json::parse(c.input));
    EXPECT_EQ(s.quiet_fullscreen, c.expected) << c.input;
    // Checks the position as well as the value: the member comes last, straight after startup.
    EXPECT_THAT(serialize_settings(s), ::testing::EndsWith(c.expected ? R"("startup":false,"quietFullscreen":true})"
                                                                      : R"("startup":false,"quietFullscreen":false})"))
        << c.input;
  }
}

TEST_F(SettingsFile, NoFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(load_settings(store.path), Settings{});
  EXPECT_FALSE(std::filesystem::exists(store.path));
}

TEST_F(SettingsFile, DamagedFileGivesDefaultsAndStaysUntouched) {
  // The first three are valid JSON but not objects. The bytes ff fe can never occur in UTF-8, so
  // that text is refused although its braces and quotes balance. The entry with a byte order mark
  // also lacks its closing brace, and the last one is an empty file.
  const std::string damaged[] = {
      "[]", "null", "12", "{\"volume\": 20", "not json", "{\"sound\":\"\xff\xfe\"}", "\xef\xbb\xbf{\"volume\":20", ""};
  for (const auto& text : damaged) {
    write_text(store.path, text);
    EXPECT_EQ(load_settings(store.path), Settings{}) << text;
    // Loading must not repair or rewrite the file, because the user may still want to recover what
    // is in it.
    EXPECT_EQ(file_text(), text);
  }
}

TEST_F(SettingsFile, MembersAreReadOneByOne) {
  write_text(store.path, R"({"enabled":false,"volume":"50","sound":"Cream","variation":false,"release":7})");
  // The two valid booleans are taken; the string volume, the wrongly cased sound and the numeric
  // release each fall back alone, to 45, cream and true, without spoiling their neighbours.
  Settings expected;
  expected.enabled = false;
  expected.variation = false;
  EXPECT_EQ(load_settings(store.path), expected);
}

TEST_F(SettingsFile, AFileFromBeforeQuietFullscreenLoadsWithItOnAndStaysAsWrittenUntilAChange) {
  const std::string old =
      R"({"enabled":false,"volume":20.0,"sound":"ink","variation":true,"release":true,"startup":false})";
  write_text(store.path, old);
  store.current = load_settings(store.path);
  EXPECT_FALSE(store.current.enabled);
  EXPECT_TRUE(store.current.quiet_fullscreen);
  EXPECT_EQ(file_text(), old);
  // The first change writes the complete record, so the old values survive and the new member
  // appears at the end of the file.
  ASSERT_TRUE(update(json{{"quietFullscreen", false}}));
  EXPECT_EQ(
      file_text(),
      R"({"enabled":false,"volume":20.0,"sound":"ink","variation":true,"release":true,"startup":false,"quietFullscreen":false})");
}

TEST_F(SettingsFile, AQuietFullscreenPatchOfTheWrongTypeTurnsItBackOn) {
  for (const json& patch : {json("yes"), json(nullptr), json(1)}) {
    store.current = Settings{};
    // Starts from false so that a patch which was merely ignored would show: the old false would
    // remain instead of the default true.
    store.current.quiet_fullscreen = false;
    const auto updated = update(json{{"quietFullscreen", patch}});
    ASSERT_TRUE(updated) << patch;
    EXPECT_TRUE(updated->quiet_fullscreen) << patch;
    EXPECT_TRUE(load_settings(store.path).quiet_fullscreen) << patch;
  }
}

TEST_F(SettingsFile, WrittenFileReadsBackIdentically) {
  Settings s;
  s.enabled = false;
  // Needs 17 significant digits, so a writer that rounds to fewer would lose the value on the way
  // through the file.
  s.volume = 12.345678901234567;
  s.sound = std::string_view("spring");
  s.release = false;
  store.current = Settings{};
  // The patch names every member, so the merged result must equal s whatever the store held
  // before.
  ASSERT_TRUE(update(json::parse(serialize_settings(s))));
  EXPECT_EQ(load_settings(store.path), s);
  EXPECT_EQ(file_text(), serialize_settings(s));
}

TEST_F(SettingsFile, FirstUpdateCreatesMissingFoldersAndLeavesNoTemporary) {
  store.path = folder.path / "a" / "b" / "settings.json";
  // An empty patch changes no member but still saves, which is enough to create both missing
  // folders and write the defaults.
  const auto updated = update(json::object());
  ASSERT_TRUE(updated) << updated.error;
  EXPECT_EQ(file_text(), DEFAULT_TEXT);
  EXPECT_FALSE(std::filesystem::exists(folder.path / "a" / "b" / "settings.json.tmp"));
}

TEST_F(SettingsFile, PatchesMergeShallowlyAndInvalidMembersTakeDefaults) {
  struct Case {
    const char* patch;
    const char* expected;  // the file after the patch, starting from {volume 70, sound thock}
  };
  // A member in the patch replaces the current one before validation, so an invalid value gives
  // the default, not the old value: null turns volume 70 into 45. Unknown members are dropped, and
  // a patch that is not an object changes nothing, yet the save still happens.
  const Case cases[] = {
      {R"({"volume":60})",
       R"({"enabled":true,"volume":60.0,"sound":"thock","variation":true,"release":true,"startup":false,"quietFullscreen":true})"},
      {R"({"volume":null})",
       R"({"enabled":true,"volume":45.0,"sound":"thock","variation":true,"release":true,"startup":false,"quietFullscreen":true})"},
      {R"({"sound":"nope"})",
       R"({"enabled":true,"volume":70.0,"sound":"cream","variation":true,"release":true,"startup":false,"quietFullscreen":true})"},
      {R"({"theme":"dark","enabled":false})",
       R"({"enabled":false,"volume":70.0,"sound":"thock","variation":true,"release":true,"startup":false,"quietFullscreen":true})"},
      {"null",
       R"({"enabled":true,"volume":70.0,"sound":"thock","variation":true,"release":true,"startup":false,"quietFullscreen":true})"},
      {"5",
       R"({"enabled":true,"volume":70.0,"sound":"thock","variation":true,"release":true,"startup":false,"quietFullscreen":true})"},
      {"[{\"volume\":1}]",
       R"({"enabled":true,"volume":70.0,"sound":"thock","variation":true,"release":true,"startup":false,"quietFullscreen":true})"},
  };
  for (const auto& c : cases) {
    // Only the record in memory is reset; the file still holds the previous case's save. The
    // expected rows therefore also show that an update does not take its own last save as an
    // outside edit: in the third case the file says volume 45, but the result must say 70.
    store.current = Settings{};
    store.current.volume = 70;
    store.current.sound = std::string_view("thock");
    recorder.announced.clear();
    const auto updated = update(json::parse(c.patch));
    ASSERT_TRUE(updated) << c.patch << ": " << updated.error;
    EXPECT_EQ(file_text(), c.expected) << c.patch;
    EXPECT_EQ(serialize_settings(*updated), c.expected) << c.patch;
    EXPECT_EQ(serialize_settings(store.current), c.expected) << c.patch;
    ASSERT_EQ(recorder.announced.size(), 1u) << c.patch;  // announced even when unchanged
    EXPECT_EQ(recorder.announced[0], c.expected);
  }
}

TEST_F(SettingsFile, TrayCheckAndEventFollowASuccessfulSave) {
  SettingsEffects effects;
  effects.set_sounds_checked = [&](bool enabled) {
    // Runs inside the callback to prove the order: the new text must already be on disk when the
    // tray check is set. The position is 1 because enabled is the first member, right after the
    // opening brace.
    EXPECT_EQ(file_text().find("\"enabled\":false"), 1u);
    recorder.checks.push_back(enabled);
  };
  effects.announce = [&](const Settings& s) { recorder.announced.push_back(serialize_settings(s)); };
  ASSERT_TRUE(update_settings(store, json{{"enabled", false}}, effects));
  EXPECT_EQ(recorder.checks, std::vector<bool>{false});
  EXPECT_EQ(recorder.announced.size(), 1u);
}

TEST_F(SettingsFile, LoginItemIsCalledOnlyWhenStartupChanges) {
  // Startup is named in the patch but equals the default false, so there is no change to pass on.
  ASSERT_TRUE(update(json{{"startup", false}, {"volume", 10}}));
  EXPECT_TRUE(recorder.login_calls.empty());
  ASSERT_TRUE(update(json{{"startup", true}}));
  ASSERT_TRUE(update(json{{"startup", true}}));
  ASSERT_TRUE(update(json{{"startup", "yes"}}));  // invalid: back to the default, false
  // Four updates give two calls. The first true is a change and the second is not; "yes" then
  // normalizes to false, which differs from the current true and so calls again.
  EXPECT_EQ(recorder.login_calls, (std::vector<bool>{true, false}));
}

TEST_F(SettingsFile, LoginItemFailureChangesNothing) {
  ASSERT_TRUE(update(json{{"volume", 20}}));
  const std::string before = file_text();
  recorder.login_answer = Status::fail("Could not register the login item.");
  recorder.announced.clear();
  // The patch also moves the volume, to show that a refused login item drops the whole update and
  // not just the startup member.
  const auto updated = update(json{{"startup", true}, {"volume", 90}});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error, "Could not register the login item.");
  EXPECT_EQ(store.current.volume, 20);
  EXPECT_FALSE(store.current.startup);
  EXPECT_EQ(file_text(), before);
  EXPECT_TRUE(recorder.announced.empty());
}

TEST_F(SettingsFile, AFailedSaveTakesTheLoginItemBackToTheSavedChoice) {
  ASSERT_TRUE(update(json{{"volume", 20}}));
  const std::string before = file_text();
  block_the_temporary();  // the save cannot start
  const auto updated = update(json{{"startup", true}});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error, os_error_text(OS_CODES.something_in_the_way));
  // The login item is set before the save, so a failed save leaves it ahead of the file. The
  // second call, with false, puts it back to the choice that is still stored.
  EXPECT_EQ(recorder.login_calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(store.current.startup);
  EXPECT_EQ(file_text(), before);
}

TEST_F(SettingsFile, FileSystemFailuresReportTheOsTextAndKeepTheOldFile) {
  ASSERT_TRUE(update(json{{"volume", 20}}));
  const std::string before = file_text();

  // The temporary file cannot be created: a folder that is not empty sits in its place.
  block_the_temporary();
  auto updated = update(json{{"volume", 90}});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error, os_error_text(OS_CODES.something_in_the_way));
  EXPECT_EQ(file_text(), before);
  // The record in memory must not run ahead of the file: after a failed save it keeps 20, the
  // value still on disk.
  EXPECT_EQ(store.current.volume, 20);
  std::filesystem::remove_all(temporary_path_for(store.path));

  // The folder cannot be created: a file sits where a parent should be.
  write_text(folder.path / "blocker", "x");
  // A separate store, so the failure to create its folder cannot disturb the one the fixture
  // holds.
  SettingsStore blocked;
  blocked.path = folder.path / "blocker" / "sub" / "settings.json";
  updated = update_settings(blocked, json::object(), recorder.effects());
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error, os_error_text(OS_CODES.folder_under_a_file));
}

TEST_F(SettingsFile, ReadOnlyFolderFailsWithTheOsText) {
  ASSERT_TRUE(update(json{{"volume", 20}}));
  const std::string before = file_text();
  // Leaves read and search rights but no write right, so existing files can still be read while no
  // new one, the temporary included, can be created.
  std::filesystem::permissions(folder.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // The comma operator tries the write first and then looks for the file. Root passes over
  // permission bits, so the probe would appear and the rest of the test would prove nothing.
  if (write_text(folder.path / "probe", "x"), std::filesystem::exists(folder.path / "probe"))
    GTEST_SKIP() << "this user writes into read-only folders (root)";
  const auto updated = update(json{{"volume", 90}});
  ASSERT_FALSE(updated);
  EXPECT_THAT(updated.error, ::testing::EndsWith(")"));
  // The system's wording varies between platforms, so just the shape is checked: some text, then
  // the error number in brackets at the end.
  EXPECT_THAT(updated.error, ::testing::HasSubstr(" (os error "));
  EXPECT_EQ(file_text(), before);
}

TEST_F(SettingsFile, ConcurrentUpdatesLoseNoMember) {
  constexpr int rounds = 200;
  std::thread volume_writer([&] {
    // Each writer patches its own member. Reading, merging and storing must form one step under
    // the lock; otherwise a writer holding a stale record would put back the other's older value.
    // The effects are empty because the recorder's vectors have no protection against two threads.
    for (int i = 1; i <= rounds; ++i) ASSERT_TRUE(update_settings(store, json{{"volume", i % 100}}, {}));
  });
  std::thread sound_writer([&] {
    for (int i = 1; i <= rounds; ++i)
      ASSERT_TRUE(update_settings(store, json{{"sound", SOUND_IDS[i % SOUND_IDS.size()]}}, {}));
  });
  std::thread reader([&] {
    for (int i = 0; i < rounds; ++i) ASSERT_TRUE(snapshot_settings(store).has_value());
  });
  volume_writer.join();
  sound_writer.join();
  reader.join();
  // Both loops end at 200, so the volume must be 200 % 100 = 0 and the sound the one that the same
  // count picks from the list, whichever thread finished last.
  EXPECT_EQ(store.current.volume, rounds % 100);
  EXPECT_EQ(store.current.sound, SOUND_IDS[rounds % SOUND_IDS.size()]);
  EXPECT_EQ(load_settings(store.path), store.current);
}

// The keystroke path reads the settings for every key; a save in progress
// (its login item, its file write) must not hold that read up.
TEST_F(SettingsFile, ASnapshotDoesNotWaitForASaveInProgress) {
  // A two-way handshake: inside tells the test that the writer has reached the middle of its
  // update, and finish lets the writer go on.
  std::promise<void> inside, finish;
  std::shared_future<void> finished = finish.get_future().share();
  SettingsEffects effects;
  effects.set_login_item = [&](bool) {
    // A promise can be set just once. The patch changes startup one time and the save succeeds, so
    // this callback runs a single time.
    inside.set_value();
    finished.wait();  // the writer is stuck in the middle of its update
    return success();
  };
  std::thread writer([&] { EXPECT_TRUE(update_settings(store, json{{"startup", true}, {"volume", 80}}, effects)); });
  inside.get_future().wait();

  // Runs on its own thread so that a snapshot which blocks shows up as a timeout instead of
  // hanging the test.
  auto reader = std::async(std::launch::async, [&] { return snapshot_settings(store); });
  const bool answered = reader.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // Release and join before any ASSERT. A failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program; the async future would also wait for its
  // reader.
  finish.set_value();
  writer.join();
  ASSERT_TRUE(answered) << "the snapshot waited for the writer";
  const auto seen = reader.get();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, Settings{});  // the record before the update, never half of it
  EXPECT_EQ(snapshot_settings(store)->volume, 80);
}

TEST_F(SettingsFile, PoisonedLockFailsUpdatesAndSkipsReads) {
  try {
    // The exception leaves the scope while the guard holds the lock, and that unwinding is what
    // marks the lock as poisoned.
    PoisonGuard guard(store.lock);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  const auto updated = update(json{{"volume", 1}});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error, "poisoned lock: another task failed inside");
  // Reads report the poisoned lock as an empty result, not as an error text, so callers must check
  // before using the value.
  EXPECT_FALSE(snapshot_settings(store).has_value());
  // The update has to give up before it touches the disk, so not even a file of defaults appears.
  EXPECT_FALSE(std::filesystem::exists(store.path));
  EXPECT_TRUE(recorder.announced.empty());
}

TEST_F(SettingsFile, AFailingEffectInsideTheLockPoisonsIt) {
  SettingsEffects effects;
  effects.set_login_item = [](bool) -> Status { throw std::runtime_error("login item facility crashed"); };
  // The exception passes through to the caller as it is; it is not turned into a failed Result.
  EXPECT_THROW(update_settings(store, json{{"startup", true}}, effects), std::runtime_error);
  // Even an empty patch is refused afterwards, since the holder may have stopped with its work
  // half done.
  EXPECT_EQ(update(json::object()).error, POISONED_LOCK_TEXT);
}

TEST_F(SettingsFile, MembersItDoesNotKnowAreNeverCopied) {
  // Copying a value recurses once per level: this one would overflow the stack.
  json deep = json::array();
  json* innermost = &deep;
  // Builds the nesting with a loop and a pointer to the deepest array, so making the value needs
  // no recursion either.
  for (int level = 0; level < 200000; ++level) innermost = &innermost->emplace_back(json::array());
  json patch = json::object();
  patch["volume"] = 30;
  // Must be a move: it hands over the contents without walking them, while a copy here would
  // overflow the stack in the test itself.
  patch["unknown"] = std::move(deep);
  const auto updated = update(patch);
  ASSERT_TRUE(updated) << updated.error;
  EXPECT_EQ(updated->volume, 30);
}

namespace {

const char* const KEPT_NOTICE = "settings.json could not be read; kept it as settings.json.bad.";

// Well-formed nesting of the given depth: 2 gives [[]].
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST_F(SettingsFile, AFileThatDidNotLoadIsKeptAsBadBeforeTheFirstSaveOverItAndSaidOnce) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The second and third texts are well-formed JSON objects, so they fail for their size and their
  // depth, not their syntax: 5 << 20 adds 5,242,880 spaces after the closing brace.
  const Case cases[] = {
      {"invalid JSON", "{\"volume\": 20,"},
      {"a 5 MB file", "{\"volume\":20}" + std::string(5 << 20, ' ')},
      {"JSON nested 200,000 deep", "{\"volume\":" + nested_arrays(200000) + "}"},
      {"not an object", "[{\"volume\":20}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(kept_path_for(store.path));
    write_text(store.path, c.text);
    // An earlier kept copy is in the way, and the new one must replace it.
    write_text(kept_path_for(store.path), "an older copy");
    recorder.notices.clear();
    start_from_file();
    EXPECT_EQ(store.current, Settings{});
    // Compares inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes of them, on
    // failure.
    EXPECT_TRUE(file_text() == c.text) << "loading changed the file";

    ASSERT_TRUE(update(json{{"volume", 30}}));
    EXPECT_TRUE(read_text(kept_path_for(store.path)) == c.text) << "the kept copy differs";
    EXPECT_EQ(load_settings(store.path).volume, 30);
    EXPECT_EQ(recorder.notices, std::vector<std::string>{KEPT_NOTICE});

    // Said once: the next save replaces its own file and keeps nothing more.
    ASSERT_TRUE(update(json{{"volume", 40}}));
    EXPECT_TRUE(read_text(kept_path_for(store.path)) == c.text) << "the kept copy differs";
    EXPECT_EQ(recorder.notices.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(temporary_path_for(store.path)));
  }
}

TEST_F(SettingsFile, AMissingFileOrOneThatLoadedIsNotKept) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
  };
  // Wrong member types still count as a file that loaded: those members take their defaults, and
  // no copy is kept.
  const Case cases[] = {
      {"no file", std::nullopt},
      {"members of the wrong type", R"({"volume":"50","sound":"Cream","startup":1})"},
      {"a saved record", DEFAULT_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(store.path);
    if (c.text) write_text(store.path, *c.text);
    start_from_file();
    EXPECT_FALSE(store.file_unreadable);
    ASSERT_TRUE(update(json{{"volume", 30}}));
    EXPECT_FALSE(std::filesystem::exists(kept_path_for(store.path)));
    EXPECT_TRUE(recorder.notices.empty());
  }
}

// A data folder below a plain file: nothing is at the settings path, so
// there is nothing to keep; the save fails with the system's own text.
TEST_F(SettingsFile, APathThroughAPlainFileIsNothingToKeep) {
  write_text(folder.path / "blocker", "");
  store.path = folder.path / "blocker" / "data" / "settings.json";
  // On POSIX systems, opening a path through a plain file fails with a different error from a
  // missing file; both must count as no file here.
  start_from_file();
  EXPECT_FALSE(store.file_unreadable);
  const auto updated = update(json{{"volume", 30}});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error, os_error_text(OS_CODES.folder_under_a_file));
  EXPECT_TRUE(recorder.notices.empty());
}

TEST_F(SettingsFile, AFailedSaveAfterKeepingTheCopyKeepsItAgainNextTimeAndSaysSoThen) {
  write_text(store.path, "not json");
  start_from_file();
  block_the_temporary();
  ASSERT_FALSE(update(json{{"volume", 30}}));
  EXPECT_EQ(file_text(), "not json");
  // The notice waits for a save that succeeds. Until then the damaged text is still in place, and
  // the store must remember to keep it at the next try.
  EXPECT_TRUE(recorder.notices.empty());
  std::filesystem::remove_all(temporary_path_for(store.path));
  ASSERT_TRUE(update(json{{"volume", 30}}));
  EXPECT_EQ(read_text(kept_path_for(store.path)), "not json");
  EXPECT_EQ(recorder.notices, std::vector<std::string>{KEPT_NOTICE});
}

TEST_F(SettingsFile, AnEditOnDiskIsReadBackNormalizedAndOwnSavesComeBackAsNoChange) {
  ASSERT_TRUE(update(json{{"volume", 20}}));
  // reload_settings returns a record when the file brought a change and nothing otherwise, so the
  // program's own saves cause no second round of updates.
  EXPECT_EQ(reload_settings(store), std::nullopt);  // the program's own save read back

  write_text(store.path, R"({"volume":250,"sound":"ink","release":"no"})");
  // Volume 250 is clamped to 100 and the string release falls back to true, so only two members
  // differ from the defaults.
  Settings edited;
  edited.volume = 100;
  edited.sound = std::string_view("ink");
  EXPECT_EQ(reload_settings(store), edited);
  EXPECT_EQ(store.current, edited);
  EXPECT_EQ(reload_settings(store), std::nullopt);  // read again: nothing new

  // A later change starts from the edited record.
  ASSERT_TRUE(update(json{{"enabled", false}}));
  EXPECT_EQ(load_settings(store.path).sound, std::string_view("ink"));
}

TEST_F(SettingsFile, AnEditOnDiskThatDoesNotLoadKeepsTheRecordAndIsKeptBeforeTheNextSave) {
  ASSERT_TRUE(update(json{{"volume", 20}}));
  write_text(store.path, R"({"volume":70,)");
  // An unreadable edit also gives an empty result, the same as no change; the difference shows at
  // the next save, which keeps a copy first.
  EXPECT_EQ(reload_settings(store), std::nullopt);
  EXPECT_EQ(store.current.volume, 20);
  ASSERT_TRUE(update(json{{"enabled", false}}));
  EXPECT_EQ(read_text(kept_path_for(store.path)), R"({"volume":70,)");
  EXPECT_EQ(recorder.notices, std::vector<std::string>{KEPT_NOTICE});

  // Mended on disk before any save: nothing is kept then.
  write_text(store.path, "{");
  EXPECT_EQ(reload_settings(store), std::nullopt);
  // Matches the record in memory after normalizing, so the reload reports no change, but it must
  // still clear the memory of the unreadable text.
  write_text(store.path, R"({"volume":20,"enabled":false})");
  EXPECT_EQ(reload_settings(store), std::nullopt);  // the same record
  // Removes the copy kept earlier in this test, so that one found below could come only from the
  // next save.
  std::filesystem::remove(kept_path_for(store.path));
  ASSERT_TRUE(update(json{{"volume", 25}}));
  EXPECT_FALSE(std::filesystem::exists(kept_path_for(store.path)));

  // Removed on disk: the record stays, and the next save writes it again.
  std::filesystem::remove(store.path);
  EXPECT_EQ(reload_settings(store), std::nullopt);
  EXPECT_EQ(store.current.volume, 25);
}

// The watch reports an edit a moment later (on Windows at its next tick); a
// change made meanwhile still starts from what is on disk.
TEST_F(SettingsFile, AnEditOnDiskNotYetReadBackIsWhereTheNextChangeStarts) {
  ASSERT_TRUE(update(json{{"volume", 20}}));
  write_text(store.path, R"({"volume":70,"sound":"ink"})");
  // No reload in between: the update itself must notice that the file differs from its last save
  // and take volume 70 and ink as its base before it applies the patch.
  const auto updated = update(json{{"enabled", false}});
  ASSERT_TRUE(updated) << updated.error;
  EXPECT_EQ(updated->volume, 70);
  EXPECT_EQ(load_settings(store.path).sound, std::string_view("ink"));
  EXPECT_FALSE(load_settings(store.path).enabled);

  write_text(store.path, "{\"volume\":");
  ASSERT_TRUE(update(json{{"enabled", true}}));
  EXPECT_EQ(read_text(kept_path_for(store.path)), "{\"volume\":");
  EXPECT_EQ(recorder.notices, std::vector<std::string>{KEPT_NOTICE});
  // With unreadable text on disk there is no new base, so the change builds on the record in
  // memory, which still has 70.
  EXPECT_EQ(store.current.volume, 70);
}
