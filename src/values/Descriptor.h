#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "values/FourCharCode.h"

namespace tarvel {

// The stand-in for an Apple-event descriptor: a type code plus data. Scalars carry their
// bytes (native byte order), 'list' carries items, 'reco' carries keyword fields; user
// fields of a record sit under 'usrf' as a list of alternating label and value items.
struct Descriptor {
  FourCharCode type = fourCharCode("null");
  std::string bytes;
  std::vector<Descriptor> items;
  std::vector<std::pair<FourCharCode, Descriptor>> fields;
  // Opaque engine object for 'scpt' values (a script or function handed over by the
  // engine); the host never looks inside.
  std::shared_ptr<void> object;

  static Descriptor null();
  static Descriptor text(std::string utf8);                 // 'utf8'
  static Descriptor utf16Text(const std::u16string& text);  // 'utxt'
  static Descriptor boolean(bool value);                    // 'bool'
  static Descriptor int16(std::int16_t value);              // 'shor'
  static Descriptor int32(std::int32_t value);              // 'long'
  static Descriptor uint32(std::uint32_t value);            // 'magn'
  static Descriptor int64(std::int64_t value);              // 'comp'
  static Descriptor single(float value);                    // 'sing'
  static Descriptor real(double value);                     // 'doub'
  static Descriptor typeCode(FourCharCode code);            // 'type'
  static Descriptor enumerated(FourCharCode code);          // 'enum'
  static Descriptor list(std::vector<Descriptor> items = {});
  static Descriptor record(std::vector<std::pair<FourCharCode, Descriptor>> fields = {});
  // A record whose only field is the 'usrf' list of alternating labels and values.
  static Descriptor userFieldRecord(std::vector<Descriptor> labelsAndValues);
  // A record of user fields: builds the 'usrf' list from label/value pairs.
  static Descriptor userRecord(std::vector<std::pair<std::string, Descriptor>> fields);
  static Descriptor ofType(FourCharCode type, std::string bytes);

  bool isList() const { return type == fourCharCode("list"); }
  bool isRecord() const { return type == fourCharCode("reco"); }

  // The field stored under a keyword of a record, or nullptr.
  const Descriptor* field(FourCharCode keyword) const;
};

}  // namespace tarvel
