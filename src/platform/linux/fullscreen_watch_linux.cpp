// The X11 full-screen watch: a connection of its own (never the toolkit's,
// whose errors and event masks are not ours to touch), read from the GLib main
// loop. It follows _NET_ACTIVE_WINDOW on the root and, on the active window,
// its _NET_WM_STATE, frame and size; RandR reports monitor changes. Requests
// go through XCB, whose errors come back as values instead of through Xlib's
// one process-wide handler, which GDK owns.

#include "platform/fullscreen_watch.h"

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/fullscreen_watch_linux.h"

namespace {

// Frees an XCB reply when it goes out of scope.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

bool covers(const ScreenRect& area, const ScreenRect& monitor) {
  return area.x <= monitor.x && area.y <= monitor.y && area.x + area.width >= monitor.x + monitor.width &&
         area.y + area.height >= monitor.y + monitor.height;
}

}  // namespace

bool is_fullscreen_in_front(const ActiveWindowFacts& facts, std::span<const ScreenRect> monitors) {
  if (!facts.exists || facts.own) return false;
  if (facts.fullscreen_state) return true;
  if (facts.decorated) return false;
  for (const ScreenRect& monitor : monitors)
    if (monitor.width > 0 && monitor.height > 0 && covers(facts.area, monitor)) return true;
  return false;
}

struct FullscreenWatch {
  xcb_connection_t* connection = nullptr;
  xcb_ewmh_connection_t ewmh{};
  bool ewmh_ready = false;
  int screen_number = 0;
  xcb_window_t root = XCB_NONE;
  ScreenRect screen;
  std::optional<std::uint8_t> randr_event_base;  // RandR 1.5 is there
  xcb_window_t followed = XCB_NONE;              // the active window whose changes we select
  guint source = 0;
  std::function<void(bool)> changed;
  std::optional<bool> answer;
};

namespace {

std::vector<ScreenRect> monitors_of(FullscreenWatch& watch) {
  std::vector<ScreenRect> monitors;
  if (watch.randr_event_base) {
    const Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        watch.connection, xcb_randr_get_monitors(watch.connection, watch.root, 1), nullptr));
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it))
        monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    }
  }
  if (monitors.empty()) monitors.push_back(watch.screen);
  return monitors;
}

xcb_window_t active_window(FullscreenWatch& watch) {
  xcb_window_t window = XCB_NONE;
  if (!xcb_ewmh_get_active_window_reply(&watch.ewmh, xcb_ewmh_get_active_window(&watch.ewmh, watch.screen_number),
                                        &window, nullptr))
    return XCB_NONE;
  return window;
}

ActiveWindowFacts facts_of(FullscreenWatch& watch, xcb_window_t window) {
  ActiveWindowFacts facts;
  if (window == XCB_NONE) return facts;
  xcb_connection_t* c = watch.connection;
  // Every request first, then every reply: one round trip.
  const auto pid_cookie = xcb_ewmh_get_wm_pid(&watch.ewmh, window);
  const auto state_cookie = xcb_ewmh_get_wm_state(&watch.ewmh, window);
  const auto frame_cookie = xcb_ewmh_get_frame_extents(&watch.ewmh, window);
  const auto geometry_cookie = xcb_get_geometry(c, window);
  const auto origin_cookie = xcb_translate_coordinates(c, window, watch.root, 0, 0);

  std::uint32_t pid = 0;
  facts.own = xcb_ewmh_get_wm_pid_reply(&watch.ewmh, pid_cookie, &pid, nullptr) && pid == std::uint32_t(getpid());
  xcb_ewmh_get_atoms_reply_t states;
  if (xcb_ewmh_get_wm_state_reply(&watch.ewmh, state_cookie, &states, nullptr)) {
    for (std::uint32_t i = 0; i < states.atoms_len; ++i)
      if (states.atoms[i] == watch.ewmh._NET_WM_STATE_FULLSCREEN) facts.fullscreen_state = true;
    xcb_ewmh_get_atoms_reply_wipe(&states);
  }
  xcb_ewmh_get_extents_reply_t frame;
  if (xcb_ewmh_get_frame_extents_reply(&watch.ewmh, frame_cookie, &frame, nullptr))
    facts.decorated = frame.top != 0 || frame.bottom != 0 || frame.left != 0 || frame.right != 0;
  const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_cookie, nullptr));
  const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, origin_cookie, nullptr));
  // A window gone meanwhile answers errors: it is no longer in front.
  if (!geometry || !origin) return facts;
  facts.exists = true;
  facts.area = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  return facts;
}

void select_changes(FullscreenWatch& watch, xcb_window_t window, std::uint32_t mask) {
  // Unchecked: a window that is already gone answers an error event, which
  // the reader drops.
  xcb_change_window_attributes(watch.connection, window, XCB_CW_EVENT_MASK, &mask);
}

void follow_active_window(FullscreenWatch& watch) {
  const xcb_window_t active = active_window(watch);
  if (active == watch.followed) return;
  if (watch.followed != XCB_NONE) select_changes(watch, watch.followed, XCB_EVENT_MASK_NO_EVENT);
  if (active != XCB_NONE)
    select_changes(watch, active, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  watch.followed = active;
}

void decide(FullscreenWatch& watch) {
  const std::vector<ScreenRect> monitors = monitors_of(watch);
  const bool fullscreen = is_fullscreen_in_front(facts_of(watch, watch.followed), monitors);
  xcb_flush(watch.connection);
  if (watch.answer == fullscreen) return;
  watch.answer = fullscreen;
  watch.changed(fullscreen);
}

// What one event asks for.
struct Work {
  bool follow = false;
  bool decide = false;
};

void note_event(FullscreenWatch& watch, const xcb_generic_event_t& event, Work& work) {
  const std::uint8_t type = event.response_type & 0x7f;
  if (type == XCB_PROPERTY_NOTIFY) {
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (notify.window == watch.root) {
      if (notify.atom == watch.ewmh._NET_ACTIVE_WINDOW) work.follow = work.decide = true;
    } else if (notify.atom == watch.ewmh._NET_WM_STATE || notify.atom == watch.ewmh._NET_FRAME_EXTENTS ||
               notify.atom == watch.ewmh._NET_WM_PID) {
      work.decide = true;
    }
  } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_MAP_NOTIFY ||
             type == XCB_DESTROY_NOTIFY || type == XCB_REPARENT_NOTIFY) {
    work.decide = true;
  } else if (watch.randr_event_base && type == *watch.randr_event_base + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
    work.decide = true;
  }
  // Errors (type 0) are answers to requests about windows already gone.
}

// Handles every event waiting; false once the X server is gone. Deciding
// makes requests, and events that arrive meanwhile wait in XCB's queue, where
// the socket no longer shows them: reads until none is left.
bool drain(FullscreenWatch& watch) {
  for (;;) {
    Work work;
    bool any = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(watch.connection)) {
      any = true;
      note_event(watch, *event, work);
      std::free(event);
    }
    if (xcb_connection_has_error(watch.connection)) {
      // The X server went away: nothing is in front any more.
      if (watch.answer != false) {
        watch.answer = false;
        watch.changed(false);
      }
      return false;
    }
    if (!any) return true;
    if (work.follow) follow_active_window(watch);
    if (work.decide) decide(watch);
  }
}

gboolean on_readable(gint, GIOCondition, gpointer data) {
  auto& watch = *static_cast<FullscreenWatch*>(data);
  if (drain(watch)) return G_SOURCE_CONTINUE;
  watch.source = 0;
  return G_SOURCE_REMOVE;
}

void close_connection(FullscreenWatch& watch) {
  if (watch.ewmh_ready) xcb_ewmh_connection_wipe(&watch.ewmh);
  watch.ewmh_ready = false;
  if (watch.connection != nullptr) xcb_disconnect(watch.connection);
  watch.connection = nullptr;
}

}  // namespace

Result<std::shared_ptr<FullscreenWatch>> start_fullscreen_watch(std::function<void(bool fullscreen)> changed) {
  using Outcome = Result<std::shared_ptr<FullscreenWatch>>;
  auto watch = std::shared_ptr<FullscreenWatch>(new FullscreenWatch, [](FullscreenWatch* w) {
    stop_fullscreen_watch(*w);
    delete w;
  });
  watch->changed = std::move(changed);
  watch->connection = xcb_connect(nullptr, &watch->screen_number);
  if (xcb_connection_has_error(watch->connection)) return Outcome::fail("no X server to ask");

  if (!xcb_ewmh_init_atoms_replies(&watch->ewmh, xcb_ewmh_init_atoms(watch->connection, &watch->ewmh), nullptr))
    return Outcome::fail("the X server did not name the window manager's atoms");
  watch->ewmh_ready = true;
  xcb_screen_t* screen = watch->ewmh.screens[watch->screen_number];
  watch->root = screen->root;
  watch->screen = {0, 0, screen->width_in_pixels, screen->height_in_pixels};

  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(watch->connection, &xcb_randr_id);
  if (randr != nullptr && randr->present) {
    const Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(watch->connection, xcb_randr_query_version(watch->connection, 1, 5), nullptr));
    if (version && (version->major_version > 1 || version->minor_version >= 5)) {
      watch->randr_event_base = randr->first_event;
      xcb_randr_select_input(watch->connection, watch->root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    }
  }

  select_changes(*watch, watch->root, XCB_EVENT_MASK_PROPERTY_CHANGE);
  follow_active_window(*watch);
  decide(*watch);
  // What changed while the first answer was made is already in XCB's queue.
  if (!drain(*watch)) return Outcome::fail("the X server closed the connection");
  watch->source = g_unix_fd_add(xcb_get_file_descriptor(watch->connection), G_IO_IN, on_readable, watch.get());
  return Outcome::ok(std::move(watch));
}

void stop_fullscreen_watch(FullscreenWatch& watch) {
  if (watch.source != 0) g_source_remove(watch.source);
  watch.source = 0;
  close_connection(watch);
}
