#pragma once
// Which user a process runs as, by its security identifier (SID): what the
// local channel compares to keep other users out.

#include <windows.h>

#include <string>
#include <vector>

#include "vocabulary/result.h"

// A SID in a buffer of its own (a TOKEN_USER as GetTokenInformation fills it).
struct UserSid {
  std::vector<unsigned char> token_user;
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid; }
};

// The user this process runs as.
Result<UserSid> current_user_sid();

// The user process `process_id` runs as.
Result<UserSid> process_user_sid(DWORD process_id);

// "S-1-5-21-...".
Result<std::string> sid_text(PSID sid);
