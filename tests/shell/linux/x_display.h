#pragma once
// The X display the program runs on, seen the way a window manager and the
// user see it: find its window, close or iconify it, type keys, take a picture.

#include <filesystem>
#include <optional>
#include <string>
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

  // A plain window of another program, mapped and given the keyboard focus.
  unsigned long open_other_window();
  void focus(unsigned long window);

  // Saves the whole screen as a PNG file.
  void save_screen(const std::filesystem::path& file);

 private:
  struct _XDisplay* display_ = nullptr;
};
