/*
 * Chooses the data folder, with an environment override ahead of the config root.
 */
#include "settings/data_folder.h"

#include <string>

#include "platform/files.h"
#include "vocabulary/config.h"

Result<std::filesystem::path> decide_data_folder() {
  if (auto test_data = environment_path("PLINKMOOR_TEST_DATA")) return Result<std::filesystem::path>::ok(*test_data);
  // With the override set, a missing config root cannot cause a failure.
  auto root = user_config_root();
  if (!root) return Result<std::filesystem::path>::fail("could not find the user's data folder: " + root.error);
  return Result<std::filesystem::path>::ok(*root / std::string(config::identifier));
}
