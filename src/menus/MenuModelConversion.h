#pragma once

#include <memory>
#include <optional>

#include "menus/Images.h"
#include "menus/Menu.h"
#include "platform/MenuModel.h"

namespace tarvel {

// A menu tree as the platform shows it: titles, styled titles, states, enabling, images
// and submenus, each menu under its own id. Tags and actions stay with the host, which
// finds a chosen item again by its place. Deep trees are walked without recursion.
std::shared_ptr<const platform::MenuModel> menuModelFromMenu(const Menu& menu);

// The image with its pixels shared, not copied.
platform::ImageModel imageModelFromImage(const Image& image);
std::optional<platform::ImageModel> imageModelFromImage(const std::optional<Image>& image);

}  // namespace tarvel
