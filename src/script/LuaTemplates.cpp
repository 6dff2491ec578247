#include "script/LuaTemplates.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/LuaValues.h"
#include "values/Conversion.h"

namespace tarvel::lua {

namespace {

constexpr std::size_t kTemplates = 4;
// Larger or deeper descriptors are pushed the ordinary way: their source would be long to
// compile and could reach the parser's nesting limit.
constexpr std::size_t kMaxNodes = 4000;
constexpr int kMaxDepth = 60;

constexpr FourCharCode kList = fourCharCode("list");
constexpr FourCharCode kRecord = fourCharCode("reco");
constexpr FourCharCode kUtf8 = fourCharCode("utf8");

// Writes Lua source that builds the value of a descriptor. Texts become string literals in
// which every byte outside a small safe set is a three-digit decimal escape, so no byte of
// the data can end the literal or reach the code around it. Values the source cannot
// spell (codes, null, held values, reals that are not finite) go into `extras`, which the
// function receives as its table `u`.
class TemplateWriter {
 public:
  std::string source;
  std::vector<const Descriptor*> extras;

  bool write(const Descriptor& d, int depth) {
    if (depth > kMaxDepth || ++nodes_ > kMaxNodes) return false;
    if (d.type == kList) {
      source += '{';
      for (const Descriptor& item : d.items) {
        if (!write(item, depth + 1)) return false;
        source += ',';
      }
      source += '}';
      return true;
    }
    if (d.type == kRecord) return writeRecord(d, depth);
    if (d.type == kUtf8) {
      writeText(d.bytes);
      return true;
    }
    if (writeNumberOrBoolean(d)) return true;
    writeExtra(d);
    return true;
  }

 private:
  // Mirrors the record rule of pushDescriptor: term labels first, then the user fields;
  // a trailing label without a value is left out, labels that are no text too.
  bool writeRecord(const Descriptor& d, int depth) {
    const Descriptor* userFields = d.field(codes::kUserFields);
    if (userFields && !userFields->isList()) userFields = nullptr;
    source += '{';
    for (const auto& [keyword, value] : d.fields) {
      if (keyword == codes::kUserFields && userFields) continue;
      source += '[';
      writeExtra(codeKey(keyword));
      source += "]=";
      if (!write(value, depth + 1)) return false;
      source += ',';
    }
    const std::size_t userCount = userFields ? userFields->items.size() / 2 : 0;
    for (std::size_t i = 0; i < userCount; ++i) {
      const Descriptor& label = userFields->items[2 * i];
      std::optional<std::string> text;
      if (label.type == kUtf8)
        text = label.bytes;
      else
        text = coerceDescriptorToText(label);
      if (!text) continue;
      source += '[';
      writeText(*text);
      source += "]=";
      if (!write(userFields->items[2 * i + 1], depth + 1)) return false;
      source += ',';
    }
    source += '}';
    return true;
  }

  bool writeNumberOrBoolean(const Descriptor& d) {
    const FourCharCode t = d.type;
    auto integer = [&](auto sample) {
      if (d.bytes.size() != sizeof sample) return false;
      std::memcpy(&sample, d.bytes.data(), sizeof sample);
      writeInteger(static_cast<std::int64_t>(sample));
      return true;
    };
    if (t == fourCharCode("long")) return integer(std::int32_t{});
    if (t == fourCharCode("shor")) return integer(std::int16_t{});
    if (t == fourCharCode("magn")) return integer(std::uint32_t{});
    if (t == fourCharCode("comp")) return integer(std::int64_t{});
    if (t == fourCharCode("doub") || t == fourCharCode("sing")) {
      double value = 0;
      if (t == fourCharCode("doub") && d.bytes.size() == sizeof(double)) {
        std::memcpy(&value, d.bytes.data(), sizeof value);
      } else if (t == fourCharCode("sing") && d.bytes.size() == sizeof(float)) {
        float single = 0;
        std::memcpy(&single, d.bytes.data(), sizeof single);
        value = single;
      } else {
        return false;
      }
      if (!std::isfinite(value)) return false;
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "(%a)", value);  // hexadecimal: exact
      source += buffer;
      return true;
    }
    if (t == fourCharCode("true") || t == fourCharCode("fals")) {
      source += t == fourCharCode("true") ? "true" : "false";
      return true;
    }
    if (t == fourCharCode("bool") && !d.bytes.empty()) {
      bool value = false;
      for (char c : d.bytes) value = value || c != 0;
      source += value ? "true" : "false";
      return true;
    }
    return false;
  }

  void writeInteger(std::int64_t value) {
    if (value == INT64_MIN) {
      source += "0x8000000000000000";  // a hexadecimal integer wraps to the smallest one
    } else if (value < 0) {
      source += "(-" + std::to_string(-value) + ")";
    } else {
      source += std::to_string(value);
    }
  }

  void writeText(const std::string& bytes) {
    source += '"';
    for (unsigned char c : bytes) {
      const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '.' || c == ',' ||
                        c == ':' || c == '/' || c == '-' || c == '+' || c == '@' || c == '=';
      if (safe) {
        source += static_cast<char>(c);
      } else {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(c));
        source += escape;
      }
    }
    source += '"';
  }

  void writeExtra(const Descriptor& d) {
    extras.push_back(&d);
    source += "u[" + std::to_string(extras.size()) + "]";
  }

  // Term-label keys are code objects; their descriptors live as long as the writer.
  const Descriptor& codeKey(FourCharCode code) {
    keys_.push_back(std::make_unique<Descriptor>(Descriptor::typeCode(code)));
    return *keys_.back();
  }

  std::size_t nodes_ = 0;
  // The code-key descriptors that extras point at; they live as long as the writer.
  std::vector<std::unique_ptr<Descriptor>> keys_;
};

// Compiles a template and keeps its function and extras in the registry; false when it
// cannot (the descriptor then takes the ordinary way).
bool makeTemplate(lua_State* L, Runtime& rt, const Descriptor& d,
                  Runtime::DescriptorTemplate& out) {
  TemplateWriter writer;
  writer.source = "local u = ... return ";
  if (!writer.write(d, 0)) return false;
  if (luaL_loadbufferx(L, writer.source.data(), writer.source.size(), "=(tarvel value)", "t") !=
      LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  out.functionRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_createtable(L, static_cast<int>(writer.extras.size()), 0);
  lua_Integer index = 0;
  for (const Descriptor* extra : writer.extras) {
    if (pushDescriptor(L, rt, *extra)) {
      lua_pop(L, 1);
      luaL_unref(L, LUA_REGISTRYINDEX, out.functionRef);
      out.functionRef = LUA_NOREF;
      return false;
    }
    lua_rawseti(L, -2, ++index);
  }
  out.extrasRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return true;
}

// The template of a descriptor, compiled when the descriptor comes the second time: one
// that changes at every call (a record holding the pointer position while it moves) is
// never worth compiling.
Runtime::DescriptorTemplate& templateFor(lua_State* L, Runtime& rt,
                                         const std::shared_ptr<const Descriptor>& d) {
  for (auto& entry : rt.templates) {
    if (entry.owner != d) continue;
    if (!entry.attempted) {
      entry.attempted = true;
      makeTemplate(L, rt, *d, entry);
    }
    return entry;
  }
  Runtime::DescriptorTemplate made;
  made.owner = d;
  if (rt.templates.size() < kTemplates) {
    rt.templates.push_back(std::move(made));
    return rt.templates.back();
  }
  Runtime::DescriptorTemplate& slot = rt.templates[rt.nextTemplate];
  luaL_unref(L, LUA_REGISTRYINDEX, slot.functionRef);
  luaL_unref(L, LUA_REGISTRYINDEX, slot.extrasRef);
  slot = std::move(made);
  rt.nextTemplate = (rt.nextTemplate + 1) % kTemplates;
  return slot;
}

}  // namespace

const char* pushSharedDescriptor(lua_State* L, Runtime& rt,
                                 const std::shared_ptr<const Descriptor>& d) {
  static const Descriptor kNull = Descriptor::null();
  const bool container = d && (d->type == kList || d->type == kRecord);
  // Only a descriptor the caller keeps (it holds a reference besides this one) comes again.
  if (!container || d.use_count() < 2) return pushDescriptor(L, rt, d ? *d : kNull);
  if (!lua_checkstack(L, 4)) return "the value nests deeper than 200 levels";
  Runtime::DescriptorTemplate& entry = templateFor(L, rt, d);
  if (entry.functionRef == LUA_NOREF) return pushDescriptor(L, rt, *d);
  lua_rawgeti(L, LUA_REGISTRYINDEX, entry.functionRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, entry.extrasRef);
  lua_call(L, 1, 1);
  return nullptr;
}

}  // namespace tarvel::lua
