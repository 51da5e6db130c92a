// The second process of the Windows tests.
//   second-instance KEY [ARGS...]  claims the instance KEY; exits 0 when it handed over
//                                  to a running one, 3 when it found none, 4 on failure
//   url-handler FILE URL           writes URL to FILE (a registered URL handler)

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/wide.h"
#include "shell/windows/single_instance_windows.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == L"second-instance") {
    const auto claim = claim_single_instance(narrow(args[1]), [](auto, auto) {});
    if (!claim) return 4;
    return claim->handed_over ? 0 : 3;
  }
  if (args.size() == 3 && args[0] == L"url-handler") {
    std::ofstream out(std::filesystem::path(args[1]), std::ios::binary);
    out << narrow(args[2]);
    return out ? 0 : 5;
  }
  return 2;
}
