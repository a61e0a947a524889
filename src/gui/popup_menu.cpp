/*
 * Shows a context menu through the platform layer and, when an item is chosen, runs its event with
 * the gadget as sender.
 */
#include "orla/gui/popup_menu.h"

#include <memory>
#include <utility>

#include "orla/platform/popup_menu.h"

namespace orla {

bool PopupMenu(TMUIArea* At, int32_t X, int32_t Y, std::vector<TPopupMenuItem> Items) {
  if (!At || !At->HasObj()) return false;
  std::vector<tk::PopupItem> shown;
  shown.reserve(Items.size());
  for (const TPopupMenuItem& it : Items) shown.push_back({it.Title, it.ShortCut, it.Enabled});
  // The items outlive this call in shared storage, because the choice comes later; index counts in
  // the same order as shown.
  auto items = std::make_shared<std::vector<TPopupMenuItem>>(std::move(Items));
  return tk::PopupMenuAt(At->MUIObj, X, Y, shown, [At, items](int32_t index) {
    const TNotifyEvent& event = (*items)[size_t(index)].OnTrigger;
    if (event) TMUIRootClass::Guarded([&] { event(At); });
  });
}

}  // namespace orla
