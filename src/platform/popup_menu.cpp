/*
 * Builds a Qt menu from the item list, shows it without blocking, and leaves the answer to the
 * actions' handlers. The handlers share the callback and the object's alive flag, since both are
 * needed after the call has returned. One guarded pointer tracks the open menu, so that a new call
 * can close it.
 */
#include "orla/platform/popup_menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "orla/platform/object.h"

namespace orla::tk {

namespace {
QPointer<QMenu> gOpenPopup;
}  // namespace

bool PopupMenuAt(Object* at, int32_t x, int32_t y, const std::vector<PopupItem>& items,
                 std::function<void(int32_t)> chosen) {
  QWidget* w = at ? at->widget.data() : nullptr;
  if (!w || items.empty()) return false;
  if (gOpenPopup) gOpenPopup->close();
  auto* menu = new QMenu(w);
  // Qt deletes the menu once it closes, and the guarded pointer then becomes null by itself.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto call = std::make_shared<std::function<void(int32_t)>>(std::move(chosen));
  // The object may go while the pop-up is open: then a choice does nothing.
  std::shared_ptr<bool> alive = at->alive;
  for (size_t i = 0; i < items.size(); ++i) {
    const PopupItem& it = items[i];
    if (it.title == "-") {
      menu->addSeparator();
      continue;
    }
    QString text = LabelText(it.title, true);
    if (!it.shortcut.empty()) text += '\t' + QString::fromStdString(it.shortcut);
    QAction* a = menu->addAction(text);
    a->setEnabled(it.enabled);
    // Separators count too: for Open, "-", Quit, choosing Quit reports 2.
    const auto index = static_cast<int32_t>(i);
    QObject::connect(a, &QAction::triggered, [call, alive, index] {
      if (!*alive || !*call) return;
      Guard([&] { (*call)(index); });
    });
  }
  gOpenPopup = menu;
  menu->popup(w->mapToGlobal(QPoint(x, y)));
  return true;
}

}  // namespace orla::tk
