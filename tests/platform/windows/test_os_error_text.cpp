/*
 * Compares the text for a Win32 error code with what FormatMessageA itself says, so no system
 * message is written out here. The expected form is that message, trimmed at its end, then the
 * code in decimal. The last test causes a real file failure and expects its error to be the same
 * text.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/files.h"

namespace {

// Gives an empty string when the system has no message for the code, since the length is then 0.
std::string system_message(DWORD code) {
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

TEST(OsErrorText, IsTheSystemMessageWithoutItsLineBreakThenTheCode) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS, ERROR_SHARING_VIOLATION}) {
    SCOPED_TRACE(code);
    const std::string message = system_message(code);
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(os_error_text(static_cast<int>(code)), message + " (os error " + std::to_string(code) + ")");
  }
}

TEST(OsErrorText, AnUnknownCodeStillNamesTheCode) {
  // 0x1FFFFFF is 33554431 in decimal.
  EXPECT_EQ(os_error_text(0x1FFFFFF), "Unknown error (os error 33554431)");
}

TEST(OsErrorText, FileFailuresCarryTheWin32Code) {
  const auto missing = std::filesystem::temp_directory_path() / "plinkmoor-no-such-folder" / "x" / "settings.json";
  const auto written = write_new_file(missing, "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error, os_error_text(ERROR_PATH_NOT_FOUND));
}
