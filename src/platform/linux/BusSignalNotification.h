#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace tarvel::platform {

// The interface and member of the notifications that Tarvel's own posters broadcast:
// Post(s name, s object, a{sv} userInfo) on any path (posters use
// /org/tarvel/DistributedNotifications).
inline constexpr const char* kPostInterface = "org.tarvel.DistributedNotifications1";
inline constexpr const char* kPostMember = "Post";
inline constexpr const char* kPostPath = "/org/tarvel/DistributedNotifications";

// An owned GVariant reference: takes over a full or floating reference.
class VariantRef {
 public:
  VariantRef() = default;
  explicit VariantRef(GVariant* value) : value_(value ? g_variant_take_ref(value) : nullptr) {}
  VariantRef(const VariantRef& other)
      : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
  VariantRef(VariantRef&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  VariantRef& operator=(VariantRef other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~VariantRef() {
    if (value_) g_variant_unref(value_);
  }
  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  GVariant* value_ = nullptr;
};

// A signal as the bus delivered it.
struct BusSignal {
  const char* bus = "session";  // "session" or "system"
  std::string sender;           // the sender's well-known name if it owns one, else its unique name
  std::string path;
  std::string interface;
  std::string member;
  GVariant* parameters = nullptr;  // a tuple; not owned
};

// A signal read as a distributed notification.
struct BusNotification {
  std::string name;
  std::optional<std::string> object;
  VariantRef userInfo;  // a{sv}, or none
  bool native = false;  // posted in Tarvel's own form
};

// A Post in one of its accepted forms, (s), (ss) or (s, s, any a{s?}), is the notification
// it names ("" and an empty dictionary meaning none). Every other signal is the
// notification INTERFACE.MEMBER with its path as object and user information "arg0".."argN"
// (variants unwrapped, file descriptors left out), the entries of string-keyed dictionary
// arguments under their own keys (nested ones as "outer.inner"; never replacing an argN),
// "sender" and "bus".
BusNotification busNotificationOfSignal(const BusSignal& signal);

// True when the name splits at its last dot into a valid interface and member name.
bool splitSignalName(const std::string& name, std::string& interface, std::string& member);

}  // namespace tarvel::platform
