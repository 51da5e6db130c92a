/*
 * Feeds key messages to a KeystrokeDispatcher and records what it does with them: the voices it
 * asks for through play and the JSON events it emits for the page. Some tests go through type,
 * which runs the dispatcher on its own thread behind a real queue; others call dispatch_key or
 * dispatch_word directly, to change the shared state or the clock between keys. For each key the
 * dispatcher first settles whether it is a new press, a repeat or a stray release, then applies
 * focus, settings and quiet, and reports the outcome as played, declined or no_output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "keyboard/key_queue.h"
#include "keyboard/keystroke_dispatcher.h"

namespace {

KeyMessage press(std::uint32_t scan_code, bool extended = false) { return {scan_code, extended, false}; }
KeyMessage release(std::uint32_t scan_code, bool extended = false) { return {scan_code, extended, true}; }

// Scan codes without the extended flag. The flag makes another key of the same number: CONTROL
// alone is ControlLeft, with the flag ControlRight.
constexpr std::uint32_t A = 0x1E, ENTER = 0x1C, CONTROL = 0x1D, SHIFT_LEFT = 0x2A, SPACE = 0x39, BACKSPACE = 0x0E;

// The raw text is kept beside the parsed payload so that a test can pin the exact bytes, field
// order included, while others look fields up by name.
struct Emitted {
  std::string event;
  std::string text;
  nlohmann::json payload;
};

// One call of the play callback. The sound arrives as a view and is stored as a string, so the
// record does not depend on the caller's storage.
struct PlayCall {
  std::string sound;
  KeyMessage key;
  std::string kind;
  bool up;
  double volume;
  bool variation;
};

// The recording callbacks write to the fixture's vectors without a lock. That holds because a
// dispatcher runs either on the test's own thread or on one that is joined before the vectors are
// read.
class Dispatcher : public ::testing::Test {
 protected:
  std::shared_ptr<Shared> shared = [] {
    auto s = std::make_shared<Shared>();
    s->window_focused = false;  // another application is in front
    return s;
  }();
  bool playback = true;      // native playback exists
  bool voice_starts = true;  // what the fake play_voice answers
  std::vector<Emitted> events;
  std::vector<PlayCall> plays;
  std::vector<std::string> order;  // "play" and "emit", as they happened

  // Builds a dispatcher whose callbacks point back into this fixture. playback is read here, once,
  // so it must be set before the call; voice_starts is read at each play. With playback off, play
  // stays as the factory left it, which is empty because shared has no audio engine.
  KeystrokeDispatcher dispatcher() {
    KeystrokeDispatcher d =
        make_keystroke_dispatcher(shared, [this](std::string_view event, const std::string& payload) {
          order.push_back("emit");
          // Parsing happens before the push, so a payload that is not valid JSON throws and leaves
          // no entry in events.
          events.push_back({std::string(event), payload, nlohmann::json::parse(payload)});
        });
    if (playback)
      d.play = [this](std::string_view sound, KeyMessage key, KeyKind kind, bool up, double volume, bool variation) {
        order.push_back("play");
        plays.push_back({std::string(sound), key, std::string(key_kind_name(kind)), up, volume, variation});
        return voice_starts;
      };
    return d;
  }

  // Sends the keys through a real key queue to a dispatcher thread, closes the
  // queue and waits for the thread to finish with it.
  void type(const std::vector<KeyMessage>& keys) {
    KeyChannel channel = make_key_channel();
    std::thread thread(run_keystroke_dispatcher, dispatcher(), std::move(channel.receiver));
    for (const KeyMessage& key : keys) ASSERT_TRUE(send_key(channel.sender, pack_key_message(key)));
    // Without this the dispatcher thread would go on waiting for words and the join would not
    // return.
    channel.sender = {};
    thread.join();
  }

  // "KeyA down played", "NumpadEnter up large declined" ...
  std::vector<std::string> summary() const {
    std::vector<std::string> lines;
    for (const Emitted& e : events) {
      std::string line = e.payload["code"].get<std::string>() + (e.payload["up"].get<bool>() ? " up" : " down");
      // The kind is left out for ordinary keys, so KeyA reads "KeyA down played" but Space reads
      // "Space down space played".
      if (e.payload["kind"] != "key") line += " " + e.payload["kind"].get<std::string>();
      line += " " + e.payload["outcome"].get<std::string>();
      lines.push_back(line);
    }
    return lines;
  }

  // "space up" ... for each voice asked for
  std::vector<std::string> play_summary() const {
    std::vector<std::string> lines;
    for (const PlayCall& p : plays) lines.push_back(p.kind + (p.up ? " up" : " down"));
    return lines;
  }

  // Lays the patch over the current settings in their JSON form and normalizes the result, so
  // fields the patch does not name keep their values. It takes no lock, so no dispatcher thread
  // may be running when it is called.
  void set_settings(const nlohmann::json& patch) {
    shared->settings.current = normalize_settings([&] {
      nlohmann::json merged = settings_to_json(shared->settings.current);
      merged.update(patch);
      return merged;
    }());
  }
};

using Lines = std::vector<std::string>;

TEST_F(Dispatcher, EmitsTheEventToThePageAfterStartingTheSound) {
  type({press(ENTER, true)});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "keystroke");
  EXPECT_EQ(events[0].text, R"({"kind":"large","code":"NumpadEnter","up":false,"outcome":"played"})");
  // The sound has to come first because the event carries its outcome, which is known only once
  // play has answered.
  EXPECT_EQ(order, (Lines{"play", "emit"}));
}

TEST_F(Dispatcher, HoldingAKeyGivesOnePressAndOneRelease) {
  type({press(A), press(A), press(A), press(A), press(A), release(A)});
  EXPECT_EQ(summary(), (Lines{"KeyA down played", "KeyA up played"}));
  EXPECT_EQ(plays.size(), 2u);
}

// Seven messages give four events: the second left press is a repeat, the second right release
// finds nothing held, and the third left press is again a repeat, since releasing the right key
// did not release the left one.
TEST_F(Dispatcher, LeftAndRightControlAreHeldApart) {
  type({press(CONTROL), press(CONTROL, true), press(CONTROL), release(CONTROL, true), release(CONTROL, true),
        press(CONTROL), release(CONTROL)});
  EXPECT_EQ(summary(), (Lines{"ControlLeft down played", "ControlRight down played", "ControlRight up played",
                              "ControlLeft up played"}));
}

TEST_F(Dispatcher, AReleaseWithoutItsPressEmitsNothing) {
  type({release(A), release(CONTROL, true), release(SPACE)});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(plays.empty());
}

TEST_F(Dispatcher, ALostReleaseIsMadeUpByTheNextRelease) {
  // The first release never arrived: the second press counts as a repeat.
  type({press(A), press(A), release(A), release(A)});
  EXPECT_EQ(summary(), (Lines{"KeyA down played", "KeyA up played"}));
}

// A release that never reached the hook (a locked session, a grab) must not
// leave its key silent for good. Times are milliseconds since the first key.
TEST_F(Dispatcher, AKeyWhoseReleaseWasLostSoundsAgain) {
  struct Step {
    int at_ms;
    std::uint64_t word;  // a packed key, or HELD_KEYS_LOST_WORD
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Lines expected;
  };
  const std::uint64_t down = pack_key_message(press(A)), up = pack_key_message(release(A));
  // The gap that matters runs from the key's latest press, not its first. A gap of 1500 ms still
  // counts as a repeat and one of 2000 ms as a new press. In the five-second case no gap is longer
  // than 1000 ms, so the key stays held throughout and sounds once on the way down and once on the
  // way up.
  const Case cases[] = {
      {"a press 2 s after a lost release is a new press",
       {{0, down}, {2000, down}, {2100, up}},
       {"KeyA down played", "KeyA down played", "KeyA up played"}},
      {"a repeat 30 ms later stays silent", {{0, down}, {30, down}, {60, up}}, {"KeyA down played", "KeyA up played"}},
      {"a held key repeating for 5 s stays silent",
       {{0, down},
        {1000, down},
        {1500, down},
        {2000, down},
        {2500, down},
        {3000, down},
        {3500, down},
        {4000, down},
        {4500, down},
        {5000, down},
        {5100, up}},
       {"KeyA down played", "KeyA up played"}},
      {"exactly the silence is still a repeat", {{0, down}, {1500, down}}, {"KeyA down played"}},
      {"a session lock forgets the held key",
       {{0, down}, {10, HELD_KEYS_LOST_WORD}, {20, down}, {30, up}},
       {"KeyA down played", "KeyA down played", "KeyA up played"}},
      {"after a session lock a stray release is dropped",
       {{0, down}, {10, HELD_KEYS_LOST_WORD}, {20, up}},
       {"KeyA down played"}},
  };
  // The times are handed to dispatch_word as offsets from one start, so seconds of typing are
  // tested without sleeping.
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    events.clear();
    // A new dispatcher for each case, because a key left held by the previous one would turn the
    // first press into a repeat.
    KeystrokeDispatcher d = dispatcher();
    for (const Step& step : c.steps) dispatch_word(d, step.word, start + std::chrono::milliseconds(step.at_ms));
    EXPECT_EQ(summary(), c.expected) << c.name;
  }
}

TEST_F(Dispatcher, TheHookCanTellTheDispatcherThatReleasesWereLost) {
  KeyChannel channel = make_key_channel();
  std::thread thread(run_keystroke_dispatcher, dispatcher(), std::move(channel.receiver));
  // The two presses follow each other at once, far inside the repeat gap, so only the word between
  // them can make the second one sound.
  for (const std::uint64_t word : {pack_key_message(press(A)), HELD_KEYS_LOST_WORD, pack_key_message(press(A))})
    ASSERT_TRUE(send_key(channel.sender, word));
  channel.sender = {};
  thread.join();
  EXPECT_EQ(summary(), (Lines{"KeyA down played", "KeyA down played"}));
}

// Calls the dispatcher directly to look at held between keys. The set stores a key in its packed
// press form, so a release must be matched to that form to remove it. The real left shift is
// pressed while the extended one is held and still sounds, which shows that the flag keeps the two
// entries apart.
TEST_F(Dispatcher, TheFakeShiftIsTrackedButNeverEmitted) {
  KeystrokeDispatcher d = dispatcher();
  dispatch_key(d, press(SHIFT_LEFT, true));
  EXPECT_TRUE(d.held.contains(pack_key_message(press(SHIFT_LEFT, true))));
  dispatch_key(d, press(SHIFT_LEFT));
  dispatch_key(d, release(SHIFT_LEFT, true));
  EXPECT_FALSE(d.held.contains(pack_key_message(press(SHIFT_LEFT, true))));
  dispatch_key(d, release(SHIFT_LEFT));
  EXPECT_EQ(summary(), (Lines{"ShiftLeft down played", "ShiftLeft up played"}));
}

TEST_F(Dispatcher, NamesAndKindsFollowTheScanCodeAndTheExtendedFlag) {
  struct Case {
    KeyMessage key;
    const char* code;
    const char* kind;
  };
  // Several pairs share a scan code and differ only by the flag: 0x47 is Numpad7 without it and
  // Home with it, while 0x45 is Pause without it and NumLock with it.
  const Case cases[] = {
      {press(ENTER), "Enter", "large"},
      {press(ENTER, true), "NumpadEnter", "large"},
      {press(BACKSPACE), "Backspace", "large"},
      {press(SPACE), "Space", "space"},
      {press(0x47), "Numpad7", "key"},
      {press(0x47, true), "Home", "key"},
      {press(0x45), "Pause", "key"},
      {press(0x45, true), "NumLock", "key"},
      {press(0x56), "IntlBackslash", "key"},
      {press(0x73), "IntlRo", "key"},
      {press(0x7D), "IntlYen", "key"},
      {press(0x70), "KanaMode", "key"},
      {press(0x5B, true), "MetaLeft", "key"},
      {press(0x37, true), "PrintScreen", "key"},
  };
  for (const Case& c : cases) {
    events.clear();
    plays.clear();
    // The release repeats the key's code and flag, so both halves must give the same name and
    // kind.
    type({c.key, {c.key.scan_code, c.key.extended, true}});
    ASSERT_EQ(events.size(), 2u) << c.code;
    for (const Emitted& e : events) {
      EXPECT_EQ(e.payload["code"], c.code);
      EXPECT_EQ(e.payload["kind"], c.kind) << c.code;
    }
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].kind, c.kind) << c.code;
    // The key itself goes along, for a sound pack's keys of their own.
    EXPECT_EQ(plays[0].key, c.key) << c.code;
    EXPECT_EQ(plays[1].key, (KeyMessage{c.key.scan_code, c.key.extended, true})) << c.code;
  }
}

// The codes run from 0 to 0x10000, one more than 16 bits can hold. None may be taken for a named
// key, neither on the press nor on the release.
TEST_F(Dispatcher, KeysWithoutANameMakeNoSoundAndNoEvent) {
  type({press(0x54), release(0x54), press(0x5E), release(0x5E), press(0x7F, true), release(0x7F, true), press(0),
        release(0), press(0x1'0000), release(0x1'0000)});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(plays.empty());
}

// They do not type: Volume Up must not click and light KeyB.
TEST_F(Dispatcher, MediaKeysMakeNoSoundAndNoEvent) {
  // Eleven codes, each pressed and released with the extended flag, give 22 silent messages; the
  // one plain press added after them accounts for the single event.
  std::vector<KeyMessage> keys;
  for (const std::uint32_t scan_code : {0x30, 0x2E, 0x20, 0x22, 0x19, 0x10, 0x24, 0x6A, 0x32, 0x21, 0x5F})
    for (const bool up : {false, true}) keys.push_back({scan_code, true, up});
  keys.push_back(press(0x30));  // the letter B itself still sounds
  type(keys);
  EXPECT_EQ(summary(), (Lines{"KeyB down played"}));
  EXPECT_EQ(plays.size(), 1u);
}

// Each rule that decides a key's fate, and what the page hears of it.
TEST_F(Dispatcher, EveryRuleGivesTheKeyItsOutcome) {
  // played lists the voices asked for, not those that started: when voice_starts is false the
  // calls are still recorded, though the outcome is no_output.
  struct Case {
    const char* name;
    nlohmann::json settings;
    bool quiet = false;
    bool focused = false;
    bool playback = true;
    bool voice_starts = true;
    Lines expected;
    Lines played;
  };
  const Lines all_played{"KeyA down played", "KeyA up played", "Space down space played", "Space up space played"};
  const Lines all_declined{"KeyA down declined", "KeyA up declined", "Space down space declined",
                           "Space up space declined"};
  const Lines all_lost{"KeyA down no_output", "KeyA up no_output", "Space down space no_output",
                       "Space up space no_output"};
  const Lines every_voice{"key down", "key up", "space down", "space up"};
  // The cases also pin which rule wins. Focus comes before everything and suppresses even the
  // event. Sounds off, quiet and release sounds off come next and give declined without calling
  // play, even where there is no output. Only a key that passes them can end as played or
  // no_output, so with release sounds off and no playback the press is no_output and its release
  // declined.
  const Case cases[] = {
      {"sounds on", {}, false, false, true, true, all_played, every_voice},
      {"sounds off", {{"enabled", false}}, false, false, true, true, all_declined, {}},
      {"quiet while a full-screen app is in front", {}, true, false, true, true, all_declined, {}},
      {"release sounds off",
       {{"release", false}},
       false,
       false,
       true,
       true,
       {"KeyA down played", "KeyA up declined", "Space down space played", "Space up space declined"},
       {"key down", "space down"}},
      {"a voice that does not start", {}, false, false, true, false, all_lost, every_voice},
      {"no native playback", {}, false, false, false, true, all_lost, {}},
      {"release sounds off and no output",
       {{"release", false}},
       false,
       false,
       false,
       true,
       {"KeyA down no_output", "KeyA up declined", "Space down space no_output", "Space up space declined"},
       {}},
      {"sounds off without native playback", {{"enabled", false}}, false, false, false, true, all_declined, {}},
      {"quiet with no output", {}, true, false, true, false, all_declined, {}},
      // The page hears the keys itself then: nothing, whatever else holds.
      {"the main window has the focus", {}, false, true, true, true, {}, {}},
      {"the main window has the focus, sounds off", {{"enabled", false}}, false, true, true, true, {}, {}},
      {"the main window has the focus, quiet", {}, true, true, true, true, {}, {}},
  };
  for (const Case& c : cases) {
    events.clear();
    plays.clear();
    // set_settings merges into what is there, so without this reset one case's patch would carry
    // over into the next.
    shared->settings.current = Settings{};
    // A case with empty braces holds a JSON null, and update accepts only an object, so null
    // becomes an empty patch.
    set_settings(c.settings.is_null() ? nlohmann::json::object() : c.settings);
    shared->quiet = c.quiet;
    shared->window_focused = c.focused;
    playback = c.playback;
    voice_starts = c.voice_starts;
    type({press(A), release(A), press(SPACE), release(SPACE)});
    EXPECT_EQ(summary(), c.expected) << c.name;
    EXPECT_EQ(play_summary(), c.played) << c.name;
  }
}

TEST_F(Dispatcher, ADeclinedKeyIsEmittedWithItsNameAndKind) {
  set_settings({{"enabled", false}});
  type({press(ENTER, true)});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "keystroke");
  EXPECT_EQ(events[0].text, R"({"kind":"large","code":"NumpadEnter","up":false,"outcome":"declined"})");
  EXPECT_TRUE(plays.empty());
}

// One dispatcher serves both halves, so the quiet flag must be looked at for each key and not just
// when the dispatcher is built.
TEST_F(Dispatcher, SilentWhileQuietAndSoundingOnceQuietEnds) {
  KeystrokeDispatcher d = dispatcher();
  shared->quiet = true;
  dispatch_key(d, press(A));
  dispatch_key(d, release(A));
  EXPECT_EQ(summary(), (Lines{"KeyA down declined", "KeyA up declined"}));
  EXPECT_TRUE(plays.empty());
  EXPECT_TRUE(shared->settings.current.enabled);  // quiet is not a pause
  shared->quiet = false;
  dispatch_key(d, press(A));
  dispatch_key(d, release(A));
  EXPECT_EQ(summary(), (Lines{"KeyA down declined", "KeyA up declined", "KeyA down played", "KeyA up played"}));
  EXPECT_EQ(plays.size(), 2u);
}

// Tracking of held keys goes on whatever the rules say about sound. The declined press is still
// entered as held, so the press after sounds return is a repeat and emits nothing; the release
// under focus removes the key without an event, and the last release finds nothing to release. One
// event is left out of four messages.
TEST_F(Dispatcher, HeldKeysOutlastAPauseAndAFocusChange) {
  KeystrokeDispatcher d = dispatcher();
  set_settings({{"enabled", false}});
  dispatch_key(d, press(A));  // held, though silent
  set_settings({{"enabled", true}});
  dispatch_key(d, press(A));  // still a repeat
  shared->window_focused = true;
  dispatch_key(d, release(A));  // released, silently
  shared->window_focused = false;
  dispatch_key(d, release(A));  // nothing left to release
  EXPECT_EQ(summary(), (Lines{"KeyA down declined"}));
  EXPECT_TRUE(plays.empty());
}

TEST_F(Dispatcher, WithoutAnEngineThereIsNoPlayback) {
  EXPECT_FALSE(shared->audio);
  // An empty play is what gives the no_output outcomes in the tests without playback.
  EXPECT_FALSE(make_keystroke_dispatcher(shared, {}).play);
}

TEST_F(Dispatcher, PlaysTheSelectedSoundWithTheCurrentSettings) {
  // 70.5 has an exact binary form, so the volume can be compared for equality after its trip
  // through JSON.
  set_settings({{"sound", "thock"}, {"volume", 70.5}, {"variation", false}});
  type({press(SPACE), release(SPACE)});
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[0].sound, "thock");
  EXPECT_EQ(plays[0].kind, "space");
  EXPECT_FALSE(plays[0].up);
  EXPECT_EQ(plays[0].volume, 70.5);
  EXPECT_FALSE(plays[0].variation);
  EXPECT_TRUE(plays[1].up);
}

// With the lock poisoned the settings cannot be read, so no rule can be applied: the key gives
// neither a voice nor an event, not even a declined one.
TEST_F(Dispatcher, APoisonedSettingsLockSkipsTheKey) {
  shared->settings.lock.poisoned = true;
  type({press(A), release(A)});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(plays.empty());
}

TEST_F(Dispatcher, AnEmitterThatThrowsCostsNothingButItsEvent) {
  KeyChannel channel = make_key_channel();
  KeystrokeDispatcher d = dispatcher();
  int attempts = 0;
  // Replaced before the dispatcher moves into its thread. The counter is captured by reference and
  // read only after the join.
  d.events = [&](std::string_view, const std::string&) {
    ++attempts;
    throw std::runtime_error("no page to deliver to");
  };
  std::thread thread(run_keystroke_dispatcher, std::move(d), std::move(channel.receiver));
  for (const KeyMessage& key : {press(A), release(A), press(SPACE), release(SPACE)})
    send_key(channel.sender, pack_key_message(key));
  channel.sender = {};
  thread.join();
  // Four attempts and four voices for four keys show that a throw ends only its own event. An
  // exception that left the thread's function would end the whole process.
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(plays.size(), 4u);
}

}  // namespace
