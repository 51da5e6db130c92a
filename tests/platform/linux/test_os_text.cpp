/*
 * Checks that os_error_text gives the system's message for an errno value, followed by the number.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files.h"

TEST(OsErrorText, ReadsAsTheSystemMessageWithTheCode) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
  EXPECT_EQ(os_error_text(ENOTDIR), "Not a directory (os error 20)");
}
