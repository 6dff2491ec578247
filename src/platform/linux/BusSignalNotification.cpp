/*
 * Turns a bus signal into a notification. A signal is first tried as a Post; if its interface,
 * member or body does not fit, it is mapped generically to a name, an object and a flat
 * dictionary. InfoBuilder collects that dictionary under the rule that the first value for a key
 * stays, so the order in which entries are added decides which one wins.
 */
#include "platform/linux/BusSignalNotification.h"

#include <gio/gio.h>

#include <set>
#include <vector>

namespace tarvel::platform {

namespace {

// Bounds the recursion of addDictionary. Top-level dictionaries start at depth 1; one nested
// deeper than depth 16 is still kept whole as a value but not spread into keys of its own.
constexpr int kMaxNesting = 16;

bool isStringKeyedDictionary(GVariant* value) {
  const GVariantType* type = g_variant_get_type(value);
  if (!g_variant_type_is_array(type)) return false;
  const GVariantType* element = g_variant_type_element(type);
  return g_variant_type_is_dict_entry(element) &&
         g_variant_type_equal(g_variant_type_key(element), G_VARIANT_TYPE_STRING);
}

// The value with its variant wrappers taken off (a new reference).
VariantRef unwrapped(GVariant* value) {
  // Takes its own reference, so the result outlives the caller's. The loop also removes variants
  // inside variants.
  VariantRef current(g_variant_ref(value));
  while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT))
    current = VariantRef(g_variant_get_variant(current.get()));
  return current;
}

class InfoBuilder {
 public:
  // A key that is already present is ignored, without an error.
  void add(const std::string& key, VariantRef value) {
    if (!keys_.insert(key).second) return;
    entries_.emplace_back(key, std::move(value));
  }
  // The entries of a string-keyed dictionary, nested ones under "outer.inner".
  void addDictionary(GVariant* dictionary, const std::string& prefix, int depth) {
    gsize count = g_variant_n_children(dictionary);
    for (gsize i = 0; i < count; ++i) {
      VariantRef entry(g_variant_get_child_value(dictionary, i));
      VariantRef key(g_variant_get_child_value(entry.get(), 0));
      VariantRef item(g_variant_get_child_value(entry.get(), 1));
      VariantRef value = unwrapped(item.get());
      if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_HANDLE)) continue;
      std::string name = prefix + g_variant_get_string(key.get(), nullptr);
      // The nested dictionary is added whole and then entry by entry: {"a": {"b": 1}} gives "a"
      // with the dictionary and "a.b" with 1.
      add(name, value);
      if (depth < kMaxNesting && isStringKeyedDictionary(value.get()))
        addDictionary(value.get(), name + ".", depth + 1);
    }
  }
  VariantRef build() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // "{sv}" wraps each value in one variant again, which is why the values are stored unwrapped.
    // The builder takes its own references.
    for (const auto& [key, value] : entries_)
      g_variant_builder_add(&builder, "{sv}", key.c_str(), value.get());
    return VariantRef(g_variant_builder_end(&builder));
  }

 private:
  std::set<std::string> keys_;
  std::vector<std::pair<std::string, VariantRef>> entries_;
};

// Post's user information as a{sv} (any a{s?} is accepted); none when it is empty.
VariantRef postedUserInfo(GVariant* dictionary) {
  if (g_variant_n_children(dictionary) == 0) return {};
  // Already the wanted type, so it is shared and not rebuilt. Other value types go through the
  // builder: a{ss} {"k": "x"} becomes {"k": <"x">}, with nested dictionaries left as they are.
  if (g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT))
    return VariantRef(g_variant_ref(dictionary));
  InfoBuilder info;
  gsize count = g_variant_n_children(dictionary);
  for (gsize i = 0; i < count; ++i) {
    VariantRef entry(g_variant_get_child_value(dictionary, i));
    VariantRef key(g_variant_get_child_value(entry.get(), 0));
    VariantRef value(g_variant_get_child_value(entry.get(), 1));
    info.add(g_variant_get_string(key.get(), nullptr), value);
  }
  return info.build();
}

// Writes to `out` once the whole form has been accepted, so after false the caller can go on
// filling the same object.
bool readPost(const BusSignal& signal, BusNotification& out) {
  if (signal.interface != kPostInterface || signal.member != kPostMember || !signal.parameters)
    return false;
  GVariant* body = signal.parameters;
  gsize count = g_variant_n_children(body);
  const gchar* type = g_variant_get_type_string(body);
  bool fits = g_str_equal(type, "(s)") || g_str_equal(type, "(ss)");
  // The three-argument form is checked piece by piece because the dictionary's value type may
  // vary, which a comparison with one type string cannot express.
  if (!fits && count == 3) {
    VariantRef first(g_variant_get_child_value(body, 0));
    VariantRef second(g_variant_get_child_value(body, 1));
    VariantRef third(g_variant_get_child_value(body, 2));
    fits = g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING) &&
           g_variant_is_of_type(second.get(), G_VARIANT_TYPE_STRING) &&
           isStringKeyedDictionary(third.get());
  }
  if (!fits) return false;
  VariantRef name(g_variant_get_child_value(body, 0));
  out.name = g_variant_get_string(name.get(), nullptr);
  if (count >= 2) {
    VariantRef object(g_variant_get_child_value(body, 1));
    const gchar* text = g_variant_get_string(object.get(), nullptr);
    if (*text) out.object = text;
  }
  if (count == 3) {
    VariantRef info(g_variant_get_child_value(body, 2));
    out.userInfo = postedUserInfo(info.get());
  }
  out.native = true;
  return true;
}

}  // namespace

BusNotification busNotificationOfSignal(const BusSignal& signal) {
  BusNotification out;
  if (readPost(signal, out)) return out;
  out.name = signal.interface + "." + signal.member;
  out.object = signal.path;
  InfoBuilder info;
  std::vector<VariantRef> dictionaries;
  gsize count = signal.parameters ? g_variant_n_children(signal.parameters) : 0;
  for (gsize i = 0; i < count; ++i) {
    VariantRef argument(g_variant_get_child_value(signal.parameters, i));
    VariantRef value = unwrapped(argument.get());
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_HANDLE)) continue;
    // The number is the argument's position, so a skipped file descriptor leaves a gap: (s, h, s)
    // gives "arg0" and "arg2".
    info.add("arg" + std::to_string(i), value);
    if (isStringKeyedDictionary(value.get())) dictionaries.push_back(value);
  }
  info.add("sender", VariantRef(g_variant_new_string(signal.sender.c_str())));
  info.add("bus", VariantRef(g_variant_new_string(signal.bus)));
  // Comes last so that a dictionary entry called "sender", "bus" or "arg0" cannot displace the
  // values set above. Between two dictionaries with the same key, the earlier argument wins.
  for (const auto& dictionary : dictionaries) info.addDictionary(dictionary.get(), "", 1);
  out.userInfo = info.build();
  return out;
}

// "org.a.B.Changed" gives "org.a.B" and "Changed". "Foo.Bar" is refused, since an interface name
// itself needs at least two parts. The outputs are already written when the validity check fails,
// so they mean something only after true.
bool splitSignalName(const std::string& name, std::string& interface, std::string& member) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  interface = name.substr(0, dot);
  member = name.substr(dot + 1);
  return g_dbus_is_interface_name(interface.c_str()) && g_dbus_is_member_name(member.c_str());
}

}  // namespace tarvel::platform
