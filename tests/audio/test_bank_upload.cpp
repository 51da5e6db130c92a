/*
 * Drives set_bank with hand-built uploads, each a JSON layout in a header plus a body of raw float
 * samples, and checks the answer and the bank it leaves in the engine's table. A table of cases
 * fixes which error wins when several apply and that a refused upload changes nothing. The
 * remaining tests look at what a successful upload stores: rate, up pitch, grouping of parts,
 * clamping and byte order. The last ones replace a bank under a playing voice and fill the bank
 * table directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/bank_upload.h"
#include "audio/engine.h"
#include "bank_fixture.h"

namespace {

// A layout that is accepted with an empty body, so a case built on it fails only through what the
// case changes.
const std::string CREAM_EMPTY = R"({"sound":"cream","rate":44100,"parts":[]})";

// One row of the table: an upload and the exact error text it must answer.
struct Case {
  const char* name;
  Upload upload;
  const char* expected;  // "" for success
};

// The parts text is spliced in as raw JSON, so a case can pass malformed parts as easily as good
// ones. Sound, rate and pitch are valid, which leaves the parts and the body as the only possible
// cause of an error.
std::string with_parts(const std::string& parts) {
  return R"({"sound":"cream","rate":44100,"upPitch":1,"parts":)" + parts + "}";
}

// Rows with two faults fix the order of the checks: sound before rate, rate before the parts list,
// the parts list before the body's length. Parts are then walked in turn, each checked for form
// and against the samples left, so whichever fault comes first in the layout is answered. Samples
// left over are noticed only after the last part.
std::vector<Case> cases() {
  // Two samples are 8 bytes of body. In the overflow row the first part moves the offset to 1 and
  // the second asks for 18446744073709551615 more; a 64-bit sum would wrap to 0 and seem to fit,
  // yet the row expects the body to be too short.
  const std::vector<float> two = {0.25f, -0.25f};
  const std::vector<float> four = {0.1f, 0.2f, 0.3f, 0.4f};
  Upload json_args = upload(CREAM_EMPTY);
  json_args.raw = false;
  Upload no_header;
  // This body is also not a whole number of samples, so the row shows that the missing list is
  // answered first.
  Upload six_bytes_no_parts = upload(R"({"sound":"cream","rate":44100})");
  six_bytes_no_parts.body = {1, 2, 3, 4, 5, 6};
  // The layout wants one sample, 4 bytes, and the body has 6: one sample and half of another. The
  // answer is about the broken sample, not about a body longer than its layout.
  Upload six_bytes = upload(with_parts(R"([[false,"key",1]])"));
  six_bytes.body = {0, 0, 0, 0, 5, 6};
  return {
      // Arguments instead of a body, and the header's presence and bytes.
      {"json arguments", json_args, "Expected raw audio data."},
      {"no header", no_header, "Missing bank layout."},
      {"non-ASCII byte",
       upload(R"({"sound":"cream","rate":44100,"parts":[],"note":"caf)"
              "\xc3\xa9"
              R"("})"),
       "Missing bank layout."},
      {"DEL byte", upload(CREAM_EMPTY + "\x7f"), "Missing bank layout."},
      {"line feed", upload("{\"sound\":\"cream\",\n\"rate\":44100,\"parts\":[]}"), "Missing bank layout."},
      {"tab accepted", upload("{\"sound\":\"cream\",\t\"rate\":44100,\"parts\":[]}\t"), ""},
      // The layout's sound.
      {"null", upload("null"), "Unknown sound."},
      {"array", upload("[]"), "Unknown sound."},
      {"empty object", upload("{}"), "Unknown sound."},
      {"letter case", upload(R"({"sound":"Cream","rate":44100,"parts":[]})"), "Unknown sound."},
      {"sound not a string", upload(R"({"sound":1,"rate":44100,"parts":[]})"), "Unknown sound."},
      {"unknown sound before bad rate", upload(R"({"sound":"nope","rate":"x"})"), "Unknown sound."},
      // The rate.
      {"rate missing", upload(R"({"sound":"cream","parts":[]})"), "Invalid sample rate."},
      {"rate as text", upload(R"({"sound":"cream","rate":"44100","parts":[]})"), "Invalid sample rate."},
      {"rate lowest", upload(R"({"sound":"cream","rate":8000,"parts":[]})"), ""},
      {"rate highest", upload(R"({"sound":"cream","rate":192000,"parts":[]})"), ""},
      {"rate highest as fraction", upload(R"({"sound":"cream","rate":192000.0,"parts":[]})"), ""},
      {"rate just below", upload(R"({"sound":"cream","rate":7999.999,"parts":[]})"), "Invalid sample rate."},
      {"rate just above", upload(R"({"sound":"cream","rate":192000.001,"parts":[]})"), "Invalid sample rate."},
      {"rate negative", upload(R"({"sound":"cream","rate":-44100,"parts":[]})"), "Invalid sample rate."},
      {"bad rate before missing parts", upload(R"({"sound":"cream","rate":1})"), "Invalid sample rate."},
      // The parts list, examined before the body.
      {"no parts, 6-byte body", six_bytes_no_parts, "Missing sound parts."},
      {"parts an object", upload(R"({"sound":"cream","rate":44100,"parts":{}})"), "Missing sound parts."},
      {"6-byte body", six_bytes, "Audio data is not whole samples."},
      {"empty parts, empty body", upload(with_parts("[]")), ""},
      {"empty parts, 4-byte body", upload(with_parts("[]"), {0.5f}), "Audio data is longer than its layout."},
      // Each part.
      {"part too short", upload(with_parts(R"([[true,"key"]])"), four), "Invalid part."},
      {"up not boolean", upload(with_parts(R"([[1,"key",4]])"), four), "Invalid part."},
      {"kind not text", upload(with_parts(R"([[true,7,4]])"), four), "Invalid part."},
      {"count with fraction", upload(with_parts(R"([[true,"key",4.0]])"), four), "Invalid part."},
      {"count with exponent", upload(with_parts(R"([[true,"key",4e0]])"), four), "Invalid part."},
      {"count negative", upload(with_parts(R"([[true,"key",-4]])"), four), "Invalid part."},
      {"count past 64 bits", upload(with_parts(R"([[true,"key",18446744073709551616]])"), four), "Invalid part."},
      {"count as text", upload(with_parts(R"([[true,"key","4"]])"), four), "Invalid part."},
      {"part an object", upload(with_parts(R"([{"up":true}])"), four), "Invalid part."},
      {"extra elements ignored", upload(with_parts(R"([[true,"key",4,9]])"), four), ""},
      {"zero count", upload(with_parts(R"([[true,"key",0],[false,"key",4]])"), four), ""},
      // The layout against the body.
      {"overrun", upload(with_parts(R"([[false,"key",1],[false,"key",2]])"), two),
       "Audio data is shorter than its layout."},
      {"overrun before a bad part", upload(with_parts(R"([[false,"key",3],[1]])"), two),
       "Audio data is shorter than its layout."},
      {"bad part before an overrun", upload(with_parts(R"([[false,"key",1],[1],[false,"key",9]])"), two),
       "Invalid part."},
      {"count overflows the offset", upload(with_parts(R"([[false,"key",1],[false,"key",18446744073709551615]])"), two),
       "Audio data is shorter than its layout."},
      {"underrun", upload(with_parts(R"([[false,"key",1]])"), two), "Audio data is longer than its layout."},
  };
}

// Takes its rows from cases() through the instantiation below.
class SetBankCases : public ::testing::TestWithParam<Case> {};

// Installs a bank first, so that each row can tell a replaced bank from an untouched one by
// comparing pointers.
TEST_P(SetBankCases, AnswersTheFirstFailingCheck) {
  const auto engine = test_engine();
  ASSERT_TRUE(install(*engine, "cream", 22050, {{false, "key", {0.5f}}}));
  // Holding this reference keeps the first bank alive, so a new bank cannot be allocated at the
  // same address and pass for the old one.
  const auto before = find_bank(engine->banks, *sound_index("cream"));

  const Case& c = GetParam();
  const Status status = set_bank(engine.get(), c.upload.request());
  if (*c.expected == '\0') {
    EXPECT_TRUE(status) << status.error;
    EXPECT_NE(find_bank(engine->banks, *sound_index("cream")), before);
  } else {
    EXPECT_EQ(status.error, c.expected);
    // A failed upload leaves the earlier bank exactly in place.
    EXPECT_EQ(find_bank(engine->banks, *sound_index("cream")), before);
  }
  // One bank either way: a success replaces the entry for "cream" and a failure leaves it.
  EXPECT_EQ(loaded_count(engine->banks), 1u);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// "6-byte body" becomes "6_byte_body". Two rows whose names differ only in punctuation would
// collide.
INSTANTIATE_TEST_SUITE_P(Table, SetBankCases, ::testing::ValuesIn(cases()), [](const auto& info) {
  std::string name;
  // The cast matters because std::isalnum is undefined for negative values, which a plain char can
  // hold.
  for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// The null engine is answered before the upload is looked at: a good layout, a syntax error and an
// upload without a header all get the same text.
TEST(SetBank, WithoutAnEngineEveryUploadIsUnavailable) {
  for (const Upload& u : {upload(CREAM_EMPTY), upload("not json"), Upload{}}) {
    EXPECT_EQ(set_bank(nullptr, u.request()).error, "Native audio is unavailable.");
  }
}

// The JSON library's message is passed on unchanged, so a change in its wording breaks this test.
TEST(SetBank, SyntaxErrorsAnswerTheReadersOwnDescription) {
  const auto engine = test_engine();
  // A header that is present but empty reaches the parser, unlike a missing one, which answers
  // "Missing bank layout."
  EXPECT_EQ(set_bank(engine.get(), upload("").request()).error,
            "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
            "unexpected end of input; expected '[', '{', or a literal");
  // Trailing text after a whole value is a syntax error too, not an unknown sound.
  const auto trailing = set_bank(engine.get(), upload(CREAM_EMPTY + " x").request());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the column and the rest of the message open.
  EXPECT_EQ(trailing.error.rfind("[json.exception.parse_error.101] parse error at line 1, column ", 0), 0u)
      << trailing.error;
  // Trailing spaces are still allowed, and this is the only upload of the three that installs a
  // bank.
  EXPECT_TRUE(set_bank(engine.get(), upload(CREAM_EMPTY + "  ").request()));
  EXPECT_EQ(loaded_count(engine->banks), 1u);
}

TEST(SetBank, StoresRateAndUpPitch) {
  struct PitchCase {
    const char* up_pitch;  // JSON text, or nullptr for no key
    float stored;
  };
  for (const auto& c : std::vector<PitchCase>{{"1.2", 1.2f},
                                              {"1.999", 1.999f},
                                              {"0.501", 0.501f},
                                              {"2", 1.0f},
                                              {"0.5", 1.0f},
                                              {"0", 1.0f},
                                              {"-1", 1.0f},
                                              {"\"1.2\"", 1.0f},
                                              {"true", 1.0f},
                                              {nullptr, 1.0f}}) {
    // A fresh engine for each case, so the bank found below cannot be left over from the case
    // before.
    const auto engine = test_engine();
    // The keys come in another order than in the other layouts, and an unknown key is added
    // further down; neither may matter. The object stays open here so that upPitch can be left
    // out.
    std::string header = R"({"parts":[],"rate":44100.5,"sound":"mx-red")";
    if (c.up_pitch) header += std::string(",\"upPitch\":") + c.up_pitch;
    header += ",\"other\":[1,2]}";
    ASSERT_TRUE(set_bank(engine.get(), upload(header).request())) << header;
    const auto bank = find_bank(engine->banks, *sound_index("mx-red"));
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->up_pitch, c.stored) << header;
    EXPECT_EQ(bank->rate, 44100.5f);
  }
}

std::vector<float> samples_of(const SampleBlockRef& block) { return block->samples; }

// The body is cut in layout order whatever pair a part belongs to. The counts 2, 1, 1, 0, 1, 2, 1
// add up to the 8 samples, so the "large" part, after five samples, gets 0.6 and 0.7.
TEST(SetBank, GroupsVariantsByPairInLayoutOrder) {
  const auto engine = test_engine();
  const std::string layout =
      with_parts(R"([[false,"key",2],[true,"space",1],[false,"Space",1],[false,"enter",0],[false,"",1],)"
                 R"([true,"large",2],[false,"key",1]])");
  ASSERT_TRUE(set_bank(engine.get(), upload(layout, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}).request()));
  const auto bank = find_bank(engine->banks, *sound_index("cream"));
  ASSERT_TRUE(bank);

  // "Space", "enter" and the empty text are the key kind; non-adjacent parts of a pair join its list.
  const auto& press_keys = variants(*bank, false, KeyKind::key);
  // Parts one, three, four, five and seven of the layout, in that order.
  ASSERT_EQ(press_keys.size(), 5u);
  EXPECT_EQ(samples_of(press_keys[0]), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(samples_of(press_keys[1]), (std::vector<float>{0.4f}));
  // A part with a count of zero still takes a place in the list, as a block without samples.
  EXPECT_TRUE(press_keys[2]->samples.empty());
  EXPECT_EQ(samples_of(press_keys[3]), (std::vector<float>{0.5f}));
  EXPECT_EQ(samples_of(press_keys[4]), (std::vector<float>{0.8f}));
  ASSERT_EQ(variants(*bank, true, KeyKind::space).size(), 1u);
  EXPECT_EQ(samples_of(variants(*bank, true, KeyKind::space)[0]), (std::vector<float>{0.3f}));
  ASSERT_EQ(variants(*bank, true, KeyKind::large).size(), 1u);
  EXPECT_EQ(samples_of(variants(*bank, true, KeyKind::large)[0]), (std::vector<float>{0.6f, 0.7f}));
  // Kind names are case-sensitive: "Space" did not land here. A pair the layout never names has an
  // empty list.
  EXPECT_TRUE(variants(*bank, false, KeyKind::space).empty());
  EXPECT_TRUE(variants(*bank, false, KeyKind::large).empty());
  EXPECT_TRUE(variants(*bank, true, KeyKind::key).empty());
}

// A bank without variants counts as installed, but a play on it starts no voice and returns false.
TEST(SetBank, EmptyLayoutInstallsABankWithoutVariants) {
  const auto engine = test_engine();
  ASSERT_TRUE(set_bank(engine.get(), upload(with_parts("[]")).request()));
  const auto bank = find_bank(engine->banks, *sound_index("cream"));
  ASSERT_TRUE(bank);
  for (const auto& list : bank->parts) EXPECT_TRUE(list.empty());
  EXPECT_FALSE(play_voice(*engine, *sound_index("cream"), KeyKind::key, false, 100, false));
}

// Infinities clamp to the limit of their sign, values already in range stay exact, and none of the
// eight samples makes the upload fail.
TEST(SetBank, ClampsSamplesIntoRange) {
  const auto engine = test_engine();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(set_bank(
      engine.get(),
      upload(with_parts(R"([[false,"key",8]])"), {1.5f, -3.0f, inf, -inf, nan, 1.0f, -1.0f, 0.25f}).request()));
  const auto bank = find_bank(engine->banks, *sound_index("cream"));
  // A NaN would poison every frame it is mixed into; it is stored as silence.
  EXPECT_EQ(samples_of(variants(*bank, false, KeyKind::key)[0]),
            (std::vector<float>{1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.25f}));
}

TEST(SetBank, ReadsSamplesAsLittleEndian) {
  const auto engine = test_engine();
  Upload u = upload(with_parts(R"([[false,"key",1]])"));
  // The lowest byte comes first: the four bytes form 0x3e800000, the bit pattern of 0.25. Read the
  // other way round they would give a different number.
  u.body = {0x00, 0x00, 0x80, 0x3e};  // 0.25f
  ASSERT_TRUE(set_bank(engine.get(), u.request()));
  EXPECT_EQ(find_bank(engine->banks, *sound_index("cream"))->parts[0][0]->samples, std::vector<float>{0.25f});
}

// The engine runs at the first bank's rate, so that bank plays one sample per frame and the mixed
// output can be compared exactly.
TEST(SetBank, ReplacementKeepsOneEntryAndPlayingVoicesFinishUnchanged) {
  const auto engine = test_engine(44100);
  ASSERT_TRUE(install(*engine, "cream", 44100, {{false, "key", {0.5f, 0.5f, 0.5f, 0.5f}}}));
  ASSERT_TRUE(play_voice(*engine, *sound_index("cream"), KeyKind::key, false, 100, false));
  // A weak reference, because a strong one would itself keep the first bank alive and the expiry
  // check below could not pass.
  const std::weak_ptr<const SoundBank> first = find_bank(engine->banks, *sound_index("cream"));

  ASSERT_TRUE(install(*engine, "cream", 22050, {{false, "key", {-0.25f, -0.25f}}, {true, "key", {0.1f, 0.1f}}}, 1.5));
  EXPECT_TRUE(first.expired());  // the table let go of the first bank at once
  const auto second = find_bank(engine->banks, *sound_index("cream"));
  EXPECT_EQ(second->rate, 22050.0f);
  EXPECT_EQ(second->up_pitch, 1.5f);
  EXPECT_EQ(variants(*second, false, KeyKind::key).size(), 1u);
  EXPECT_EQ(variants(*second, true, KeyKind::key).size(), 1u);
  EXPECT_EQ(loaded_count(engine->banks), 1u);

  // The voice started before the swap still plays the first bank's block.
  std::vector<float> out(3);
  mix_output(*engine->voices, out, 1);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  // Three frames finish a block of four samples: they are taken at positions 0, 1 and 2, and the
  // voice ends on reaching the last sample at position 3.
  EXPECT_EQ(voice_count(*engine->voices), 0u);

  // New voices use the second bank, at its rate.
  ASSERT_TRUE(play_voice(*engine, *sound_index("cream"), KeyKind::key, false, 100, false));
  mix_output(*engine->voices, out, 1);
  // At 22050 on a 44100 output each frame advances half a sample. Positions 0 and 0.5 sound, and
  // position 1 is the last sample, where the voice ends. The third frame held 0.5 from the earlier
  // mix, so the 0.0 also shows that mixing overwrites the buffer.
  EXPECT_EQ(out, (std::vector<float>{-0.25f, -0.25f, 0.0f}));
}

// Lookup is by exact name, so a different letter case or an empty text finds no index.
TEST(BankTable, KnowsOnlyTheCatalogueNamesAndHoldsOneBankEach) {
  EXPECT_FALSE(sound_index("Cream"));
  EXPECT_FALSE(sound_index(""));
  BankTable table;
  EXPECT_EQ(loaded_count(table), 0u);
  for (std::size_t sound = 0; sound < SOUND_IDS.size(); ++sound) install_bank(table, sound, SoundBank{});
  // "spring" was already filled by the loop, so this second install replaces its bank and must not
  // raise the count.
  install_bank(table, *sound_index("spring"), SoundBank{});
  // The literal also pins the size of the catalogue: adding or removing a sound means changing
  // this number.
  EXPECT_EQ(loaded_count(table), 24u);
}

}  // namespace
