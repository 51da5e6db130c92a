/*
 * Reads and sets the texts shown to the user, which several threads may touch. Each getter returns
 * a copy made under the text's lock. The hook's error and notice share one lock but are read
 * separately, so two calls may straddle a change.
 */
#include "state/shared.h"

std::string read_hook_error(Shared& shared) {
  std::lock_guard lock(shared.hook_error_lock);
  return shared.hook_error;
}

void set_hook_error(Shared& shared, std::string_view text) {
  std::lock_guard lock(shared.hook_error_lock);
  shared.hook_error = std::string(text);
}

std::string read_hook_notice(Shared& shared) {
  std::lock_guard lock(shared.hook_error_lock);
  return shared.hook_notice;
}

void set_hook_notice(Shared& shared, std::string_view text) {
  std::lock_guard lock(shared.hook_error_lock);
  shared.hook_notice = std::string(text);
}

std::string read_settings_notice(Shared& shared) {
  std::lock_guard lock(shared.settings_notice_lock);
  return shared.settings_notice;
}

void set_settings_notice(Shared& shared, std::string_view text) {
  std::lock_guard lock(shared.settings_notice_lock);
  shared.settings_notice = std::string(text);
}
