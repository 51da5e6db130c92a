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
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const Status failed = Status::fail(n < 0 ? os_error_text(errno) : "failed to write whole buffer");
      ::close(fd);
      ::unlink(path.c_str());  // a partial file is no use to anyone
      return failed;
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    const int code = errno;
    ::unlink(path.c_str());
    return Status::fail(os_error_text(code));
  }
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

Result<FoundFile> find_file(const std::filesystem::path& path) {
  using Found = Result<FoundFile>;
  std::filesystem::path at = path;
  // The kernel's own limit on links in a row.
  for (int links = 0; links <= 40; ++links) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) {
      // A path through a plain file (ENOTDIR) has nothing at it either.
      if (errno == ENOENT || errno == ENOTDIR) return Found::ok({FileKind::missing, at});
      return Found::fail(os_error_text(errno));
    }
    if (!S_ISLNK(info.st_mode)) return Found::ok({S_ISREG(info.st_mode) ? FileKind::regular : FileKind::other, at});
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(at, error);
    if (error) return Found::fail(os_error_text(error.value()));
    // A relative link counts from its own folder.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return Found::fail(os_error_text(ELOOP));
}

Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return Status::fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = errno;
    ::close(in);
    return Status::fail(S_ISREG(info.st_mode) ? os_error_text(code) : "not a regular file");
  }
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
    const int code = errno;
    ::close(in);
    return Status::fail(os_error_text(code));
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    const int code = errno;
    ::close(in);
    return Status::fail(os_error_text(code));
  }
  char buffer[1 << 16];
  int code = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) code = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && code == 0;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) code = w < 0 ? errno : EIO;
      if (w > 0) done += w;
    }
    if (code != 0) break;
  }
  ::close(in);
  if (::close(out) != 0 && code == 0 && errno != EINTR) code = errno;
  if (code == 0) return success();
  ::unlink(to.c_str());
  return Status::fail(os_error_text(code));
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
