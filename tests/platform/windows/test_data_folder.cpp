/*
 * Checks that decide_data_folder picks the roaming application data folder when
 * PLINKMOOR_TEST_DATA is given as null, and the working directory when it is empty.
 */
#include <gtest/gtest.h>

#include "startup.h"
#include "support/environment.h"

TEST(DataFolderWindows, IsTheRoamingAppDataFolderOfTheIdentifier) {
  ScopedEnvironment no_test_data("PLINKMOOR_TEST_DATA", nullptr);
  const auto folder = decide_data_folder();
  ASSERT_TRUE(folder) << folder.error;
  EXPECT_EQ(folder->filename().string(), "com.plinkmoor.desktop");
  EXPECT_EQ(folder->parent_path().filename().string(), "Roaming");
  EXPECT_EQ(folder->parent_path().parent_path().filename().string(), "AppData");
}

TEST(DataFolderWindows, EmptyTestDataMeansTheWorkingDirectory) {
  ScopedEnvironment empty("PLINKMOOR_TEST_DATA", "");
  const auto folder = decide_data_folder();
  ASSERT_TRUE(folder) << folder.error;
  // An empty path joined with a name gives the bare name, whereas "." would give ".\settings.json"
  // and compare unequal.
  EXPECT_EQ(*folder / "settings.json", std::filesystem::path("settings.json"));
}
