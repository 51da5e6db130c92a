/*
 * Checks that one claim on a key owns the instance and that later launches hand their arguments
 * and folder to the owner's callback. The other claims come from this process or from the helper
 * program run with the same key. The guard in a claim keeps the key taken; once it is gone, the
 * next launch finds no owner. The helper's exit code tells the two cases apart: 0 after handing
 * over, 3 when nothing was running.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/windows/windows_test_support.h"
#include "shell/windows/single_instance_windows.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// A key of this test process only, so that runs never meet each other.
std::string unique_key(const char* name) {
  return std::string("com.plinkmoor.test.") + name + "." + std::to_string(GetCurrentProcessId());
}

struct Handover {
  int calls = 0;
  std::vector<std::string> arguments;
  std::string folder;
};

// Widens the key character by character, which is enough because the keys here are plain ASCII.
std::wstring second_launch(const std::string& key, const std::wstring& extra) {
  return L"\"" + test_helper_path().wstring() + L"\" second-instance " + std::wstring(key.begin(), key.end()) + extra;
}

}  // namespace

TEST(SingleInstance, TheFirstClaimOwnsTheInstance) {
  const auto claim = claim_single_instance(unique_key("first"), [](auto, auto) {});
  ASSERT_TRUE(claim) << claim.error;
  EXPECT_TRUE(claim->guard);
  EXPECT_FALSE(claim->handed_over);
}

TEST(SingleInstance, ASecondLaunchHandsOverItsArgumentsAndFolderAndExitsZero) {
  const std::string key = unique_key("second");
  // Declared before the claim, whose callback refers to it, so that it is destroyed after the
  // claim.
  Handover seen;
  const auto claim = claim_single_instance(key, [&](std::vector<std::string> arguments, std::string folder) {
    ++seen.calls;
    seen.arguments = std::move(arguments);
    seen.folder = std::move(folder);
  });
  ASSERT_TRUE(claim && claim->guard) << claim.error;

  TempFolder folder;
  const auto exit_code = run_and_pump(second_launch(key, L" --from \"a b\""), folder.path, 30s);
  ASSERT_TRUE(exit_code.has_value()) << "the second launch did not end";
  EXPECT_EQ(*exit_code, 0u);
  ASSERT_EQ(seen.calls, 1);
  // The program's own path is not handed over, and the quoted "a b" arrives as one argument
  // without its quotes.
  EXPECT_EQ(seen.arguments, (std::vector<std::string>{"second-instance", key, "--from", "a b"}));
  EXPECT_TRUE(std::filesystem::equivalent(seen.folder, folder.path)) << seen.folder;
}

TEST(SingleInstance, TheInstanceIsFreeAgainOnceItsGuardIsGone) {
  const std::string key = unique_key("again");
  {
    // Both claims end with this block, so the helper below starts with the key free.
    const auto first = claim_single_instance(key, [](auto, auto) {});
    ASSERT_TRUE(first && first->guard);
    const auto second = claim_single_instance(key, [](auto, auto) {});
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->handed_over);
    EXPECT_FALSE(second->guard);
  }
  const auto exit_code = run_and_pump(second_launch(key, L""), std::filesystem::current_path(), 30s);
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, 3u);  // it found no running instance: it would be the program
}
