// Real-time scheduling directly (root, CAP_SYS_NICE or an RLIMIT_RTPRIO
// grant) or through RealtimeKit, as desktop sessions give it to their users.

#include "realtime_linux.h"

#include <gio/gio.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char* RTKIT_NAME = "org.freedesktop.RealtimeKit1";
constexpr const char* RTKIT_PATH = "/org/freedesktop/RealtimeKit1";
constexpr int RTKIT_TIMEOUT_MS = 1000;
// RealtimeKit grants real time only to a process that limits how long a
// real-time thread may run without sleeping. The callback sleeps between
// buffers; a thread that spins this long is stuck, and the kernel ends it.
constexpr std::int64_t RUN_LIMIT_US = 200000;

GVariant* rtkit_property(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, RTKIT_NAME, RTKIT_PATH, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", RTKIT_NAME, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, RTKIT_TIMEOUT_MS, nullptr, nullptr);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::int64_t rtkit_number(GDBusConnection* bus, const char* name, std::int64_t otherwise) {
  GVariant* value = rtkit_property(bus, name);
  if (!value) return otherwise;
  std::int64_t number = otherwise;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
    number = g_variant_get_int32(value);
  else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
    number = g_variant_get_int64(value);
  g_variant_unref(value);
  return number;
}

bool limit_run_time(std::int64_t most_us) {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  const auto wanted = static_cast<rlim_t>(std::min(most_us, RUN_LIMIT_US));
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= wanted) return true;
  limit.rlim_cur = limit.rlim_max = wanted;
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool ask_rtkit(pid_t thread, int priority) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!bus) return false;
  bool granted = false;
  const std::int64_t most_priority = rtkit_number(bus, "MaxRealtimePriority", 0);
  if (most_priority > 0 && limit_run_time(rtkit_number(bus, "RTTimeUSecMax", RUN_LIMIT_US))) {
    const auto asked = static_cast<std::uint32_t>(std::min<std::int64_t>(priority, most_priority));
    GVariant* reply = g_dbus_connection_call_sync(bus, RTKIT_NAME, RTKIT_PATH, RTKIT_NAME, "MakeThreadRealtime",
                                                  g_variant_new("(tu)", static_cast<std::uint64_t>(thread), asked),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, RTKIT_TIMEOUT_MS, nullptr, nullptr);
    if (reply) {
      granted = true;
      g_variant_unref(reply);
    }
  }
  g_object_unref(bus);
  return granted;
}

}  // namespace

bool make_thread_realtime(pid_t thread, int priority) {
  // Children forked from the thread start as ordinary threads again.
  const sched_param param{priority};
  if (sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return true;
  return ask_rtkit(thread, priority);
}
