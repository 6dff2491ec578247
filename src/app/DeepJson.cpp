#include "app/DeepJson.h"

#include <vector>

namespace tarvel {

namespace {

// A container being walked and the next of its members.
struct Open {
  const Json* container;
  Json::const_iterator next;
};

}  // namespace

bool jsonNestsDeeperThan(const Json& value, std::size_t levels) {
  if (!value.is_structured()) return false;
  std::vector<Open> path{{&value, value.cbegin()}};
  while (!path.empty()) {
    Open& open = path.back();
    if (open.next == open.container->cend()) {
      path.pop_back();
      continue;
    }
    const Json& member = *open.next++;
    if (!member.is_structured()) continue;
    if (path.size() > levels) return true;
    path.push_back({&member, member.cbegin()});
  }
  return false;
}

std::string jsonText(const Json& value) {
  std::string out;
  // Scalars and keys are written by the library's own serializer, so that numbers and
  // escapes come out exactly as dump() writes them.
  nlohmann::detail::serializer<Json> scalars(nlohmann::detail::output_adapter<char>(out), ' ',
                                             Json::error_handler_t::replace);
  Json key = std::string();
  std::vector<Open> path;
  auto write = [&](const Json& item) {
    if (!item.is_structured()) {
      scalars.dump(item, false, false, 0);
    } else if (item.empty()) {
      out += item.is_array() ? "[]" : "{}";
    } else {
      out += item.is_array() ? '[' : '{';
      path.push_back({&item, item.cbegin()});
    }
  };
  write(value);
  while (!path.empty()) {
    Open& open = path.back();
    if (open.next == open.container->cend()) {
      out += open.container->is_array() ? ']' : '}';
      path.pop_back();
      continue;
    }
    if (open.next != open.container->cbegin()) out += ',';
    if (open.container->is_object()) {
      key.get_ref<std::string&>() = open.next.key();
      scalars.dump(key, false, false, 0);
      out += ':';
    }
    const Json& member = *open.next++;
    write(member);  // may add to `path`: `open` is not used after this
  }
  return out;
}

}  // namespace tarvel
