#pragma once
// A minimal StatusNotifier host for tests: it owns
// org.kde.StatusNotifierWatcher on a private session bus, records the items
// that register, and reads and clicks their menus over com.canonical.dbusmenu
// the way a desktop panel does.

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct TrayMenuEntry {
  int id = 0;
  std::string label;
  std::string type;         // "separator" or "standard"
  std::string toggle_type;  // "checkmark" for check items
  int toggle_state = -1;    // 1 checked, 0 unchecked, -1 none
  bool enabled = true;
  std::string children_display;         // "submenu" for a submenu
  std::vector<TrayMenuEntry> children;  // a submenu's entries
  bool operator==(const TrayMenuEntry&) const = default;
};

struct TrayItemAddress {
  std::string bus_name;
  std::string path;
};

class StatusNotifierHost {
 public:
  explicit StatusNotifierHost(const std::string& bus_address);
  ~StatusNotifierHost();
  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  // Every registration so far.
  std::vector<TrayItemAddress> items();
  std::optional<TrayItemAddress> wait_for_item();

  // A property of org.kde.StatusNotifierItem, as text ("" when absent).
  std::string item_property(const TrayItemAddress& item, const char* name);

  // The whole menu, submenus with their entries.
  std::vector<TrayMenuEntry> menu(const TrayItemAddress& item);
  void click(const TrayItemAddress& item, int id);

 private:
  std::string menu_path(const TrayItemAddress& item);

  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::vector<TrayItemAddress> items_;  // guarded by lock_
  guint registration_ = 0;
  guint name_ = 0;
};
