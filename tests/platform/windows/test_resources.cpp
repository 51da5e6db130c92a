// The resources of the built plinkmoor.exe and plinkmoor-window.exe: icon,
// version and manifest.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/windows/windows_test_support.h"

namespace {

// The program of that name beside the resident.
std::filesystem::path program_path(const std::string& name) {
  // PLINKMOOR_EXE_FROM_TESTS leads from the helper's folder to the resident; its file name is
  // dropped and the wanted one put in its place.
  return (test_helper_path().parent_path() / PLINKMOOR_EXE_FROM_TESTS).parent_path() / (name + ".exe");
}

// Opens a program for its resources alone: mapped as data, none of its code runs. The module is
// null if that fails, so a test checks it before asking for a resource.
struct ProgramImage {
  explicit ProgramImage(const std::filesystem::path& path)
      : module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  HMODULE module;
  ~ProgramImage() {
    if (module) FreeLibrary(module);
  }

  // Returns a copy of the bytes, which stays valid after the module is freed. A resource that does
  // not exist gives an empty string.
  std::string resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const char*>(LockResource(loaded));
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
  }
};

#pragma pack(push, 2)
// The entry as stored in a group icon resource: 4 single bytes, two words, a double word and a
// word make 14 bytes. Without the packing of 2 the compiler would pad it to 16, and each entry
// after the first would be read from the wrong place.
struct IconDirectoryEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The block name 040904B0 stands for US English in Unicode. The length counts the closing null, so
// "1.0.0" is reported as 6 and 5 characters are kept. The value lies inside info, so it is copied
// out.
std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) return {};
  return std::wstring(value, length - 1);
}

class ProgramResources : public ::testing::TestWithParam<std::string> {
 protected:
  std::filesystem::path path = program_path(GetParam());
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramResources, ::testing::Values("plinkmoor", "plinkmoor-window"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // plinkmoor-window becomes plinkmoor_window.
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_P(ProgramResources, TheIconGroupHoldsTheSmallAndLargeSizes) {
  ProgramImage image(path);
  ASSERT_NE(image.module, nullptr) << path;
  const std::string group = image.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  // The group starts with three words, 6 bytes in all; the third, at offset 4, is the number of
  // images.
  ASSERT_GE(group.size(), 6u);
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  // Two images, for example, make 6 + 2 * 14 = 34 bytes.
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconDirectoryEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const IconDirectoryEntry*>(group.data() + 6 + i * sizeof(IconDirectoryEntry));
    // A byte cannot hold 256, so the format writes that width as 0.
    sizes.push_back(entry->width == 0 ? 256 : entry->width);
    // The entry only describes the image; its pixels are a separate RT_ICON resource under this
    // id.
    EXPECT_FALSE(image.resource(RT_ICON, MAKEINTRESOURCEW(entry->id)).empty());
  }
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 16), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 32), sizes.end());
  // The shell's own loader finds it too.
  HICON icon = static_cast<HICON>(LoadImageW(image.module, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  if (icon) DestroyIcon(icon);
}

TEST_P(ProgramResources, TheManifestAsksForPerMonitorDpiAndCommonControls) {
  ProgramImage image(path);
  ASSERT_NE(image.module, nullptr);
  // Type 24 is RT_MANIFEST, and id 1 is where Windows looks for a program's own manifest.
  const std::string manifest = image.resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"),
            std::string::npos);
  EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

TEST_P(ProgramResources, TheVersionIsTheProductVersion) {
  const std::wstring file = path.wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));
  // Will point into info, so info has to stay alive and unchanged while it is read.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));  // 1.0
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(version_string(info, L"ProductName"), L"Plinkmoor");
  EXPECT_EQ(version_string(info, L"ProductVersion"), L"1.0.0");
  EXPECT_EQ(version_string(info, L"OriginalFilename"), path.filename().wstring());
}
