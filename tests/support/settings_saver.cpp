// Saves settings in a loop until killed; the crash-safety test kills it at
// random moments and checks the file is always a complete record.
#include <cstdio>

#include "settings/settings.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  SettingsStore store;
  store.path = argv[1];
  for (unsigned i = 0;; ++i) {
    nlohmann::json patch = {
        {"volume", (i % 1000) / 10.0}, {"sound", SOUND_IDS[i % SOUND_IDS.size()]}, {"enabled", i % 2 == 0}};
    if (!update_settings(store, patch, {})) return 1;
    if (i == 0) std::fputs("saving\n", stdout), std::fflush(stdout);
  }
}
