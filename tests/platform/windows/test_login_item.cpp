/*
 * Checks the login entry by writing it, reading it back and removing it again. The entry outlives
 * a single test, so the fixture removes it before and after each one. read_login_item answers in
 * two layers: the outer result tells whether reading worked, the inner optional whether an entry
 * exists, hence the double dereference.
 */
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "shell/windows/login_item_windows.h"

namespace {

// Leaves the Run key as it found it.
struct LoginItemTest : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(disable_login_item()); }
  void TearDown() override { disable_login_item(); }
};

}  // namespace

TEST_F(LoginItemTest, EnableWritesTheQuotedPathWithTheBackgroundArgumentAndDisableRemovesIt) {
  const std::filesystem::path program = L"C:\\Program Files\\Plinkmoor\\plinkmoor.exe";
  ASSERT_TRUE(enable_login_item(program));
  auto item = read_login_item();
  ASSERT_TRUE(item) << item.error;
  ASSERT_TRUE(item->has_value());
  EXPECT_EQ(**item, L"\"C:\\Program Files\\Plinkmoor\\plinkmoor.exe\" --background");

  ASSERT_TRUE(disable_login_item());
  item = read_login_item();
  ASSERT_TRUE(item) << item.error;
  EXPECT_FALSE(item->has_value());
}

TEST_F(LoginItemTest, EnablingAgainReplacesThePathAndDisablingTwiceSucceeds) {
  ASSERT_TRUE(enable_login_item(L"C:\\old\\plinkmoor.exe"));
  // The space in this path makes the quotes matter: without them the command line could be split
  // after "Plink".
  ASSERT_TRUE(enable_login_item(L"D:\\Apps\\Plink moor\\plinkmoor.exe"));
  const auto item = read_login_item();
  ASSERT_TRUE(item && item->has_value());
  EXPECT_EQ(**item, L"\"D:\\Apps\\Plink moor\\plinkmoor.exe\" --background");
  EXPECT_TRUE(disable_login_item());
  // Nothing is left to remove here, and that still counts as success; SetUp relies on it.
  EXPECT_TRUE(disable_login_item());
}

TEST_F(LoginItemTest, TheRunningProgramRegistersItself) {
  const auto program = running_executable();
  ASSERT_TRUE(program) << program.error;
  EXPECT_EQ(program->filename(), "test_windows.exe");
  ASSERT_TRUE(enable_login_item(*program));
  const auto item = read_login_item();
  ASSERT_TRUE(item && item->has_value());
  EXPECT_EQ(**item, L"\"" + program->wstring() + L"\" --background");
}
