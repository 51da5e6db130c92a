#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Status create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return success();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Status::fail(os_error_text(error.value()));
  return success();
}

Status write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Status::fail(os_error_text(errno));
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return Status::fail(os_error_text(code));
    }
    if (n == 0) {
      ::close(fd);
      return Status::fail("failed to write whole buffer");
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return Status::fail(os_error_text(errno));
  return success();
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
  using Read = Result<std::string>;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Read::fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    return Read::fail(os_error_text(code));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Read::fail("not a regular file");
  }
  // The size on record is only a hint (files under /proc report none), so the
  // limit holds on what is actually read.
  std::string text(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (text.size() > limit) break;
      text.resize(std::min(text.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      return Read::fail(os_error_text(code));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (filled > limit) return Read::fail("larger than " + std::to_string(limit) + " bytes");
  text.resize(filled);
  return Read::ok(std::move(text));
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Status::fail(os_error_text(errno));
  return success();
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

Result<std::filesystem::path> user_config_root() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative value.
  if (xdg != nullptr && xdg[0] == '/') return Result<std::filesystem::path>::ok(xdg);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0')
    return Result<std::filesystem::path>::fail("the home folder is not known (HOME is not set)");
  return Result<std::filesystem::path>::ok(std::filesystem::path(home) / ".config");
}
