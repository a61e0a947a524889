// A context menu: items with their commands, shown at a point of a gadget on a right click.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orla/gui/area.h"
#include "orla/gui/base.h"

namespace orla {

struct TPopupMenuItem {
  std::string Title;     // "_" marks the access letter; "-" is a separator
  std::string ShortCut;  // shown beside the title only
  TNotifyEvent OnTrigger;
  bool Enabled = true;
};

// Shows the items at (X, Y) of the gadget (its outer box) and returns at once; the chosen
// item's OnTrigger runs later with the gadget as sender. False when the gadget is not shown.
bool PopupMenu(TMUIArea* At, int32_t X, int32_t Y, std::vector<TPopupMenuItem> Items);

}  // namespace orla
