/*
 * Adds a ToolTip property to a StatusNotifierItem that another library exports on the session bus,
 * working from a GDBus message filter. Incoming Properties calls on an item path are inspected:
 * Get for ToolTip is answered here and the call dropped, while a GetAll for the item interface is
 * remembered by sender and serial. When the matching outgoing reply passes the filter, its
 * dictionary is rebuilt with ToolTip added. set() changes the text and emits NewToolTip on the
 * last path a panel asked about; mutex_ guards the text, that path and the pending set, since
 * set() and the filter can run on different threads.
 */
#include "shell/gtk/item_tool_tip.h"

#include <gio/gio.h>

#include <string_view>

namespace sm::shell {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Where the indicator library puts its items (its menus live below them).
constexpr std::string_view kItemPathPrefix = "/org/ayatana/NotificationItem/";

// True only for a direct child of the prefix: "/org/ayatana/NotificationItem/x" passes,
// "/org/ayatana/NotificationItem/x/Menu" does not.
bool isItemPath(const char* path) {
  if (path == nullptr) return false;
  const std::string_view p(path);
  return p.starts_with(kItemPathPrefix) &&
         p.find('/', kItemPathPrefix.size()) == std::string_view::npos;
}

}  // namespace

ItemToolTip::ItemToolTip(std::string title) : title_(std::move(title)) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The filter sees every message on the shared session connection, in both directions; without a
  // bus the object stays inert and set() only stores the text.
  if (bus_ != nullptr) filter_ = g_dbus_connection_add_filter(bus_, &filter, this, nullptr);
}

ItemToolTip::~ItemToolTip() {
  if (bus_ == nullptr) return;
  g_dbus_connection_remove_filter(bus_, filter_);
  g_object_unref(bus_);
}

void ItemToolTip::set(const std::string& text) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    // Unchanged text sends no signal; the path is copied out so the signal is emitted without
    // holding the lock.
    if (text == text_) return;
    text_ = text;
    path = itemPath_;
  }
  // No signal until a panel has asked for the item, since only then is its path known.
  if (bus_ != nullptr && !path.empty())
    g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), kItemInterface, "NewToolTip",
                                  nullptr, nullptr);
}

GVariant* ItemToolTip::value() {
  // No icon of its own (the item's icon stands), the app's name as its title
  // and the status below it.
  return g_variant_new("(sa(iiay)ss)", "", nullptr, title_.c_str(), text_.c_str());
}

GDBusMessage* ItemToolTip::filter(GDBusConnection*, GDBusMessage* message, int incoming,
                                  void* self) {
  auto* t = static_cast<ItemToolTip*>(self);
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  // Returning the message lets GDBus deliver or send it unchanged; returning nullptr drops it.
  if (incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) return t->incomingCall(message);
  if (!incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) return t->outgoingReply(message);
  return message;
}

GDBusMessage* ItemToolTip::incomingCall(GDBusMessage* message) {
  const char* path = g_dbus_message_get_path(message);
  if (g_strcmp0(g_dbus_message_get_interface(message), kProperties) != 0 || !isItemPath(path))
    return message;
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  const char* interface = nullptr;
  const char* property = nullptr;
  // The GetAll call itself goes on to the library; only its sender and serial are kept, so
  // outgoingReply can spot the reply by its destination and reply serial.
  if (g_strcmp0(member, "GetAll") == 0 && body != nullptr &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
    g_variant_get(body, "(&s)", &interface);
    if (g_strcmp0(interface, kItemInterface) != 0) return message;
    std::lock_guard lock(mutex_);
    itemPath_ = path;
    const char* sender = g_dbus_message_get_sender(message);
    pendingGetAll_.emplace(sender != nullptr ? sender : "", g_dbus_message_get_serial(message));
    return message;
  }
  if (g_strcmp0(member, "Get") == 0 && body != nullptr &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
    g_variant_get(body, "(&s&s)", &interface, &property);
    if (g_strcmp0(interface, kItemInterface) != 0 || g_strcmp0(property, "ToolTip") != 0)
      return message;
    // The library has no such property, so the reply is built and sent here, and the original call
    // is released and dropped so the library never sees it.
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    {
      std::lock_guard lock(mutex_);
      itemPath_ = path;
      g_dbus_message_set_body(reply, g_variant_new("(v)", value()));
    }
    g_dbus_connection_send_message(bus_, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    return nullptr;  // answered here
  }
  return message;
}

GDBusMessage* ItemToolTip::outgoingReply(GDBusMessage* message) {
  const char* destination = g_dbus_message_get_destination(message);
  std::lock_guard lock(mutex_);
  // An entry is erased on its first match, even when the reply body then turns out not to be a
  // property dictionary.
  if (pendingGetAll_.empty()) return message;
  const auto it = pendingGetAll_.find(
      {destination != nullptr ? destination : "", g_dbus_message_get_reply_serial(message)});
  if (it == pendingGetAll_.end()) return message;
  pendingGetAll_.erase(it);
  GVariant* body = g_dbus_message_get_body(message);
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) return message;
  // The library's properties, and ours.
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
  GVariant* dict = g_variant_get_child_value(body, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const char* key = nullptr;
  GVariant* value = nullptr;
  // Any ToolTip the library reports is skipped, so the dictionary holds one ToolTip, the one from
  // value().
  while (g_variant_iter_loop(&iter, "{&sv}", &key, &value))
    if (g_strcmp0(key, "ToolTip") != 0) g_variant_builder_add(&all, "{sv}", key, value);
  g_variant_unref(dict);
  g_variant_builder_add(&all, "{sv}", "ToolTip", this->value());
  // The reply's body is replaced on a copy; if copying fails the builder is cleared and the
  // library's reply goes out as it was, otherwise the original is released and the copy goes out
  // instead.
  GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
  if (copy == nullptr) {
    g_variant_builder_clear(&all);
    return message;
  }
  g_dbus_message_set_body(copy, g_variant_new("(a{sv})", &all));
  g_object_unref(message);
  return copy;
}

}  // namespace sm::shell
