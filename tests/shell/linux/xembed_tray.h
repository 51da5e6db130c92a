#pragma once
// A bare XEmbed system tray (the freedesktop System Tray protocol) for tests:
// it owns the tray selection, docks the icons that ask, and tells where they
// are, so that a test can click them like a user.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct DockedIcon {
  unsigned long window = 0;
};

class XEmbedTray {
 public:
  XEmbedTray();
  ~XEmbedTray();
  XEmbedTray(const XEmbedTray&) = delete;
  XEmbedTray& operator=(const XEmbedTray&) = delete;

  std::optional<DockedIcon> wait_for_icon();

 private:
  void run();

  struct _XDisplay* display_ = nullptr;
  unsigned long manager_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::optional<DockedIcon> icon_;  // guarded by lock_
};
