/*
 * Renders a menu tree as JSON using a work list of menus and the places their JSON belongs. Items
 * are first written with a null submenu, and each nested menu later overwrites that null when its
 * turn comes.
 */
#include "menus/MenuJson.h"

#include <glib.h>

#include <utility>
#include <vector>

namespace tarvel {

namespace {

using Json = nlohmann::ordered_json;

const char* stateName(MenuItemState state) {
  switch (state) {
    case MenuItemState::On:
      return "on";
    case MenuItemState::Mixed:
      return "mixed";
    case MenuItemState::Off:
      break;
  }
  return "off";
}

Json actionName(MenuItemAction action) {
  switch (action) {
    case MenuItemAction::Select:
      return "select";
    case MenuItemAction::Login:
      return "login";
    case MenuItemAction::Quit:
      return "quit";
    case MenuItemAction::Version:
    case MenuItemAction::None:
      break;
  }
  return nullptr;
}

Json itemToJson(const MenuItem& item) {
  if (item.isSeparator) return {{"type", "separator"}};
  Json out;
  // The JSON type keeps insertion order, so the order of these assignments is the order of the
  // output; a new key has to be put in its alphabetical place.
  out["action"] = actionName(item.action);
  out["enabled"] = item.enabled;
  out["html"] = item.html ? Json(validUtf8(*item.html)) : Json(nullptr);
  out["image"] = item.image ? imageToJson(*item.image) : Json(nullptr);
  out["state"] = stateName(item.state);
  out["submenu"] = nullptr;
  out["tag"] = item.tag;
  out["title"] = validUtf8(item.title);
  out["type"] = "item";
  return out;
}

}  // namespace

std::string validUtf8(const std::string& text) {
  // The length is passed explicitly, so an embedded NUL counts as invalid and is replaced instead
  // of cutting the text short. The replacement string is allocated by GLib and must be freed after
  // the copy.
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid ? valid : "";
  g_free(valid);
  return out;
}

nlohmann::ordered_json imageToJson(const Image& image) {
  return {{"height", image.height}, {"source", validUtf8(image.source)}, {"width", image.width}};
}

nlohmann::ordered_json menuToJson(const Menu& menu) {
  Json root;
  // Each menu's item array is complete before its submenus are filled in, so the places
  // the pending submenus go to do not move.
  std::vector<std::pair<const Menu*, Json*>> pending{{&menu, &root}};
  while (!pending.empty()) {
    auto [current, target] = pending.back();
    pending.pop_back();
    Json items = Json::array();
    for (const auto& item : current->items()) items.push_back(itemToJson(item));
    *target = {{"id", current->id()}, {"items", std::move(items)}};
    Json& placed = (*target)["items"];
    // Separators have an array element too, so index i means the same item on both sides. The
    // "submenu" key already exists in a title item, so taking its address adds no key that could
    // move the others.
    for (std::size_t i = 0; i < current->items().size(); ++i)
      if (const auto& submenu = current->items()[i].submenu)
        pending.emplace_back(submenu.get(), &placed[i]["submenu"]);
  }
  return root;
}

}  // namespace tarvel
