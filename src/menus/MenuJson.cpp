#include "menus/MenuJson.h"

#include <glib.h>

#include <utility>
#include <vector>

namespace tarvel {

namespace {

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

nlohmann::json actionName(MenuItemAction action) {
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

nlohmann::json itemToJson(const MenuItem& item) {
  if (item.isSeparator) return {{"type", "separator"}};
  nlohmann::json out;
  out["type"] = "item";
  out["title"] = validUtf8(item.title);
  out["tag"] = item.tag;
  out["state"] = stateName(item.state);
  out["enabled"] = item.enabled;
  out["image"] = item.image ? imageToJson(*item.image) : nlohmann::json(nullptr);
  out["html"] = item.html ? nlohmann::json(validUtf8(*item.html)) : nlohmann::json(nullptr);
  out["submenu"] = nullptr;
  out["action"] = actionName(item.action);
  return out;
}

}  // namespace

std::string validUtf8(const std::string& text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid ? valid : "";
  g_free(valid);
  return out;
}

nlohmann::json imageToJson(const Image& image) {
  return {{"width", image.width}, {"height", image.height}, {"source", validUtf8(image.source)}};
}

nlohmann::json menuToJson(const Menu& menu) {
  nlohmann::json root;
  // Each menu's item array is complete before its submenus are filled in, so the places
  // the pending submenus go to do not move.
  std::vector<std::pair<const Menu*, nlohmann::json*>> pending{{&menu, &root}};
  while (!pending.empty()) {
    auto [current, target] = pending.back();
    pending.pop_back();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : current->items()) items.push_back(itemToJson(item));
    *target = {{"id", current->id()}, {"items", std::move(items)}};
    nlohmann::json& placed = (*target)["items"];
    for (std::size_t i = 0; i < current->items().size(); ++i)
      if (const auto& submenu = current->items()[i].submenu)
        pending.emplace_back(submenu.get(), &placed[i]["submenu"]);
  }
  return root;
}

}  // namespace tarvel
