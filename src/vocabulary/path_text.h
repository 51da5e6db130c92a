#pragma once
// Paths as the UTF-8 text that JSON carries, and back, the same on every OS
// (a Windows path is UTF-16 underneath; the narrow form there is the ANSI
// code page, which cannot hold every name).

#include <filesystem>
#include <string>
#include <string_view>

inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path text_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
