/*
 * Builds the path from the OS hook to the dispatcher: queue, published sender, hook thread, its
 * report, then the dispatcher thread with the receiver. The sender is in the slot before the hook
 * thread exists, so no callback of that hook finds it empty. Keys that arrive before the
 * dispatcher runs wait in the queue.
 */
#include "keyboard/keyboard_listener.h"

#include <string>
#include <system_error>
#include <thread>

#include "keyboard/listener_start.h"
#include "platform/keyboard_hook.h"

namespace {

std::string thread_error_text(const std::system_error& error) {
  // On Linux, error 11 reads "Resource temporarily unavailable (os error 11)".
  return error.code().message() + " (os error " + std::to_string(error.code().value()) + ")";
}

}  // namespace

ListenerThreads os_listener_threads() {
  ListenerThreads threads;
  threads.start_hook = [](std::promise<HookReport> ready) {
    try {
      std::thread(run_keyboard_hook, std::move(ready),
                  KeySink{count_hook_event, forward_hook_key, forward_session_change})
          .detach();
      return success();
    } catch (const std::system_error& error) {
      return Status::fail(thread_error_text(error));
    }
  };
  threads.start_dispatcher = [](KeystrokeDispatcher dispatcher, KeyReceiver receiver) {
    try {
      std::thread(run_keystroke_dispatcher, std::move(dispatcher), std::move(receiver)).detach();
      return success();
    } catch (const std::system_error& error) {
      return Status::fail(thread_error_text(error));
    }
  };
  return threads;
}

Status start_keyboard_listener_with(const std::shared_ptr<Shared>& shared, EventSink events, KeySenderSlot& slot,
                                    const ListenerThreads& threads) {
  KeyChannel channel = make_key_channel();
  // A second call ends here: the slot keeps its first sender, and the channel just made is
  // destroyed on return.
  if (!publish_sender(slot, channel.sender)) {
    set_hook_error(*shared, LISTENER_ALREADY_RUNNING_TEXT);
    return success();
  }

  std::promise<HookReport> ready;
  std::future<HookReport> report = ready.get_future();
  if (const Status started = threads.start_hook(std::move(ready)); !started) {
    set_hook_error(*shared, started.error);
    return success();
  }
  HookReport hook;
  try {
    // Blocks until the promise is set or destroyed; destroyed unset, it throws and `hook` keeps
    // its default values for the test below.
    hook = report.get();
  } catch (const std::future_error&) {
    // The hook thread ended without reporting.
  }
  if (!hook.installed) {
    // Dropping the receiver here makes every later send a silent no-op.
    set_hook_error(*shared, hook.notice.empty() ? HOOK_NOT_STARTED_TEXT : std::string_view(hook.notice));
    return success();
  }
  if (!hook.notice.empty()) set_hook_notice(*shared, hook.notice);
  // The local sender goes away on return, but the slot's copy keeps the queue open for the
  // dispatcher.
  return threads.start_dispatcher(make_keystroke_dispatcher(shared, std::move(events)), std::move(channel.receiver));
}

Status start_keyboard_listener(const std::shared_ptr<Shared>& shared, EventSink events) {
  return start_keyboard_listener_with(shared, std::move(events), process_key_slot(), os_listener_threads());
}
