// The row of buttons that ends a dialog: OK at the left edge, Cancel at the right.
#pragma once

#include <utility>

#include "orla/gui/area.h"
#include "orla/gui/group.h"

namespace orla {

// Returns the OK button (for a window's default button).
inline TMUIButton* AddOkCancelRow(TMUINotify* parent, const char* okText, TNotifyEvent onOk,
                           TNotifyEvent onCancel) {
  auto* buttons = new TMUIGroup;
  buttons->SetHoriz(true);
  buttons->SetParent(parent);
  auto* ok = new TMUIButton(okText);
  ok->OnClick = std::move(onOk);
  ok->SetParent(buttons);
  (new TMUIRectangle)->SetParent(buttons);
  auto* cancel = new TMUIButton("Cancel");
  cancel->OnClick = std::move(onCancel);
  cancel->SetParent(buttons);
  return ok;
}

}  // namespace orla
