#pragma once
// The X display the program runs on, seen the way a window manager and the
// user see it: find its window, close or iconify it, type keys, take a picture.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct XWindowInfo {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
  int min_width = 0, min_height = 0;
  bool has_icon = false;
};

class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  int screen_width() const;
  int screen_height() const;

  // Top-level windows whose title is exactly `title`.
  std::vector<XWindowInfo> windows_titled(const std::string& title);

  // What the close button does: WM_DELETE_WINDOW to the window.
  void request_close(unsigned long window);
  // What a window manager does to minimise a window when it has no hidden-state hint: unmap it.
  void iconify(unsigned long window);

  std::string title_of(unsigned long window);
  // The process that owns a window, from its _NET_WM_PID (0 when unknown).
  int pid_of(unsigned long window);
  // The middle of a window, in screen coordinates.
  std::pair<int, int> centre_of(unsigned long window);

  // Viewable windows whose _NET_WM_WINDOW_TYPE is `type`, such as
  // "_NET_WM_WINDOW_TYPE_POPUP_MENU".
  int viewable_windows_of_type(const char* type);

  // Moves the pointer and presses or releases a button, as the user would
  // (xdotool, through the XTEST extension).
  void pointer(int x, int y, const char* action, int button);

  // Types keys into whatever window has the focus (xdotool key names).
  void type_keys(const std::vector<std::string>& keys);

  // A plain window of another program, mapped and given the keyboard focus.
  unsigned long open_other_window();
  void focus(unsigned long window);

  // How many colours the window's area of the screen shows (every other
  // pixel): a handful for a blank page, hundreds for a drawn one.
  int distinct_colours(unsigned long window);

  // Claims to be an EWMH window manager that handles _NET_ACTIVE_WINDOW, and
  // then never acts on it: a program's requests for the focus go unanswered,
  // as under focus-stealing prevention. Ends with stop_refusing_focus() or
  // this connection.
  void refuse_focus_requests();
  void stop_refusing_focus();

  // Plays a window manager's part in full screen: names `window` the active
  // one (_NET_ACTIVE_WINDOW on the root, removed with this connection) and
  // gives it, or takes away, _NET_WM_STATE_FULLSCREEN.
  void make_active(unsigned long window);
  void set_fullscreen_state(unsigned long window, bool fullscreen);

  // Saves the whole screen as a PNG file.
  void save_screen(const std::filesystem::path& file);

 private:
  struct _XDisplay* display_ = nullptr;
  unsigned long wm_check_ = 0;  // the pretend window manager's check window
  bool named_active_ = false;   // this connection set _NET_ACTIVE_WINDOW
};
