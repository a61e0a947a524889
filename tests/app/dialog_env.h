// The application's dialog windows in the offscreen toolkit: an application object, gadget
// lookup inside one window and the close gadget.
#pragma once

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../platform/gui_test_env.h"
#include "orla/gui/base.h"
#include "orla/gui/window.h"

namespace orla::testing {

inline QWidget* WindowWidget(TMUIWindow* w) { return tk::ObjectWidget(w->MUIObj); }

inline QWidget* In(TMUIWindow* w, const std::string& cls, const std::string& label = {}, int nth = 0) {
  return FindIn(WindowWidget(w), cls, label, nth);
}

// What the close gadget does: a close request to the window.
inline void CloseGadget(TMUIWindow* w) {
  QCloseEvent ev;
  QCoreApplication::sendEvent(WindowWidget(w), &ev);
  ProcessEvents();
}

struct AppEnv {
  AppEnv() : app(std::make_unique<TMUIApplication>()) {}
  std::unique_ptr<TMUIApplication> app;
};

}  // namespace orla::testing
