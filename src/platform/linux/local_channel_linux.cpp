// The local channel on Linux: a Unix stream socket, "channel", beside a lock
// file, "lock", in $XDG_RUNTIME_DIR/<name> (or /tmp/<name>-<uid> without a
// runtime directory). The folder is the user's alone (0700, checked after it
// is made, never followed through a link); the lock, held for the listener's
// life, decides which process serves the name, so a socket left by a process
// that ended is simply replaced.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/files.h"
#include "platform/local_channel.h"

struct ChannelListener {
  int socket = -1;
  int lock = -1;
  ~ChannelListener() {
    if (socket >= 0) ::close(socket);
    if (lock >= 0) ::close(lock);
  }
};

struct ChannelStream {
  int socket = -1;
  ~ChannelStream() {
    if (socket >= 0) ::close(socket);
  }
};

namespace {

std::string failure(std::string_view what) { return std::string(what) + ": " + os_error_text(errno); }

// Makes `folder` for the user alone, or says why it cannot be used.
Status own_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Status::fail(failure("could not make the folder " + folder.string()));
  struct stat found {};
  if (::lstat(folder.c_str(), &found) != 0)
    return Status::fail(failure("could not read the folder " + folder.string()));
  if (!S_ISDIR(found.st_mode) || found.st_uid != ::getuid() || (found.st_mode & 077) != 0)
    return Status::fail("the folder " + folder.string() +
                        " is not this user's own (it must be a folder only its owner may enter)");
  return success();
}

// The channel's folder: in the runtime directory, or, where that cannot hold
// it (unset, missing, not a folder), in /tmp under the user's id. Every
// process of the user picks the same one.
Result<std::filesystem::path> channel_folder(std::string_view name) {
  using Outcome = Result<std::filesystem::path>;
  const auto runtime = environment_path("XDG_RUNTIME_DIR");
  if (runtime && runtime->is_absolute()) {
    struct stat found {};
    if (::stat(runtime->c_str(), &found) == 0 && S_ISDIR(found.st_mode)) {
      const auto folder = *runtime / std::string(name);
      if (const Status owned = own_folder(folder); !owned) return Outcome::fail(owned.error);
      return Outcome::ok(folder);
    }
  }
  const auto folder = std::filesystem::path("/tmp") / (std::string(name) + "-" + std::to_string(::getuid()));
  if (const Status owned = own_folder(folder); !owned) return Outcome::fail(owned.error);
  return Outcome::ok(folder);
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path))
    return Result<sockaddr_un>::fail("the channel's path is too long for a socket: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return Result<sockaddr_un>::ok(address);
}

// The user id of the process at the other end, or nothing when the OS cannot say.
std::optional<uid_t> peer_user(int socket) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

}  // namespace

Result<std::string> channel_address(std::string_view name) {
  auto folder = channel_folder(name);
  if (!folder) return Result<std::string>::fail(folder.error);
  return Result<std::string>::ok((*folder / "channel").string());
}

Result<Listening> listen_on_channel(std::string_view name) {
  using Outcome = Result<Listening>;
  auto folder = channel_folder(name);
  if (!folder) return Outcome::fail(folder.error);
  auto listener = std::make_shared<ChannelListener>();
  const auto lock_path = *folder / "lock";
  listener->lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (listener->lock < 0) return Outcome::fail(failure("could not open " + lock_path.string()));
  if (::flock(listener->lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Outcome::ok(Listening{nullptr, true});
    return Outcome::fail(failure("could not lock " + lock_path.string()));
  }
  const auto path = *folder / "channel";
  auto address = socket_address(path);
  if (!address) return Outcome::fail(address.error);
  // Whatever is at the path was left by a process that no longer holds the lock.
  ::unlink(path.c_str());
  listener->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener->socket < 0) return Outcome::fail(failure("could not make a socket"));
  if (::bind(listener->socket, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0)
    return Outcome::fail(failure("could not bind " + path.string()));
  if (::listen(listener->socket, 8) != 0) return Outcome::fail(failure("could not listen on " + path.string()));
  return Outcome::ok(Listening{std::move(listener), false});
}

Result<std::shared_ptr<ChannelStream>> accept_client(ChannelListener& listener) {
  using Outcome = Result<std::shared_ptr<ChannelStream>>;
  for (;;) {
    const int client = ::accept4(listener.socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return Outcome::fail(failure("could not accept a client"));
    }
    auto stream = std::make_shared<ChannelStream>();
    stream->socket = client;
    // Another user's process is closed unread (the folder should keep it out already).
    if (peer_user(client) != ::getuid()) continue;
    return Outcome::ok(std::move(stream));
  }
}

Result<std::shared_ptr<ChannelStream>> connect_to_channel(std::string_view name) {
  using Outcome = Result<std::shared_ptr<ChannelStream>>;
  auto folder = channel_folder(name);
  if (!folder) return Outcome::fail(folder.error);
  auto address = socket_address(*folder / "channel");
  if (!address) return Outcome::fail(address.error);
  auto stream = std::make_shared<ChannelStream>();
  stream->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (stream->socket < 0) return Outcome::fail(failure("could not make a socket"));
  int result = 0;
  do {
    result = ::connect(stream->socket, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return Outcome::fail(failure("nothing serves " + std::string(address->sun_path)));
  if (peer_user(stream->socket) != ::getuid()) return Outcome::fail("the channel is served by another user's process");
  return Outcome::ok(std::move(stream));
}

Result<std::size_t> read_from_stream(ChannelStream& stream, std::span<std::uint8_t> into,
                                     std::optional<std::chrono::milliseconds> timeout) {
  using Outcome = Result<std::size_t>;
  pollfd waiting{stream.socket, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&waiting, 1, timeout ? static_cast<int>(timeout->count()) : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Outcome::fail(failure("could not wait for the channel"));
    if (ready == 0) return Outcome::fail("the other end sent nothing in time");
    const ssize_t count = ::recv(stream.socket, into.data(), into.size(), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Outcome::fail(failure("could not read from the channel"));
    return Outcome::ok(static_cast<std::size_t>(count));
  }
}

Status write_to_stream(ChannelStream& stream, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  while (!bytes.empty()) {
    pollfd waiting{stream.socket, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Status::fail(failure("could not wait for the channel"));
    if (ready == 0) return Status::fail("the other end took nothing in time");
    const ssize_t sent = ::send(stream.socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent < 0) return Status::fail(failure("could not write to the channel"));
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return success();
}

void close_stream(ChannelStream& stream) { ::shutdown(stream.socket, SHUT_RDWR); }
