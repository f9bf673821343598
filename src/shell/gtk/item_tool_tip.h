#pragma once
// The ToolTip of our StatusNotifierItem. The indicator library exports the
// item without one, so panels would show only its bare Title: this answers
// for the property on the bus beside the library, from a filter on the
// session connection. It adds ToolTip to the library's GetAll answers,
// answers Get("ToolTip") itself, and signals NewToolTip when the text
// changes. Nothing else on the connection is touched.

#include <mutex>
#include <set>
#include <string>
#include <utility>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;
typedef struct _GVariant GVariant;

namespace sm::shell {

class ItemToolTip {
 public:
  // `title` heads the tooltip (the app's name); the text follows below it.
  explicit ItemToolTip(std::string title);
  ~ItemToolTip();
  ItemToolTip(const ItemToolTip&) = delete;
  ItemToolTip& operator=(const ItemToolTip&) = delete;

  void set(const std::string& text);

 private:
  static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, int incoming,
                              void* self);
  GDBusMessage* incomingCall(GDBusMessage* message);
  GDBusMessage* outgoingReply(GDBusMessage* message);
  GVariant* value();  // (sa(iiay)ss), under mutex_

  GDBusConnection* bus_ = nullptr;
  unsigned filter_ = 0;
  std::mutex mutex_;  // the filter runs on GDBus's own thread
  std::string title_;
  std::string text_;
  std::string itemPath_;  // where panels have asked for the item
  std::set<std::pair<std::string, unsigned>> pendingGetAll_;  // sender, serial
};

}  // namespace sm::shell
