/*
 * Plays the system tray on an X connection of its own. The constructor makes the tray window,
 * takes the selection and announces it, then leaves the connection to a background thread. That
 * thread moves each icon that asks into the tray and publishes the latest one still alive in
 * icon_, which wait_for_icon() polls under the lock. Once the thread runs, nothing else may use
 * the connection until the destructor has joined it.
 */
#include "shell/linux/xembed_tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <stdexcept>

#include "shell/linux/desktop_session.h"
#include "shell/linux/x_errors.h"

namespace {

constexpr int ICON_SIZE = 32;
constexpr int TRAY_X = 1400;
constexpr int TRAY_Y = 8;

}  // namespace

XEmbedTray::XEmbedTray() {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) throw std::runtime_error("no X display");
  tolerate_vanished_windows();
  const int screen = DefaultScreen(display_);
  Window root = RootWindow(display_, screen);
  manager_ = XCreateSimpleWindow(display_, root, TRAY_X, TRAY_Y, 160, ICON_SIZE, 0, 0, 0);
  XMapWindow(display_, manager_);
  const std::string selection_name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom selection = XInternAtom(display_, selection_name.c_str(), False);
  XSetSelectionOwner(display_, selection, manager_, CurrentTime);
  // Setting the owner reports no result, so it is read back to learn whether the claim held.
  if (XGetSelectionOwner(display_, selection) != manager_) throw std::runtime_error("another tray owns the selection");
  // Clients that started before the tray learn of it from this announcement.
  XEvent announce{};
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = XInternAtom(display_, "MANAGER", False);
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = static_cast<long>(selection);
  announce.xclient.data.l[2] = static_cast<long>(manager_);
  XSendEvent(display_, root, False, StructureNotifyMask, &announce);
  XSync(display_, False);
  thread_ = std::thread([this] { run(); });
}

// The thread uses the connection, so it has to end before the connection closes.
XEmbedTray::~XEmbedTray() {
  stop_ = true;
  thread_.join();
  XCloseDisplay(display_);
}

void XEmbedTray::run() {
  const Atom opcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(display_, "_XEMBED", False);
  while (!stop_) {
    // XNextEvent would block on an empty queue and the thread would not see stop_, hence the
    // polling.
    if (XPending(display_) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != ClientMessage || event.xclient.message_type != opcode || event.xclient.data.l[1] != 0)
      continue;  // only SYSTEM_TRAY_REQUEST_DOCK matters here
    const Window icon = static_cast<Window>(event.xclient.data.l[2]);
    // Clears an older mark, so that the check after XSync speaks for this icon alone. XSync is
    // needed there because errors arrive only once the server has handled the requests.
    window_vanished_since_last_check();
    XReparentWindow(display_, icon, manager_, 0, 0);
    XResizeWindow(display_, icon, ICON_SIZE, ICON_SIZE);
    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon;
    notify.xclient.message_type = xembed;
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
    notify.xclient.data.l[3] = static_cast<long>(manager_);
    XSendEvent(display_, icon, False, NoEventMask, &notify);
    XMapWindow(display_, icon);
    XSync(display_, False);
    // Any client listening for the announcement may ask to dock, such as a
    // program from an earlier test that is just going away: skip its icon.
    if (window_vanished_since_last_check()) continue;
    std::lock_guard guard(lock_);
    icon_ = DockedIcon{icon};
  }
}

// An empty result means that no icon docked in time.
std::optional<DockedIcon> XEmbedTray::wait_for_icon() {
  std::optional<DockedIcon> found;
  eventually(
      [&] {
        std::lock_guard guard(lock_);
        found = icon_;
        return found.has_value();
      },
      std::chrono::seconds(20));
  return found;
}
