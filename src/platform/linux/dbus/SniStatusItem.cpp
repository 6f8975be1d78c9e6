/*
 * Publishes one status icon and its menu on a D-Bus connection, as an org.kde.StatusNotifierItem
 * object and a com.canonical.dbusmenu object, answering from fields the setters keep. Construction
 * registers both objects, asks for a bus name unique to the process and serial, and watches for
 * the status notifier watcher, registering with it whenever it appears. setMenu bumps a revision
 * and signals LayoutUpdated, so the tray fetches the flat menu again; its item ids are entry
 * indices plus one. Activation and clicks go to the handlers. remove() undoes everything on
 * destruction or when the connection closes; after that the setters only update fields.
 */
#include "platform/linux/dbus/SniStatusItem.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include "base/Log.h"

namespace pellora {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// Interface descriptions for both exported objects; the item interface must stay first and the
// menu interface second, because the constructor picks them by position.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
</node>)xml";

GDBusNodeInfo* introspection() {
    // Parsed once on first use and kept for the life of the process.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

// Menu labels treat "_" as the mnemonic marker; a literal one is written twice.
std::string menuLabel(const std::string& title) {
    // Example: "Save_As" becomes "Save__As", which the tray shows as Save_As.
    std::string label;
    for (char c : title) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

// A floating, empty a(iiay), used for the pixmap fields when there is no image.
GVariant* emptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

SniStatusItem::SniStatusItem(GDBusConnection* connection, Handlers handlers, int serial, ThemedIcon themedIcon)
    : connection_(connection), handlers_(std::move(handlers)),
      busName_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial)),
      themedIcon_(std::move(themedIcon)) {
    // Without a connection nothing is registered and remove() does nothing later; the setters
    // still keep their fields.
    if (!connection_) {
        reportNotShown("there is no session bus");
        return;
    }
    g_object_ref(connection_);
    cancellable_ = g_cancellable_new();
    // Kept so that remove() can disconnect this handler.
    closedHandler_ = g_signal_connect(connection_, "closed", G_CALLBACK(onConnectionClosed), this);
    static const GDBusInterfaceVTable itemTable = {onItemCall, onItemProperty, nullptr, {}};
    static const GDBusInterfaceVTable menuTable = {onMenuCall, onMenuProperty, nullptr, {}};
    itemObject_ = g_dbus_connection_register_object(connection_, kItemPath, introspection()->interfaces[0],
                                                    &itemTable, this, nullptr, nullptr);
    menuObject_ = g_dbus_connection_register_object(connection_, kMenuPath, introspection()->interfaces[1],
                                                    &menuTable, this, nullptr, nullptr);
    // The name request is sent without waiting for its answer, and ownsName_ is set at once so
    // that remove() releases the name in any case.
    callBus("RequestName", g_variant_new("(su)", busName_.c_str(), 0u));
    ownsName_ = true;
    // The appeared callback runs both for a watcher already present and for one that starts later,
    // so each new watcher gets a registration.
    watcherId_ = g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                onWatcherAppeared, onWatcherVanished, this, nullptr);
}

SniStatusItem::~SniStatusItem() { remove(); }

void SniStatusItem::remove() {
    // Also the guard that makes a second call (a closed bus, then destruction) do nothing, since
    // the end of this method clears connection_.
    if (!connection_) return;
    // Disconnected first, so the closed signal cannot call remove() again on an item being
    // destroyed.
    g_signal_handler_disconnect(connection_, closedHandler_);
    // Cancelling makes a pending watcher registration return without touching this item.
    g_cancellable_cancel(cancellable_);
    g_clear_object(&cancellable_);
    if (watcherId_) g_bus_unwatch_name(watcherId_);
    if (itemObject_) g_dbus_connection_unregister_object(connection_, itemObject_);
    if (menuObject_) g_dbus_connection_unregister_object(connection_, menuObject_);
    // Giving up the name is what tells the watcher, and through it the tray, that we left.
    if (ownsName_) callBus("ReleaseName", g_variant_new("(s)", busName_.c_str()));
    // Sent without waiting here: the flush holds the connection until it is done, and
    // should the process end first, the bus releases the name of a closed connection itself.
    g_dbus_connection_flush(connection_, nullptr, nullptr, nullptr);
    watcherId_ = itemObject_ = menuObject_ = 0;
    ownsName_ = false;
    closedHandler_ = 0;
    g_clear_object(&connection_);
}

void SniStatusItem::callBus(const char* method, GVariant* parameters) const {
    // Without a callback the call expects no reply, so nothing waits for one.
    g_dbus_connection_call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Logs once per item; later reasons, such as a watcher vanishing again or a refusal, are dropped.
void SniStatusItem::reportNotShown(const std::string& why) {
    if (reportedNotShown_) return;
    reportedNotShown_ = true;
    logLine("[shell] The status item is not shown: " + why + ". Pellora stays reachable through its windows.");
}

void SniStatusItem::onConnectionClosed(GDBusConnection*, gboolean, GError*, gpointer self) {
    logLine("[shell] The session bus closed: the status item is gone. Pellora stays reachable through its windows.");
    // The connection can no longer be used, so everything tied to it is let go; the item remains
    // as an object holding only its fields.
    static_cast<SniStatusItem*>(self)->remove();
}

void SniStatusItem::onWatcherAppeared(GDBusConnection*, const char*, const char*, gpointer self) {
    static_cast<SniStatusItem*>(self)->registerWithWatcher();
}

void SniStatusItem::onWatcherVanished(GDBusConnection*, const char*, gpointer self) {
    // Only logs; the item stays exported and registers again if a watcher appears.
    static_cast<SniStatusItem*>(self)->reportNotShown("no status notifier watcher runs");
}

void SniStatusItem::registerWithWatcher() {
    // Times out after 5 seconds; remove() cancels cancellable_, so the callback can outlive the
    // item only to see the cancellation.
    g_dbus_connection_call(
        connection_, kWatcherName, kWatcherPath, "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
        g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) g_variant_unref(reply);
            // Checked before the item pointer is used, because on cancellation the item may
            // already be destroyed.
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;  // the item is gone
            }
            auto* item = static_cast<SniStatusItem*>(self);
            if (error) {
                item->reportNotShown(std::string("the status notifier watcher refused it (") + error->message + ")");
                g_error_free(error);
            }
        },
        this);
}

void SniStatusItem::emitItemSignal(const char* name, GVariant* parameters) {
    if (!connection_) return;
    g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, name, parameters, nullptr);
}

void SniStatusItem::setImage(const std::optional<std::filesystem::path>& image, const std::string& fallbackSymbol,
                             const std::string& description) {
    description_ = description;
    pixmap_.clear();
    // A missing or unreadable file gives no pixbuf, which leaves the pixmap empty and the icon
    // name on the fallback symbol.
    GdkPixbuf* loaded = image ? gdk_pixbuf_new_from_file(image->c_str(), nullptr) : nullptr;
    // The themed icon is the same artwork as the image, so it goes with it; without the
    // image, a standard icon of the desktop's theme.
    iconName_ = loaded ? themedIcon_.name : fallbackSymbol;
    if (loaded) {
        // Every pixel is read as four bytes below, so an image without alpha first gets an opaque
        // alpha channel.
        GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(loaded) ? g_object_ref(loaded)
                                                              : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
        pixmapWidth_ = gdk_pixbuf_get_width(pixbuf);
        pixmapHeight_ = gdk_pixbuf_get_height(pixbuf);
        // Rows may be padded, so each row starts at y * stride rather than y * width * 4.
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        for (int y = 0; y < pixmapHeight_; ++y) {
            for (int x = 0; x < pixmapWidth_; ++x) {
                const guchar* rgba = pixels + y * stride + x * 4;
                // Pixels go out as A, R, G, B: red 255, green 0, blue 0 with alpha 128 becomes
                // 128, 255, 0, 0.
                pixmap_.insert(pixmap_.end(), {rgba[3], rgba[0], rgba[1], rgba[2]});
            }
        }
        g_object_unref(pixbuf);
        g_object_unref(loaded);
    }
    // Signalled on every call while connected, unlike the tooltip and menu setters, which skip
    // unchanged values.
    emitItemSignal("NewIcon");
}

void SniStatusItem::setToolTip(const std::string& toolTip) {
    // Unchanged text sends no signal.
    if (toolTip == toolTip_) return;
    toolTip_ = toolTip;
    emitItemSignal("NewToolTip");
}

void SniStatusItem::setMenu(const std::vector<StatusMenuEntry>& entries) {
    // An equal menu changes nothing, not even the revision.
    if (entries == entries_) return;
    entries_ = entries;
    // GetLayout reports this revision and AboutToShow compares it, so it moves even when no signal
    // can be sent.
    ++revision_;
    if (!connection_) return;
    g_dbus_connection_emit_signal(connection_, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
}

GVariant* SniStatusItem::onItemProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                        GError**, gpointer data) {
    auto* self = static_cast<SniStatusItem*>(data);
    const std::string property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string("pellora");
    if (property == "Title") return g_variant_new_string(self->description_.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconName") return g_variant_new_string(self->iconName_.c_str());
    if (property == "IconThemePath") return g_variant_new_string(self->themedIcon_.themePath.c_str());
    if (property == "AttentionIconName") return g_variant_new_string("");
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // The menu object is advertised even when there are no entries.
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    if (property == "IconPixmap") {
        if (self->pixmap_.empty()) return emptyPixmaps();
        // One pixmap entry holding the whole ARGB buffer, with the width and height set by
        // setImage.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, self->pixmap_.data(), self->pixmap_.size(), 1);
        GVariant* one = g_variant_new("(ii@ay)", self->pixmapWidth_, self->pixmapHeight_, bytes);
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
    }
    if (property == "ToolTip") {
        // The tooltip is the icon name, no pixmaps, the tooltip text as its title, and an empty
        // body.
        return g_variant_new("(s@a(iiay)ss)", self->iconName_.c_str(), emptyPixmaps(), self->toolTip_.c_str(), "");
    }
    return nullptr;
}

void SniStatusItem::onItemCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                               GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniStatusItem*>(data);
    // Every method gets an empty reply before any handler runs; ContextMenu, SecondaryActivate and
    // Scroll do nothing more.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A plain click; the tray host shows the exported menu itself on a right click.
    if (std::string(method) == "Activate" && self->handlers_.activate) self->handlers_.activate();
}

// Builds the dbusmenu node for entry `index` with id index + 1, since id 0 is the root: the third
// entry is id 3. Separators carry only their type. Other entries carry a label, an enabled state,
// a checkmark state for toggles, and a Control shortcut when there is a key equivalent.
GVariant* SniStatusItem::menuItem(std::size_t index) const {
    const StatusMenuEntry& entry = entries_[index];
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    if (entry.kind == StatusMenuEntry::Kind::separator) {
        g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("separator"));
    } else {
        g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(menuLabel(entry.title).c_str()));
        g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
        if (entry.kind == StatusMenuEntry::Kind::toggle) {
            g_variant_builder_add(&properties, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
            g_variant_builder_add(&properties, "{sv}", "toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
        }
        if (!entry.keyEquivalent.empty()) {
            const char* keys[] = {"Control", entry.keyEquivalent.c_str(), nullptr};
            // The shortcut is a list of key combinations; this gives exactly one, Control plus the
            // key.
            GVariant* combination = g_variant_new_strv(keys, -1);
            g_variant_builder_add(&properties, "{sv}", "shortcut",
                                  g_variant_new_array(G_VARIANT_TYPE_STRING_ARRAY, &combination, 1));
        }
    }
    // Entries have no children of their own.
    return g_variant_new("(i@a{sv}@av)", static_cast<int>(index + 1), g_variant_builder_end(&properties),
                         g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
}

// The root, id 0, with every entry as a direct child; the menu has no nesting.
GVariant* SniStatusItem::layout() const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        g_variant_builder_add(&children, "v", menuItem(index));
    }
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_new("(i@a{sv}@av)", 0, g_variant_builder_end(&root), g_variant_builder_end(&children));
}

GVariant* SniStatusItem::onMenuProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                        GError**, gpointer) {
    const std::string property = name;
    // The menu-level properties are fixed: protocol version 3, left to right, normal status and no
    // extra icon theme paths.
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

void SniStatusItem::onMenuCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniStatusItem*>(data);
    const std::string name = method;
    // Maps a dbusmenu id back to an entry index: with four entries, ids 1 to 4 give 0 to 3, while
    // 0, 5 or a negative id give none.
    auto entryOf = [self](gint32 id) -> std::optional<std::size_t> {
        if (id < 1 || static_cast<std::size_t>(id) > self->entries_.size()) return std::nullopt;
        return static_cast<std::size_t>(id - 1);
    };
    if (name == "GetLayout") {
        // The menu is flat: every request is answered with the whole of it.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout()));
    } else if (name == "GetGroupProperties") {
        GVariantIter* ids = nullptr;
        // Only the ids are read; the requested property names are ignored, and each known item
        // answers with all its properties.
        g_variant_get(parameters, "(aias)", &ids, nullptr);
        GVariantBuilder answer;
        g_variant_builder_init(&answer, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id = 0;
        while (g_variant_iter_next(ids, "i", &id)) {
            // Unknown ids are left out of the answer rather than reported.
            if (auto entry = entryOf(id)) {
                GVariant* item = self->menuItem(*entry);
                GVariant* properties = g_variant_get_child_value(item, 1);
                g_variant_builder_add(&answer, "(i@a{sv})", id, properties);
                g_variant_unref(properties);
                // menuItem returns a floating value; sinking it and then releasing it frees it.
                g_variant_unref(g_variant_ref_sink(item));
            }
        }
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &answer));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        GVariant* value = nullptr;
        if (auto entry = entryOf(id)) {
            GVariant* item = g_variant_ref_sink(self->menuItem(*entry));
            GVariant* properties = g_variant_get_child_value(item, 1);
            // An entry that lacks the property, such as toggle-state on a plain item, gets the
            // error reply below, as does an unknown id.
            value = g_variant_lookup_value(properties, property, nullptr);
            g_variant_unref(properties);
            g_variant_unref(item);
        }
        if (value) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
            g_variant_unref(value);
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "No such property");
        }
    } else if (name == "Event" || name == "EventGroup") {
        std::vector<std::size_t> clicked;
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        // Unknown ids are collected as errors; for valid ids, only clicked events are acted on,
        // and any other event id is ignored.
        auto take = [&](gint32 id, const char* eventId) {
            auto entry = entryOf(id);
            if (!entry) {
                g_variant_builder_add(&errors, "i", id);
            } else if (std::string(eventId) == "clicked") {
                clicked.push_back(*entry);
            }
        };
        if (name == "Event") {
            gint32 id = 0;
            const char* eventId = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &eventId, nullptr, nullptr);
            take(id, eventId);
            // Event has no out arguments, so its errors are discarded.
            g_variant_builder_clear(&errors);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            gint32 id = 0;
            const char* eventId = nullptr;
            while (g_variant_iter_next(events, "(i&svu)", &id, &eventId, nullptr, nullptr)) take(id, eventId);
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        }
        // Answered first: what a click starts (a quit confirmation, say) may take a while.
        for (std::size_t entry : clicked) {
            // Handlers run in the order the events arrived; a duplicated click runs its handler
            // twice.
            if (self->handlers_.choose) self->handlers_.choose(entry);
        }
    } else if (name == "AboutToShow") {
        const auto before = self->revision_;
        // The handler may rebuild the menu through setMenu; a changed revision then makes
        // needUpdate true, so the tray fetches the layout again.
        if (self->handlers_.menuWillOpen) self->handlers_.menuWillOpen();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", self->revision_ != before));
    } else if (name == "AboutToShowGroup") {
        const auto before = self->revision_;
        if (self->handlers_.menuWillOpen) self->handlers_.menuWillOpen();
        GVariantBuilder updates;
        g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
        // Only the root, id 0, is ever reported as needing an update, since the flat menu is
        // fetched whole; the requested ids are not checked, so no errors are sent.
        if (self->revision_ != before) g_variant_builder_add(&updates, "i", 0);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
    } else {
        // Any other method name gets the standard unknown-method error.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

}  // namespace pellora
