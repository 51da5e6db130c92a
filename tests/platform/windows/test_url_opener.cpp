#include <gtest/gtest.h>

#include <windows.h>

#include "platform/files.h"
#include "platform/windows/windows_test_support.h"
#include "shell/windows/url_opener_windows.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// Registers the test helper as the handler of a URL scheme of this test,
// the way a browser registers itself for https. Per user on Windows; Wine 8
// does not merge the user's classes into HKEY_CLASSES_ROOT, so there it goes
// to the machine's (which Wine lets anyone write).
struct SchemeHandler {
  HKEY root = running_on_wine() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  std::wstring key;
  std::filesystem::path record;

  SchemeHandler(const std::wstring& scheme, const std::filesystem::path& record_file)
      : key(L"Software\\Classes\\" + scheme), record(record_file) {
    const std::wstring command =
        L"\"" + test_helper_path().wstring() + L"\" url-handler \"" + record.wstring() + L"\" \"%1\"";
    set(key, nullptr, L"URL:Plinkmoor test");
    set(key, L"URL Protocol", L"");
    set(key + L"\\shell\\open\\command", nullptr, command);
  }
  ~SchemeHandler() { RegDeleteTreeW(root, key.c_str()); }

  void set(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    RegSetKeyValueW(root, path.c_str(), name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
};

}  // namespace

TEST(UrlOpener, HandsTheAddressToItsRegisteredHandler) {
  TempFolder folder;
  const auto record = folder.path / "opened.txt";
  SchemeHandler handler(L"plinkmoor-test", record);
  const auto opened = open_url("plinkmoor-test://page/?from=plinkmoor");
  ASSERT_TRUE(opened) << opened.error;
  ASSERT_TRUE(pump_messages_until([&] { return !read_text(record).empty(); }, 20s));
  EXPECT_EQ(read_text(record), "plinkmoor-test://page/?from=plinkmoor");
}

TEST(UrlOpener, AnAddressNothingHandlesFailsWithTheSystemText) {
  const auto opened = open_url("plinkmoor-unhandled-scheme://nowhere");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error.find(" (os error "), std::string::npos) << opened.error;
}
