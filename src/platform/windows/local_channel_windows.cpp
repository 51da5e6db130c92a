// The local channel on Windows: a named pipe, \\.\pipe\<name>-<user SID>.
// The listener's first instance is made with FILE_FLAG_FIRST_PIPE_INSTANCE,
// so a second listener of the name is refused while any instance lives; the
// listener always keeps one instance waiting for the next client, which holds
// the name for its whole life. The pipe's DACL lets in the user alone, remote
// clients are refused, and each end checks the other's process runs as the
// same user (the name alone proves nothing: any user may pick it first).
//
// All I/O is overlapped, so reads and writes wait on their own event and on
// the stream's closing event together: a timeout or close_stream from
// another thread cancels them. The handle itself is closed by whichever
// comes last, close_stream or the operation in flight, so the peer sees the
// end at once and no thread ever waits on a closed handle.

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/local_channel.h"
#include "platform/windows/last_error.h"
#include "platform/windows/user_sid_windows.h"
#include "platform/windows/wide.h"

namespace {

constexpr DWORD PIPE_BUFFER_BYTES = 64 << 10;
// A write is split so that its timeout measures the peer's progress, not
// the size of the message.
constexpr std::size_t WRITE_CHUNK_BYTES = 64 << 10;

std::string failure(std::string_view what) { return std::string(what) + ": " + last_error_text(); }

struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE adopted) : value(adopted) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset(HANDLE adopted = INVALID_HANDLE_VALUE) {
    if (value != INVALID_HANDLE_VALUE && value != nullptr) CloseHandle(value);
    value = adopted;
  }
  HANDLE release() { return std::exchange(value, INVALID_HANDLE_VALUE); }
  bool valid() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
};

HANDLE manual_event() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

Result<std::wstring> pipe_name(std::string_view name) {
  auto user = current_user_sid();
  if (!user) return Result<std::wstring>::fail(user.error);
  auto text = sid_text(user->sid());
  if (!text) return Result<std::wstring>::fail(text.error);
  return Result<std::wstring>::ok(widen("\\\\.\\pipe\\" + std::string(name) + "-" + *text));
}

// Whether process `process_id` runs as this process's user.
Status same_user(DWORD process_id, const UserSid& ours) {
  auto theirs = process_user_sid(process_id);
  if (!theirs) return Status::fail(theirs.error);
  if (!EqualSid(theirs->sid(), ours.sid())) return Status::fail("it runs as another user");
  return success();
}

}  // namespace

struct ChannelListener {
  std::wstring name;
  UserSid user;
  std::vector<unsigned char> acl;  // the DACL: the user alone, with full access
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};
  Handle waiting;    // the instance the next client connects to
  Handle connected;  // event: a client connected to `waiting`
};

struct ChannelStream {
  Handle pipe;
  Handle read_done;
  Handle write_done;
  Handle closing;   // set by close_stream; every wait watches it
  std::mutex lock;  // guards the two members below and the closing of `pipe`
  int in_flight = 0;
  bool closed = false;
};

namespace {

Status describe_user_alone(ChannelListener& listener) {
  const PSID sid = listener.user.sid();
  listener.acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid));
  auto* acl = reinterpret_cast<PACL>(listener.acl.data());
  if (!InitializeAcl(acl, static_cast<DWORD>(listener.acl.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&listener.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&listener.descriptor, TRUE, acl, FALSE))
    return Status::fail(failure("could not describe the channel's access"));
  listener.attributes = {sizeof(SECURITY_ATTRIBUTES), &listener.descriptor, FALSE};
  return success();
}

HANDLE make_instance(ChannelListener& listener, bool first) {
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(listener.name.c_str(), open_mode,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, &listener.attributes);
}

// Whether the instance just made is the pipe's only one. Windows refuses a
// first instance of a pipe that exists; Wine 8 drops the flag (its
// CreateNamedPipeW always asks ntdll for FILE_OPEN_IF, dlls/kernelbase/sync.c)
// and adds an instance to the other process's pipe, which this tells. Two
// listeners made at the same moment under Wine may then both stand down.
bool only_instance(HANDLE pipe) {
  DWORD instances = 0;
  if (!GetNamedPipeHandleStateW(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0)) return true;
  return instances <= 1;
}

Result<std::shared_ptr<ChannelStream>> make_stream(HANDLE pipe) {
  using Outcome = Result<std::shared_ptr<ChannelStream>>;
  auto stream = std::make_shared<ChannelStream>();
  stream->pipe.reset(pipe);
  stream->read_done.reset(manual_event());
  stream->write_done.reset(manual_event());
  stream->closing.reset(manual_event());
  if (!stream->read_done.valid() || !stream->write_done.valid() || !stream->closing.valid())
    return Outcome::fail(failure("could not make the channel's events"));
  return Outcome::ok(std::move(stream));
}

// Waits for a client on the listener's waiting instance; an error of the
// instance itself, or nothing when a client (gone already, or refused) left
// it free again.
std::optional<std::string> wait_for_connection(ChannelListener& listener) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = listener.connected.value;
  ResetEvent(overlapped.hEvent);
  BOOL done = ConnectNamedPipe(listener.waiting.value, &overlapped);
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  if (!done && error == ERROR_IO_PENDING) {
    DWORD ignored = 0;
    done = GetOverlappedResult(listener.waiting.value, &overlapped, &ignored, TRUE);
    error = done ? ERROR_SUCCESS : GetLastError();
  }
  if (done || error == ERROR_PIPE_CONNECTED) return std::nullopt;
  if (error == ERROR_NO_DATA) {  // the client connected and closed already
    DisconnectNamedPipe(listener.waiting.value);
    return std::string();
  }
  return "could not wait for a client: " + os_error_text(static_cast<int>(error));
}

enum class Ended { no, by_peer, by_close, by_timeout };

struct Transfer {
  DWORD count = 0;
  Ended ended = Ended::no;
  std::string error;  // set with Ended::no when the OS refused
};

// One overlapped ReadFile or WriteFile, waited for at most `timeout`.
Transfer transfer(ChannelStream& stream, bool reading, void* data, DWORD size,
                  std::optional<std::chrono::milliseconds> timeout) {
  {
    std::lock_guard guard(stream.lock);
    if (stream.closed) return {0, Ended::by_close, {}};
    ++stream.in_flight;
  }
  const HANDLE pipe = stream.pipe.value;
  OVERLAPPED overlapped{};
  overlapped.hEvent = reading ? stream.read_done.value : stream.write_done.value;
  ResetEvent(overlapped.hEvent);
  BOOL done =
      reading ? ReadFile(pipe, data, size, nullptr, &overlapped) : WriteFile(pipe, data, size, nullptr, &overlapped);
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  bool timed_out = false;
  if (!done && error == ERROR_IO_PENDING) {
    const HANDLE waits[2] = {overlapped.hEvent, stream.closing.value};
    const DWORD waited =
        WaitForMultipleObjects(2, waits, FALSE, timeout ? static_cast<DWORD>(timeout->count()) : INFINITE);
    if (waited != WAIT_OBJECT_0) {
      timed_out = waited == WAIT_TIMEOUT;
      CancelIoEx(pipe, &overlapped);
    }
  }
  Transfer outcome;
  if (done || error == ERROR_IO_PENDING) {
    // Waits for the cancelled operation too: the OVERLAPPED must outlive it,
    // and whatever it moved before the cancel counts.
    done = GetOverlappedResult(pipe, &overlapped, &outcome.count, TRUE);
    error = done ? ERROR_SUCCESS : GetLastError();
  }
  {
    std::lock_guard guard(stream.lock);
    if (--stream.in_flight == 0 && stream.closed) stream.pipe.reset();
    if (done) return outcome;
    if (stream.closed) {
      outcome.ended = Ended::by_close;
      return outcome;
    }
  }
  if (error == ERROR_OPERATION_ABORTED && timed_out)
    outcome.ended = Ended::by_timeout;
  else if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA)
    outcome.ended = Ended::by_peer;
  else
    outcome.error = os_error_text(static_cast<int>(error));
  return outcome;
}

}  // namespace

Result<std::string> channel_address(std::string_view name) {
  auto pipe = pipe_name(name);
  if (!pipe) return Result<std::string>::fail(pipe.error);
  return Result<std::string>::ok(narrow(*pipe));
}

Result<Listening> listen_on_channel(std::string_view name) {
  using Outcome = Result<Listening>;
  auto listener = std::make_shared<ChannelListener>();
  auto pipe = pipe_name(name);
  if (!pipe) return Outcome::fail(pipe.error);
  listener->name = std::move(*pipe);
  auto user = current_user_sid();
  if (!user) return Outcome::fail(user.error);
  listener->user = std::move(*user);
  if (Status described = describe_user_alone(*listener); !described) return Outcome::fail(described.error);
  listener->connected.reset(manual_event());
  if (!listener->connected.valid()) return Outcome::fail(failure("could not make the channel's event"));
  listener->waiting.reset(make_instance(*listener, true));
  if (!listener->waiting.valid()) {
    const DWORD error = GetLastError();
    // The first instance exists already: a live process serves the name
    // (an instance goes with the last handle to it, so none is ever stale).
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) return Outcome::ok(Listening{nullptr, true});
    return Outcome::fail("could not make the pipe " + narrow(listener->name) + ": " +
                         os_error_text(static_cast<int>(error)));
  }
  if (!only_instance(listener->waiting.value)) return Outcome::ok(Listening{nullptr, true});
  return Outcome::ok(Listening{std::move(listener), false});
}

Result<std::shared_ptr<ChannelStream>> accept_client(ChannelListener& listener) {
  using Outcome = Result<std::shared_ptr<ChannelStream>>;
  for (;;) {
    if (auto failed = wait_for_connection(listener)) {
      if (failed->empty()) continue;
      return Outcome::fail(*failed);
    }
    ULONG client = 0;
    const bool ours = GetNamedPipeClientProcessId(listener.waiting.value, &client) && same_user(client, listener.user);
    if (!ours) {
      // Another user's client (or one that vanished before it could be
      // checked) is let go unread; the instance waits for the next one.
      DisconnectNamedPipe(listener.waiting.value);
      continue;
    }
    // The next instance is made before this one is handed over, so the name
    // is never without an instance while the listener lives.
    Handle next(make_instance(listener, false));
    if (!next.valid()) {
      const std::string error = failure("could not make the next instance of the pipe");
      DisconnectNamedPipe(listener.waiting.value);
      return Outcome::fail(error);
    }
    auto stream = make_stream(listener.waiting.value);
    if (!stream) {
      DisconnectNamedPipe(listener.waiting.value);
      return Outcome::fail(stream.error);
    }
    listener.waiting.release();  // the stream owns it now
    listener.waiting.reset(next.release());
    return stream;
  }
}

Result<std::shared_ptr<ChannelStream>> connect_to_channel(std::string_view name) {
  using Outcome = Result<std::shared_ptr<ChannelStream>>;
  auto pipe = pipe_name(name);
  if (!pipe) return Outcome::fail(pipe.error);
  Handle handle;
  // Busy only in the moment between a client taking the waiting instance
  // and the listener making the next one.
  for (int attempt = 0;; ++attempt) {
    // SECURITY_IDENTIFICATION: the server may learn who we are, never act as us.
    handle.reset(CreateFileW(pipe->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (handle.valid()) break;
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_BUSY && attempt < 5 && WaitNamedPipeW(pipe->c_str(), 1000)) continue;
    if (error == ERROR_FILE_NOT_FOUND) return Outcome::fail("nothing serves " + narrow(*pipe));
    return Outcome::fail("could not connect to " + narrow(*pipe) + ": " + os_error_text(static_cast<int>(error)));
  }
  auto user = current_user_sid();
  if (!user) return Outcome::fail(user.error);
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(handle.value, &server))
    return Outcome::fail(failure("could not tell which process serves the channel"));
  if (Status checked = same_user(server, *user); !checked)
    return Outcome::fail("the channel is served by another user's process (" + checked.error + ")");
  // A launch the user just started may bring a window to the front; it
  // passes that right on, since the window it asks for is the resident's or
  // its window process's (a right the caller lacks passes nothing).
  AllowSetForegroundWindow(ASFW_ANY);
  return make_stream(handle.release());
}

Result<std::size_t> read_from_stream(ChannelStream& stream, std::span<std::uint8_t> into,
                                     std::optional<std::chrono::milliseconds> timeout) {
  using Outcome = Result<std::size_t>;
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
  for (;;) {
    const Transfer read = transfer(stream, true, into.data(), size, timeout);
    if (read.ended == Ended::by_peer || read.ended == Ended::by_close) return Outcome::ok(0);
    if (read.ended == Ended::by_timeout) return Outcome::fail("the other end sent nothing in time");
    if (!read.error.empty()) return Outcome::fail("could not read from the channel: " + read.error);
    // A zero-byte write at the other end completes a read with nothing;
    // only the stream's end answers 0.
    if (read.count > 0 || size == 0) return Outcome::ok(read.count);
  }
}

Status write_to_stream(ChannelStream& stream, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min(bytes.size(), WRITE_CHUNK_BYTES));
    const Transfer written = transfer(stream, false, const_cast<std::uint8_t*>(bytes.data()), size, timeout);
    if (written.ended == Ended::by_close) return Status::fail("the channel was closed");
    if (written.ended == Ended::by_peer) return Status::fail("the other end closed the channel");
    if (written.ended == Ended::by_timeout) return Status::fail("the other end took nothing in time");
    if (!written.error.empty()) return Status::fail("could not write to the channel: " + written.error);
    if (written.count == 0) return Status::fail("the other end took nothing");
    bytes = bytes.subspan(written.count);
  }
  return success();
}

void close_stream(ChannelStream& stream) {
  std::lock_guard guard(stream.lock);
  if (stream.closed) return;
  stream.closed = true;
  SetEvent(stream.closing.value);
  if (stream.in_flight == 0)
    stream.pipe.reset();
  else
    CancelIoEx(stream.pipe.value, nullptr);
}
