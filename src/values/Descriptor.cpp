/*
 * Builds descriptors and looks up record fields. The scalar factories share one helper that copies
 * a number's bytes, and the user-record factories both end in a 'reco' whose single field is a
 * 'usrf' list.
 */
#include "values/Descriptor.h"

#include <cstring>

namespace tarvel {

namespace {
// T fixes the byte count, which must suit the type code because the conversion to host values
// rejects a scalar of another size. An int16 gives two bytes, for example.
template <typename T>
Descriptor scalar(const char* type, T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return Descriptor::ofType(fourCharCode(type), std::move(bytes));
}
}  // namespace

Descriptor Descriptor::ofType(FourCharCode type, std::string bytes) {
  Descriptor d;
  d.type = type;
  d.bytes = std::move(bytes);
  return d;
}

Descriptor Descriptor::null() {
  return ofType(fourCharCode("null"), {});
}
Descriptor Descriptor::text(std::string utf8) {
  return ofType(fourCharCode("utf8"), std::move(utf8));
}
// Units are copied in native order without adding a byte-order mark; a reader has to assume native
// order when the text holds none.
Descriptor Descriptor::utf16Text(const std::u16string& text) {
  std::string bytes(text.size() * 2, '\0');
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return ofType(fourCharCode("utxt"), std::move(bytes));
}
// Passing uint8_t fixes the data at one byte, whatever the size of bool.
Descriptor Descriptor::boolean(bool value) {
  return scalar<std::uint8_t>("bool", value ? 1 : 0);
}
Descriptor Descriptor::int16(std::int16_t value) {
  return scalar("shor", value);
}
Descriptor Descriptor::int32(std::int32_t value) {
  return scalar("long", value);
}
Descriptor Descriptor::uint32(std::uint32_t value) {
  return scalar("magn", value);
}
Descriptor Descriptor::int64(std::int64_t value) {
  return scalar("comp", value);
}
Descriptor Descriptor::single(float value) {
  return scalar("sing", value);
}
Descriptor Descriptor::real(double value) {
  return scalar("doub", value);
}
Descriptor Descriptor::typeCode(FourCharCode code) {
  return scalar("type", code);
}
Descriptor Descriptor::enumerated(FourCharCode code) {
  return scalar("enum", code);
}

Descriptor Descriptor::list(std::vector<Descriptor> items) {
  Descriptor d;
  d.type = fourCharCode("list");
  d.items = std::move(items);
  return d;
}

Descriptor Descriptor::record(std::vector<std::pair<FourCharCode, Descriptor>> fields) {
  Descriptor d;
  d.type = fourCharCode("reco");
  d.fields = std::move(fields);
  return d;
}

// Flattens the pairs into label, value, label, value: (a, 1) and (b, 2) become four items. Labels
// are copied into 'utf8' descriptors, while the values are moved.
Descriptor Descriptor::userRecord(std::vector<std::pair<std::string, Descriptor>> fields) {
  std::vector<Descriptor> items;
  items.reserve(fields.size() * 2);
  for (auto& [label, value] : fields) {
    items.push_back(text(label));
    items.push_back(std::move(value));
  }
  return userFieldRecord(std::move(items));
}

// The items are taken as given, so the caller must supply an even number; fromDescriptor turns a
// record with an odd count into null.
Descriptor Descriptor::userFieldRecord(std::vector<Descriptor> labelsAndValues) {
  Descriptor d;
  d.type = fourCharCode("reco");
  d.fields.reserve(1);
  d.fields.emplace_back(codes::kUserFields, list(std::move(labelsAndValues)));
  return d;
}

// The first match wins if a keyword occurs twice. The pointer refers into `fields`, so it must not
// be used after that vector changes or the descriptor is gone.
const Descriptor* Descriptor::field(FourCharCode keyword) const {
  for (const auto& [key, value] : fields)
    if (key == keyword) return &value;
  return nullptr;
}

}  // namespace tarvel
