// The program's main window opened for a test: a fresh application, the dialogs, the window at
// a given width; closed again with any pop-up left open. Test files add their own helpers.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "../platform/gui_test_env.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"

namespace orla {

// The menu bar's action by menu and item text (access marks and shortcuts left out).
inline QAction* MenuAction(TMainWindow* w, const std::string& menu, const std::string& item) {
  auto* bar = tk::ObjectWidget(w->MUIObj)->window()->findChild<QMenuBar*>();
  if (!bar) return nullptr;
  auto plain = [](QString t) { return t.remove('&').section('\t', 0, 0).toStdString(); };
  for (QAction* m : bar->actions())
    if (plain(m->text()) == menu)
      for (QAction* a : m->menu()->actions())
        if (plain(a->text()) == item) return a;
  return nullptr;
}

class TMainWindowEnv {
 public:
  // AMain: the window is the application's main window. AActivate: the window itself is
  // activated too, besides being made Qt's active window.
  TMainWindowEnv(int32_t AWidth, bool AMain, bool AActivate) {
    app_ = std::make_unique<TMUIApplication>();
    w = new TMainWindow;
    CreateDialogWindows();
    if (AMain) MUIApp->MainWindow = w;
    w->SetWidth(AWidth);
    w->SetHeight(600);
    w->Show();
    EXPECT_TRUE(w->Open());
    testing::ProcessEvents();
    if (AActivate) Widget(w)->activateWindow();
    QApplication::setActiveWindow(Widget(w)->window());
    testing::ProcessEvents();
  }
  ~TMainWindowEnv() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (w->Open()) w->Close();
    ForgetDialogWindows();
  }
  TMainWindowEnv(const TMainWindowEnv&) = delete;
  TMainWindowEnv& operator=(const TMainWindowEnv&) = delete;

  static QWidget* Widget(TMUIRootClass* o) { return tk::ObjectWidget(o->MUIObj); }
  TOfficeGrid* g() { return w->Grid; }
  QWidget* Panel() { return Widget(g()->DrawPanel); }
  // The Edit menu's item whose title starts with the text ("&Undo"), nullptr when none.
  QAction* EditItem(const QString& start) {
    QMenuBar* bar = Widget(w)->window()->findChild<QMenuBar*>();
    for (QAction* m : bar->actions())
      if (m->text() == "&Edit")
        for (QAction* a : m->menu()->actions())
          if (a->text().startsWith(start)) return a;
    return nullptr;
  }
  // Selects the block between two grid cells by dragging over it.
  void Drag(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    bool eat = false;
    const TRect a = g()->CellRect(c1, r1), b = g()->CellRect(c2, r2);
    g()->MouseDown(g(), mmbLeft, (a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2, eat);
    g()->MouseMove(g(), (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    g()->MouseUp(g(), mmbLeft, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    testing::ProcessEvents();
  }

  TMainWindow* w = nullptr;

 private:
  std::unique_ptr<TMUIApplication> app_;
};

}  // namespace orla
