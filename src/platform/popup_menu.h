// Pop-up (context) menus: a list of items shown at a point of an object's widget. The call
// returns at once; choosing an item later calls the chosen function with the item's index.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orla::tk {

struct Object;

struct PopupItem {
  std::string title;     // "_" marks the access letter; "-" is a separator
  std::string shortcut;  // only shown (the window's menus bind the keys)
  bool enabled = true;
};

// Shows the items at (x, y) of the object's widget (outer-box coordinates). False when the
// object has no widget (its window is not open) or there are no items. A pop-up still open
// from an earlier call closes first.
bool PopupMenuAt(Object* at, int32_t x, int32_t y, const std::vector<PopupItem>& items,
                 std::function<void(int32_t)> chosen);

}  // namespace orla::tk
