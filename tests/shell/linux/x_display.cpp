/*
 * Inspects and steers the windows of an X display over one connection that lives as long as the
 * object. Queries walk the root's children or read a window's properties and return plain values;
 * nothing is cached between calls. Pointer and keyboard input goes through the xdotool program,
 * while the other actions are Xlib requests, flushed or synced before the method returns. The
 * pretend window manager's check window and the mark that an active window was named outlive a
 * call, so that the destructor can clear the root window before it closes the connection.
 */
#include "shell/linux/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstring>
#include <set>
#include <stdexcept>

#include "shell/linux/x_errors.h"

// A null name makes Xlib take the display from DISPLAY, which has to be set before the object is
// made. The error handler is process-wide and goes in before the first query.
XDisplay::XDisplay() {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) throw std::runtime_error("no X display");
  tolerate_vanished_windows();
}

// Properties on the root window outlive the connection that set them, so they have to be deleted
// before it closes. Otherwise later programs on this display would still see the claims.
XDisplay::~XDisplay() {
  stop_refusing_focus();
  if (named_active_)
    XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False));
  XCloseDisplay(display_);
}

int XDisplay::screen_width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
int XDisplay::screen_height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

// Looks only at direct children of the root, so a window that a window manager has put inside a
// frame is not found. The result is a snapshot: a window in it may be gone when the caller uses
// its id.
std::vector<XWindowInfo> XDisplay::windows_titled(const std::string& title) {
  std::vector<XWindowInfo> found;
  Window root = DefaultRootWindow(display_);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom net_icon = XInternAtom(display_, "_NET_WM_ICON", False);
  for (unsigned int i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    std::string name;
    // The length counts 32-bit units, so 1024 reads up to 4096 bytes of title. Without a UTF-8
    // _NET_WM_NAME the name stays empty, and an empty `title` matches such windows.
    if (XGetWindowProperty(display_, children[i], net_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &value) == Success &&
        value != nullptr) {
      name.assign(reinterpret_cast<char*>(value), items);
      XFree(value);
    }
    if (name != title) continue;
    XWindowInfo info;
    info.id = children[i];
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;  // gone meanwhile
    info.width = attributes.width;
    info.height = attributes.height;
    info.viewable = attributes.map_state == IsViewable;
    Window child = 0;
    // Translating the window's inner corner gives its place on the screen without the border. A
    // window created at (20, 20) with a border of 1 is reported at (21, 21).
    XTranslateCoordinates(display_, children[i], root, 0, 0, &info.x, &info.y, &child);
    XSizeHints hints;
    long supplied = 0;
    // A field of the hints means something only when its flag is set; without PMinSize the minimum
    // stays 0 by 0.
    if (XGetWMNormalHints(display_, children[i], &hints, &supplied) && (hints.flags & PMinSize)) {
      info.min_width = hints.min_width;
      info.min_height = hints.min_height;
    }
    // Four units are enough, since only the presence of icon data is asked for, not the picture.
    if (XGetWindowProperty(display_, children[i], net_icon, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after,
                           &value) == Success &&
        value != nullptr) {
      info.has_icon = items > 0;
      XFree(value);
    }
    found.push_back(info);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Gives an empty string both for a window that is gone and for one without a UTF-8 name, so the
// result alone does not tell them apart.
std::string XDisplay::title_of(unsigned long window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  std::string title;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items, &after,
                         &value) == Success &&
      value != nullptr) {
    title.assign(reinterpret_cast<char*>(value), items);
    XFree(value);
  }
  return title;
}

int XDisplay::pid_of(unsigned long window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  int pid = 0;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &items, &after, &value) == Success &&
      value != nullptr) {
    // Xlib hands out 32-bit properties as an array of long, 8 bytes an item on 64-bit Linux, so
    // the value has to be read as an unsigned long.
    if (items == 1) pid = static_cast<int>(*reinterpret_cast<unsigned long*>(value));
    XFree(value);
  }
  return pid;
}

// Adds half the inner size to the translated corner: a 300 by 200 window whose corner is at (21,
// 21) has its centre at (171, 121). The window must exist when this is called.
std::pair<int, int> XDisplay::centre_of(unsigned long window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, window, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x + attributes.width / 2, y + attributes.height / 2};
}

int XDisplay::viewable_windows_of_type(const char* wanted) {
  Window root = DefaultRootWindow(display_);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
  const Atom window_type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
  const Atom wanted_atom = XInternAtom(display_, wanted, False);
  int found = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    // A window may list several types in order of preference. Up to eight are compared, so one
    // that names the wanted type second still counts.
    if (XGetWindowProperty(display_, children[i], window_type, 0, 8, False, XA_ATOM, &type, &format, &items, &after,
                           &value) == Success &&
        value != nullptr) {
      const auto* atoms = reinterpret_cast<Atom*>(value);
      for (unsigned long k = 0; k < items; ++k)
        if (atoms[k] == wanted_atom) ++found;
      XFree(value);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

namespace {

// Finds xdotool on PATH and waits for it to end, so the input has been sent when this returns. The
// child inherits the environment, and with it DISPLAY. Throws when the program cannot be started.
void xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of `all`, which must therefore be complete before this
  // loop: a later insertion could move them.
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                    &error))
    throw std::runtime_error(std::string("xdotool: ") + error->message);
}

}  // namespace

// Both steps go into one xdotool run, in order, so the pointer is in place before the button acts:
// (171, 121, "click", 1) runs "mousemove 171 121 click 1".
void XDisplay::pointer(int x, int y, const char* action, int button) {
  xdotool({"mousemove", std::to_string(x), std::to_string(y), action, std::to_string(button)});
}

// The delay is in milliseconds and keeps the keystrokes apart.
void XDisplay::type_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"key", "--delay", "40"};
  args.insert(args.end(), keys.begin(), keys.end());
  xdotool(args);
}

// With an empty event mask the message goes to the client that created the window. It is only a
// request: the program decides what to do with it, so a caller has to wait for the outcome.
void XDisplay::request_close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void XDisplay::iconify(unsigned long window) {
  XUnmapWindow(display_, window);
  // Without the flush the request could stay in Xlib's buffer until some later call.
  XFlush(display_);
}

unsigned long XDisplay::open_other_window() {
  const int screen = DefaultScreen(display_);
  Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 20, 20, 300, 200, 1,
                                      BlackPixel(display_, screen), WhitePixel(display_, screen));
  XStoreName(display_, window, "Another program");
  // Selected before mapping, or the MapNotify that the loop below waits for could be missed and
  // the loop would not end.
  XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapRaised(display_, window);
  for (;;) {  // focus can only go to a mapped window
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MapNotify && event.xmap.window == window) break;
  }
  focus(window);
  return window;
}

// The window must be viewable, or the server refuses the focus with BadMatch. XSync waits until
// the server has handled both requests.
void XDisplay::focus(unsigned long window) {
  XRaiseWindow(display_, window);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

// Returns 0 for a window that is gone, not viewable or cannot be read, such as one that lies
// partly off the screen.
int XDisplay::distinct_colours(unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return 0;
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> colours;
  // Steps of two both ways read a quarter of the pixels: 15,000 of the 60,000 in a 300 by 200
  // window.
  for (int y = 0; y < attributes.height; y += 2)
    for (int x = 0; x < attributes.width; x += 2) colours.insert(XGetPixel(image, x, y));
  XDestroyImage(image);
  return static_cast<int>(colours.size());
}

void XDisplay::refuse_focus_requests() {
  if (wm_check_ != 0) return;
  const Window root = DefaultRootWindow(display_);
  // Never mapped; it exists to carry the properties that clients look up.
  const Window check = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom check_atom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = XInternAtom(display_, "_NET_SUPPORTED", False);
  const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  const char name[] = "refusing-wm";
  // The check window names itself, because clients follow the root's property to it and believe
  // the claim only if both agree. It is filled in before the root points to it, so no client finds
  // a half-made claim.
  XChangeProperty(display_, check, check_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(display_, check, net_name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(name),
                  sizeof name - 1);
  // Replaces the whole list, so _NET_ACTIVE_WINDOW is the only hint claimed.
  XChangeProperty(display_, root, supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&active), 1);
  XChangeProperty(display_, root, check_atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  XSync(display_, False);
  wm_check_ = check;
}

// Does nothing when no claim stands, so the destructor can call it regardless. The root's
// properties go first, so that they do not point to a destroyed window.
void XDisplay::stop_refusing_focus() {
  if (wm_check_ == 0) return;
  const Window root = DefaultRootWindow(display_);
  XDeleteProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
  XDeleteProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTED", False));
  XDestroyWindow(display_, wm_check_);
  XSync(display_, False);
  wm_check_ = 0;
}

// Only writes the property; the keyboard focus and the stacking order stay as they are, and
// focus() changes those.
void XDisplay::make_active(unsigned long window) {
  const Window active = window;
  XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&active), 1);
  XSync(display_, False);
  named_active_ = true;
}

void XDisplay::set_fullscreen_state(unsigned long window, bool fullscreen) {
  const Atom state = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
  // The property is replaced as a whole, so other states in it go too. A count of 0 leaves an
  // empty list.
  XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&state), fullscreen ? 1 : 0);
  XSync(display_, False);
}

void XDisplay::save_screen(const std::filesystem::path& file) {
  const int width = screen_width();
  const int height = screen_height();
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("could not read the screen");
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Rows in a pixbuf may be padded, so a row starts at a multiple of the stride, not of width
      // * 3.
      guchar* out = pixels + y * stride + x * 3;
      // The shifts expect 8 bits a channel with red on top: pixel 0x336699 becomes 0x33, 0x66,
      // 0x99.
      out[0] = static_cast<guchar>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<guchar>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<guchar>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  std::filesystem::create_directories(file.parent_path());
  gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
}
