/*
 * Stands in for the desktop backend: calls are written into the Shell's lists, and answers come
 * from fields the test sets beforehand. Tray changes are also applied to the stored menu, so a
 * test can inspect either the calls or the resulting state. Timers wait in a list until the test
 * runs them.
 */
#include "fake_shell.h"

std::shared_ptr<WindowProcess> fake_window(Shell& shell, bool attached) {
  auto window = std::make_shared<WindowProcess>();
  if (attached) window->attached = 1;
  window->program = "/nonexistent/plinkmoor-window";
  // Holds a reference to the shell, which must outlive the window's use of this function. A
  // message with neither key is dropped but still reported as sent.
  window->send = [&shell](ClientId, std::string text) {
    const auto message = nlohmann::ordered_json::parse(text);
    // Guards `window_calls` as well as `emitted`, as both are filled here.
    std::lock_guard lock(shell.emitted_lock);
    if (message.contains("control"))
      shell.window_calls.push_back(message["control"]);
    else if (message.contains("event"))
      shell.emitted.push_back({message["event"], message["payload"].dump()});
    return true;
  };
  return window;
}

// Takes the list away before running it, so a task that calls run_after queues for the next run
// instead of altering the list being walked. Delays are ignored; tasks run in the order they were
// added.
void run_timers(Shell& shell) {
  auto timers = std::move(shell.timers);
  shell.timers.clear();
  for (auto& [delay, task] : timers) task(shell);
}

void run_after(Shell& shell, std::chrono::milliseconds delay, std::function<void(Shell&)> task) {
  shell.timers.emplace_back(delay, std::move(task));
}

// Inline, on the caller's thread: tests call it from the thread they drive.
void run_on_main_thread(Shell& shell, std::function<void(Shell&)> task) { task(shell); }

// A set `tray_failure` leaves the shell without a new tray. The setters below do nothing until a
// build has succeeded.
Status build_tray(Shell& shell, const TrayConfig& config) {
  if (!shell.tray_failure.empty()) return Status::fail(shell.tray_failure);
  shell.tray = config;
  shell.has_tray = true;
  return success();
}

namespace {

// Searches depth first, an entry before its children, so the first of duplicate ids wins. The
// pointer goes into the vectors and lasts only until they are changed.
MenuEntry* find_entry(std::vector<MenuEntry>& entries, std::string_view id) {
  for (MenuEntry& entry : entries) {
    if (entry.id == id) return &entry;
    if (MenuEntry* inner = find_entry(entry.children, id)) return inner;
  }
  return nullptr;
}

}  // namespace

const MenuEntry* find_tray_entry(const Shell& shell, std::string_view id) {
  // The cast only lets both lookups share one search; nothing is written, and the result is const
  // again.
  return find_entry(const_cast<std::vector<MenuEntry>&>(shell.tray.menu), id);
}

// The call is recorded even when the id is unknown or names another kind of entry. Marking one
// radio entry leaves its neighbours' marks as they are.
void set_tray_checked(Shell& shell, std::string_view id, bool checked) {
  if (!shell.has_tray) return;
  shell.checks.emplace_back(std::string(id), checked);
  MenuEntry* entry = find_entry(shell.tray.menu, id);
  if (entry != nullptr && (entry->kind == MenuEntry::Kind::check || entry->kind == MenuEntry::Kind::radio))
    entry->checked = checked;
}

// The id is recorded before the lookup, so a request for a missing submenu still shows up.
void set_tray_submenu(Shell& shell, std::string_view id, const std::vector<MenuEntry>& entries) {
  if (!shell.has_tray) return;
  shell.submenus_replaced.emplace_back(id);
  MenuEntry* entry = find_entry(shell.tray.menu, id);
  if (entry != nullptr && entry->kind == MenuEntry::Kind::submenu) entry->children = entries;
}

void set_tray_tooltip(Shell& shell, std::string_view text) {
  if (shell.has_tray) shell.tooltips.emplace_back(text);
}

// Records the address even when the prepared answer is a failure.
Status open_in_browser(Shell& shell, std::string_view url) {
  shell.opened.emplace_back(url);
  return shell.open_answer;
}

Status set_login_item(Shell& shell, bool enable) {
  shell.login_calls.push_back(enable);
  return shell.login_answer;
}

// Returns to the caller, so code after an exit request still runs in tests.
void exit_shell(Shell& shell, int status) { shell.exits.push_back(status); }
