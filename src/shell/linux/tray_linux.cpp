// The tray on Linux: an AppIndicator (a StatusNotifierItem with its menu
// exported over com.canonical.dbusmenu). Where no StatusNotifier host runs,
// the indicator falls back to an XEmbed icon of ours, which has the tooltip
// and the left-click behaviour that AppIndicator itself cannot offer.

#include <cerrno>
#include <iostream>
#include <map>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/linux/png_image_linux.h"
#include "settings/file_save.h"
#include "shell/linux/tray_linux.h"

namespace {

struct LinuxTray {
  TrayConfig config;
  LinuxTrayHandlers handlers;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> items;     // entries that can be chosen
  std::map<std::string, GtkWidget*, std::less<>> submenus;  // the GtkMenu each submenu opens
  GdkPixbuf* image = nullptr;
  GtkStatusIcon* fallback_icon = nullptr;
  // The session bus the indicator speaks on (the process's one shared
  // connection), held so that the last replies can be sent before exit.
  GDBusConnection* bus = nullptr;
  std::string shown_icon;  // the icon name the indicator shows
  bool updating = false;   // set while the program itself changes a check mark
};

LinuxTray* the_tray = nullptr;

// --- the XEmbed fallback -------------------------------------------------------

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is the only XEmbed tray icon GTK 3 has

    void
    report_icon(const TrayIconEvent& event) {
  if (the_tray != nullptr) the_tray->handlers.icon(event);
}

TrayIconEvent::Button button_of(guint button) {
  if (button == 3) return TrayIconEvent::Button::right;
  if (button == 2) return TrayIconEvent::Button::middle;
  return TrayIconEvent::Button::left;
}

gboolean icon_button(GtkStatusIcon*, GdkEventButton* event, gpointer) {
  TrayIconEvent out;
  out.button = button_of(event->button);
  if (event->type == GDK_2BUTTON_PRESS) {
    out.kind = TrayIconEvent::Kind::double_click;
    out.state = TrayIconEvent::State::pressed;
  } else if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
    out.kind = TrayIconEvent::Kind::click;
    out.state = event->type == GDK_BUTTON_PRESS ? TrayIconEvent::State::pressed : TrayIconEvent::State::released;
  } else {
    return FALSE;
  }
  report_icon(out);
  return FALSE;
}

void icon_popup_menu(GtkStatusIcon*, guint, guint, gpointer) {
  if (the_tray != nullptr && the_tray->menu != nullptr) gtk_menu_popup_at_pointer(GTK_MENU(the_tray->menu), nullptr);
}

GtkStatusIcon* make_fallback_icon(AppIndicator*) {
  if (the_tray == nullptr) return nullptr;
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(the_tray->image);
  gtk_status_icon_set_name(icon, the_tray->config.id.c_str());
  gtk_status_icon_set_title(icon, the_tray->config.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon, the_tray->config.tooltip.c_str());
  g_signal_connect(icon, "button-press-event", G_CALLBACK(icon_button), nullptr);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(icon_button), nullptr);
  // Right click, or the keyboard's menu key on a focused icon.
  g_signal_connect(icon, "popup-menu", G_CALLBACK(icon_popup_menu), nullptr);
  if (the_tray->config.menu_on_left_click)
    g_signal_connect(icon, "activate",
                     G_CALLBACK(+[](GtkStatusIcon* i, gpointer) { icon_popup_menu(i, 1, 0, nullptr); }), nullptr);
  gtk_status_icon_set_visible(icon, TRUE);
  the_tray->fallback_icon = icon;
  return icon;
}

void drop_fallback_icon(AppIndicator*, GtkStatusIcon* icon) {
  if (the_tray != nullptr && the_tray->fallback_icon == icon) the_tray->fallback_icon = nullptr;
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

// An AppIndicator whose XEmbed fallback is ours.
struct PlinkmoorIndicator {
  AppIndicator parent;
};
struct PlinkmoorIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(PlinkmoorIndicator, plinkmoor_indicator, APP_INDICATOR_TYPE)

static void plinkmoor_indicator_class_init(PlinkmoorIndicatorClass* klass) {
  APP_INDICATOR_CLASS(klass)->fallback = make_fallback_icon;
  APP_INDICATOR_CLASS(klass)->unfallback = drop_fallback_icon;
}

static void plinkmoor_indicator_init(PlinkmoorIndicator*) {}

namespace {

constexpr const char* ID_KEY = "plinkmoor-id";

// GTK flips a check item before telling us it was chosen; put the mark back so
// that only the handler's outcome (through set_checked) changes it.
void item_activated(GtkMenuItem* item, gpointer) {
  if (the_tray == nullptr || the_tray->updating) return;
  const char* data = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ID_KEY));
  if (data == nullptr) return;
  // Copied: a handler that rebuilds this item's menu frees the item's own.
  const std::string id = data;
  if (GTK_IS_CHECK_MENU_ITEM(item)) {
    the_tray->updating = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item),
                                   !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    the_tray->updating = false;
  }
  the_tray->handlers.menu(id);
}

GtkWidget* entry_widget(const MenuEntry& entry) {
  switch (entry.kind) {
    case MenuEntry::Kind::separator: return gtk_separator_menu_item_new();
    case MenuEntry::Kind::check:
    case MenuEntry::Kind::radio: {
      // A radio item of GTK's own would move its group's mark by itself; the
      // product moves every mark, so it is a check item drawn as a radio.
      GtkWidget* item = gtk_check_menu_item_new_with_label(entry.text.c_str());
      gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), entry.kind == MenuEntry::Kind::radio);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      return item;
    }
    case MenuEntry::Kind::plain:
    case MenuEntry::Kind::submenu: return gtk_menu_item_new_with_label(entry.text.c_str());
  }
  return gtk_menu_item_new_with_label(entry.text.c_str());
}

void fill_menu(LinuxTray& tray, GtkWidget* menu, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = entry_widget(entry);
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntry::Kind::submenu) {
      GtkWidget* submenu = gtk_menu_new();
      fill_menu(tray, submenu, entry.children);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
      g_object_set_data_full(G_OBJECT(item), ID_KEY, g_strdup(entry.id.c_str()), g_free);
      tray.submenus.insert_or_assign(entry.id, submenu);
    } else if (entry.kind != MenuEntry::Kind::separator) {
      g_object_set_data_full(G_OBJECT(item), ID_KEY, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(item_activated), nullptr);
      tray.items.insert_or_assign(entry.id, item);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

// Destroys every entry of `menu`, dropping them and their submenus' entries from the maps.
void empty_menu(LinuxTray& tray, GtkWidget* menu) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* link = children; link != nullptr; link = link->next) {
    auto* item = GTK_WIDGET(link->data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), ID_KEY));
    GtkWidget* submenu = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
    if (submenu != nullptr) empty_menu(tray, submenu);
    if (id != nullptr) {
      auto& owner = submenu != nullptr ? tray.submenus : tray.items;
      if (const auto found = owner.find(id);
          found != owner.end() && (found->second == item || found->second == submenu))
        owner.erase(found);
    }
    gtk_widget_destroy(item);
  }
  g_list_free(children);
}

GtkWidget* build_menu(LinuxTray& tray) {
  GtkWidget* menu = gtk_menu_new();
  fill_menu(tray, menu, tray.config.menu);
  gtk_widget_show_all(menu);
  return menu;
}

// A keyboard from the icon theme, for hosts when the image cannot be written.
constexpr std::string_view THEMED_TRAY_ICON = "input-keyboard";

// StatusNotifier hosts load icons by name from a folder, so the compiled-in
// image is written out to the user's runtime folder once per start.
Result<std::string> write_icon_file(std::span<const unsigned char> png, const std::string& name) {
  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / std::string(config::identifier) / "icons";
  // The runtime folder is the user's alone (XDG base directories: 0700);
  // whatever is missing of it and of ours below it is made for the owner only.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return Result<std::string>::fail("the folder " + folder.string() + " could not be made: " + g_strerror(errno));
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (const Status saved = save_file(folder / (name + ".png"), bytes); !saved)
    return Result<std::string>::fail(saved.error);
  return Result<std::string>::ok(folder.string());
}

}  // namespace

Status build_linux_tray(const TrayConfig& config, std::string_view identifier, LinuxTrayHandlers handlers) {
  using Outcome = Status;
  if (the_tray != nullptr) return Outcome::fail("the tray already exists");
  auto* tray = new LinuxTray;  // lives until the process ends
  tray->config = config;
  tray->handlers = std::move(handlers);

  std::string error;
  tray->image = decode_png(config.png, error);
  if (tray->image == nullptr) {
    delete tray;
    return Outcome::fail("the tray image could not be decoded: " + error);
  }
  const std::string id = std::string(identifier) + "." + config.id;
  const std::string icon_name = std::string(identifier) + "-tray";
  // The icon is cosmetic: without its file (a full or missing runtime
  // folder) hosts get the icon theme's keyboard instead, and the XEmbed
  // fallback draws the image from memory as always.
  const auto folder = write_icon_file(config.png, icon_name);
  const std::string shown_icon = folder ? icon_name : std::string(THEMED_TRAY_ICON);
  if (!folder)
    std::cerr << ("tray: the tray image could not be saved (" + folder.error + "); showing the theme's " +
                  std::string(THEMED_TRAY_ICON) + " icon\n")
              << std::flush;
  the_tray = tray;
  tray->shown_icon = shown_icon;

  tray->menu = build_menu(*tray);
  // Hosts that show no tooltip of their own show the title; it carries the tooltip.
  tray->indicator =
      APP_INDICATOR(g_object_new(plinkmoor_indicator_get_type(), "id", id.c_str(), "category", "ApplicationStatus",
                                 "icon-name", shown_icon.c_str(), "title", config.tooltip.c_str(), nullptr));
  if (folder) app_indicator_set_icon_theme_path(tray->indicator, folder->c_str());
  app_indicator_set_icon_full(tray->indicator, shown_icon.c_str(), config.tooltip.c_str());
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);

  return success();
}

void set_linux_tray_checked(std::string_view id, bool checked) {
  if (the_tray == nullptr) return;
  const auto it = the_tray->items.find(id);
  if (it == the_tray->items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) return;
  the_tray->updating = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  the_tray->updating = false;
}

void set_linux_tray_submenu(std::string_view id, const std::vector<MenuEntry>& entries) {
  if (the_tray == nullptr) return;
  const auto found = the_tray->submenus.find(id);
  if (found == the_tray->submenus.end()) return;
  GtkWidget* submenu = found->second;
  // GTK menus may change while open; the indicator sends the new layout on.
  empty_menu(*the_tray, submenu);
  fill_menu(*the_tray, submenu, entries);
  gtk_widget_show_all(submenu);
}

void set_linux_tray_tooltip(std::string_view text) {
  if (the_tray == nullptr) return;
  the_tray->config.tooltip = std::string(text);
  const char* tooltip = the_tray->config.tooltip.c_str();
  if (the_tray->indicator != nullptr) {
    app_indicator_set_title(the_tray->indicator, tooltip);
    app_indicator_set_icon_full(the_tray->indicator, the_tray->shown_icon.c_str(), tooltip);
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (the_tray->fallback_icon != nullptr) {
    gtk_status_icon_set_title(the_tray->fallback_icon, tooltip);
    gtk_status_icon_set_tooltip_text(the_tray->fallback_icon, tooltip);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void remove_linux_tray() {
  if (the_tray == nullptr) return;
  if (the_tray->indicator != nullptr) app_indicator_set_status(the_tray->indicator, APP_INDICATOR_STATUS_PASSIVE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (the_tray->fallback_icon != nullptr) gtk_status_icon_set_visible(the_tray->fallback_icon, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void flush_linux_tray() {
  // The menu answers a click before its handler runs, and the answer waits
  // in GDBus's own thread; a process that ends without this leaves the panel
  // with no reply and the icon still shown.
  if (the_tray != nullptr && the_tray->bus != nullptr) g_dbus_connection_flush_sync(the_tray->bus, nullptr, nullptr);
}
