/*
 * Plays the desktop panel's side of the tray protocol on a given bus. The constructor exports the
 * watcher object, asks for its name and starts a thread whose main loop answers incoming calls;
 * registrations land in items_ under lock_. The test's own thread reads that list and calls the
 * registered items directly with synchronous D-Bus calls, which need no main loop of their own.
 * Menus arrive as nested GVariants and entry_from turns them into plain structs.
 */
#include "shell/linux/status_notifier_host.h"

#include <chrono>
#include <stdexcept>

#include "shell/linux/desktop_session.h"

namespace {

// GDBus checks incoming calls and property reads against this description before the handlers see
// them, so a member that is not listed here never reaches method_call or get_property.
constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// What the callbacks need from the host, as pointers into it: the host must outlive any dispatch
// on its context.
struct Handlers {
  std::mutex* lock;
  std::vector<TrayItemAddress>* items;
};

// Runs on the loop thread. Registering an item appends it without looking for duplicates, so an
// item that registers twice is listed twice. Registering a host changes nothing and just gets the
// empty reply.
void method_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* handlers = static_cast<Handlers*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    TrayItemAddress item;
    // Items register either an object path on their own connection or a bus name.
    if (service[0] == '/') {
      // An object path alone does not say whose it is, so the sender's unique bus name completes
      // the address. "/Tray" sent by ":1.7" becomes {":1.7", "/Tray"}, while a service
      // "org.test.Item" becomes {"org.test.Item", "/StatusNotifierItem"}.
      item = {sender, service};
    } else {
      item = {service, "/StatusNotifierItem"};
    }
    std::lock_guard guard(*handlers->lock);
    handlers->items->push_back(item);
  }
  // Every call must be answered exactly once, or the caller waits until its timeout; a null value
  // sends an empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                       gpointer data) {
  auto* handlers = static_cast<Handlers*>(data);
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // The one property left is RegisteredStatusNotifierItems. Each string is the bus name and path
  // run together, such as ":1.7/Tray". The lock is needed because this runs on the loop thread
  // while a test may be copying the list.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  std::lock_guard guard(*handlers->lock);
  for (const auto& item : *handlers->items) g_variant_builder_add(&builder, "s", (item.bus_name + item.path).c_str());
  return g_variant_builder_end(&builder);
}

// No setter is needed, as the interface declares its properties read-only.
const GDBusInterfaceVTable WATCHER_TABLE = {method_call, get_property, nullptr, {}};

// Converts one menu node (id, properties, children) and, by recursion, everything below it. A
// property the program left out keeps the struct's default, or "standard" for the type.
TrayMenuEntry entry_from(GVariant* node) {
  TrayMenuEntry entry;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // The @ formats hand out new references to the two containers, released at the end. The "&s"
  // strings below are borrowed from properties, so they are copied into the entry before that
  // release.
  g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
  const char* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
  entry.type = g_variant_lookup(properties, "type", "&s", &text) ? text : "standard";
  if (g_variant_lookup(properties, "toggle-type", "&s", &text)) entry.toggle_type = text;
  gint32 state = -1;
  if (g_variant_lookup(properties, "toggle-state", "i", &state)) entry.toggle_state = state;
  gboolean enabled = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
  if (g_variant_lookup(properties, "children-display", "&s", &text)) entry.children_display = text;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Children travel as an array of variants, so each one must be unwrapped from its box before
    // it can be read as a node.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    entry.children.push_back(entry_from(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return entry;
}

}  // namespace

StatusNotifierHost::StatusNotifierHost(const std::string& bus_address) {
  context_ = g_main_context_new();
  // GDBus ties a registered object to the context that is the thread's default at that moment.
  // Pushing the private context here keeps the watcher's calls off the test's main context, and
  // each path out of the setup has to pop it again.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  // The message bus flag makes GDBus send the initial Hello, without which the bus would not route
  // calls for this connection.
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection_ == nullptr) {
    g_main_context_pop_thread_default(context_);
    throw std::runtime_error(std::string("session bus: ") + error->message);
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
  auto* handlers = new Handlers{&lock_, &items_};
  // The object is exported before the name is requested, so a program that sees the name appear
  // finds the watcher already there. Calls that arrive before the loop runs wait in the context.
  registration_ = g_dbus_connection_register_object(
      connection_, "/StatusNotifierWatcher", node->interfaces[0], &WATCHER_TABLE, handlers,
      [](gpointer data) { delete static_cast<Handlers*>(data); }, &error);
  g_dbus_node_info_unref(node);
  GVariant* owned = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_main_context_pop_thread_default(context_);
  if (owned == nullptr) throw std::runtime_error(std::string("watcher name: ") + error->message);
  g_variant_unref(owned);

  // Incoming calls are dispatched in the context the object was registered in.
  loop_ = g_main_loop_new(context_, FALSE);
  // The context becomes this thread's default only after the constructor has popped it from its
  // own.
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

StatusNotifierHost::~StatusNotifierHost() {
  // The loop thread is joined first, so that no handler touches items_ or lock_ while the rest is
  // taken down.
  g_main_loop_quit(loop_);
  thread_.join();
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// Returns a copy, so the caller can walk it while new items register.
std::vector<TrayItemAddress> StatusNotifierHost::items() {
  std::lock_guard guard(lock_);
  return items_;
}

std::optional<TrayItemAddress> StatusNotifierHost::wait_for_item() {
  // Polls for up to 20 seconds. Nothing removes entries from items_, so the list cannot be empty
  // again by the time front() is read.
  if (!eventually([this] { return !items().empty(); }, std::chrono::seconds(20))) return std::nullopt;
  return items().front();
}

// Strings and object paths come back as they are, other types in GVariant text form, such as
// "true" for a boolean. Any failed call, a timeout after 5 seconds included, also gives "".
std::string StatusNotifierHost::item_property(const TrayItemAddress& item, const char* name) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(connection_, item.bus_name.c_str(), item.path.c_str(),
                                                 "org.freedesktop.DBus.Properties", "Get",
                                                 g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                                 G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (answer == nullptr) {
    g_error_free(error);
    return "";
  }
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    text = g_variant_get_string(value, nullptr);
  else {
    gchar* printed = g_variant_print(value, FALSE);
    text = printed;
    g_free(printed);
  }
  g_variant_unref(value);
  g_variant_unref(answer);
  return text;
}

std::string StatusNotifierHost::menu_path(const TrayItemAddress& item) { return item_property(item, "Menu"); }

// Asks for the layout from the root (0) at unlimited depth (-1), with an empty name list that
// stands for all properties. Throws when the item answers with an error or not within 5 seconds.
std::vector<TrayMenuEntry> StatusNotifierHost::menu(const TrayItemAddress& item) {
  GError* error = nullptr;
  GVariant* answer =
      g_dbus_connection_call_sync(connection_, item.bus_name.c_str(), menu_path(item).c_str(), "com.canonical.dbusmenu",
                                  "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                  G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (answer == nullptr) {
    const std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("GetLayout: " + text);
  }
  // The answer is (revision, root). The root is just a container, so its children, field 2 of (id,
  // properties, children), become the top-level entries.
  GVariant* root = g_variant_get_child_value(answer, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<TrayMenuEntry> entries;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* node = g_variant_get_variant(boxed);
    entries.push_back(entry_from(node));
    g_variant_unref(node);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(answer);
  return entries;
}

// Sends the "clicked" event for an id taken from menu(), and returns once the program has answered
// the call. What the click sets off may still be under way then, so a caller should poll for its
// effect.
void StatusNotifierHost::click(const TrayItemAddress& item, int id) {
  GError* error = nullptr;
  GVariant* answer =
      g_dbus_connection_call_sync(connection_, item.bus_name.c_str(), menu_path(item).c_str(), "com.canonical.dbusmenu",
                                  "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (answer == nullptr) {
    const std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("Event: " + text);
  }
  g_variant_unref(answer);
}
