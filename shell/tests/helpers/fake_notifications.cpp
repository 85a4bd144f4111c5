// A stand-in desktop notification service for the shell's end-to-end test, on the session bus
// the test runs under (dbus-run-session). Every Notify call is printed as one JSON line; a line
// "click <id>" on standard input makes it report that the user clicked that notification.
#include <gio/gio.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// Shared by main, which sets it before the loop runs, and by click, which emits signals on it.
GDBusConnection* bus = nullptr;
// Counter for new notification ids; the first Notify without a replaces id gets 1.
guint32 last_id = 0;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    if (name == "Notify") {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // "&s" borrows strings from params without copying, so they stay valid only while params
        // does. "as" yields an iterator that must be freed, and "@a{sv}" a reference that must be
        // unreferenced; both are released below.
        g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                      &actions, &hints, &timeout);
        nlohmann::json line = {{"app", app}, {"summary", summary}, {"body", body}};
        line["actions"] = nlohmann::json::array();
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) {
            line["actions"].push_back(action);
        }
        g_variant_iter_free(actions);
        g_variant_unref(hints);
        // A nonzero replaces id is answered with that same id. Otherwise the counter advances: two
        // new calls get 1 and 2, and a later call replacing 1 gets 1 again.
        const guint32 id = replaces != 0 ? replaces : ++last_id;
        line["id"] = id;
        // Flushed so a test reading the pipe sees each line as soon as it is written, not when the
        // buffer fills.
        std::printf("%s\n", line.dump().c_str());
        std::fflush(stdout);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "GetCapabilities") {
        const gchar* caps[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@as)", g_variant_new_strv(caps, -1)));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "fake", "tovra-tests", "1", "1.2"));
    } else {
        // CloseNotification and any other method get an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// Runs on the main loop, queued by the stdin thread. It broadcasts ActionInvoked with the
// "default" action for the given id, since no destination is named.
gboolean click(gpointer data) {
    const auto id = static_cast<guint32>(GPOINTER_TO_UINT(data));
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    // Runs once per queued click.
    return G_SOURCE_REMOVE;
}

} // namespace

int main() {
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "fake_notifications: no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Static because the vtable must stay valid for as long as the object is registered, beyond
    // this statement.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The ready line is printed only once the service name is owned, so a test can wait for it
    // before letting the shell send notifications.
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("{\"ready\":true}\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer loop) {
            std::fprintf(stderr, "fake_notifications: could not own the service name\n");
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
        },
        loop, nullptr);
    // getline blocks, so stdin is read on its own thread, which hands each click to the main loop
    // through g_idle_add instead of emitting from this thread.
    std::thread([loop] {
        std::string command;
        while (std::getline(std::cin, command)) {
            if (command.rfind("click ", 0) == 0) {
                const auto id = static_cast<guint>(std::stoul(command.substr(6)));
                g_idle_add(click, GUINT_TO_POINTER(id));
            }
        }
        // End of input quits the loop, so closing the test's pipe ends the process.
        g_main_loop_quit(loop);
    }).detach();
    g_main_loop_run(loop);
    return 0;
}
