/*
 * Tests an off-screen drawing buffer by itself, then a panel inside an opened window. The buffer
 * tests draw with numbered pens and read pixels back as RGB, so they check what reached the
 * bitmap. The panel tests share a fixture whose handlers add a text per event. Input goes in as
 * hand-built messages or as Qt key events, and the recorded list is compared whole, so a missing,
 * extra or misplaced event fails. The size and paint tests ask the same kind of open panel for its
 * limits or grab its widget as an image.
 */
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/gui_test_env.h"
#include "orla/gui/draw_panel.h"
#include "orla/gui/group.h"
#include "orla/gui/window.h"
#include "orla/platform/keys.h"

namespace orla {
namespace {

using tk::PenRGB;
using tk::ReadPixelRGB;

// Compares colours, not pen numbers, so two pens with the same RGB would be counted together.
int CountPen(TDrawBuffer& b, uint32_t pen) {
  int n = 0;
  for (int y = 0; y < b.Height; ++y)
    for (int x = 0; x < b.Width; ++x) n += ReadPixelRGB(b.RastPort, x, y) == PenRGB(nullptr, pen);
  return n;
}

TEST(DrawBuffer, PrimitivesAndFrames) {
  TDrawBuffer b(20, 10, 24, nullptr);
  ASSERT_NE(b.RastPort, nullptr);
  b.Clear(0);
  EXPECT_EQ(CountPen(b, 0), 200);
  b.SetAPen(3);
  b.FillRect({2, 2, 4, 3});  // inclusive corners
  // Columns 2 to 4 and rows 2 to 3 give 3 * 2 = 6 pixels.
  EXPECT_EQ(CountPen(b, 3), 6);
  EXPECT_EQ(b.GetAPen(), 3u);
  b.Frame3D({10, 1, 15, 6}, true);
  EXPECT_EQ(b.GetAPen(), 3u);  // restored
  // The sampled points lie on the frame's edges but away from its corners, where light and dark
  // meet: x = 10 and 15 are the sides, y = 1 and 6 the top and bottom.
  EXPECT_EQ(ReadPixelRGB(b.RastPort, 10, 3), PenRGB(nullptr, 2));  // raised: light left and top
  EXPECT_EQ(ReadPixelRGB(b.RastPort, 12, 1), PenRGB(nullptr, 2));
  EXPECT_EQ(ReadPixelRGB(b.RastPort, 15, 3), PenRGB(nullptr, 1));  // dark right and bottom
  EXPECT_EQ(ReadPixelRGB(b.RastPort, 12, 6), PenRGB(nullptr, 1));
  b.Frame3D({10, 1, 15, 6}, false);
  EXPECT_EQ(ReadPixelRGB(b.RastPort, 10, 3), PenRGB(nullptr, 1));
  EXPECT_EQ(ReadPixelRGB(b.RastPort, 15, 3), PenRGB(nullptr, 2));
  // A line far longer than the bitmap is cut to it at once.
  b.SetAPen(1);
  b.Line(0, 9, 2000000000, 9);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(ReadPixelRGB(b.RastPort, x, 9), PenRGB(nullptr, 1)) << x;

  TDrawBuffer target(30, 30, 24, b.BitMap);
  target.Clear(0);
  // The copy starts at (5, 5), so the filled source pixel (2, 2) lands on (7, 7), while (4, 4)
  // lies just outside and keeps the cleared pen.
  b.DrawToRastPort(5, 5, 20, 10, target.RastPort);
  EXPECT_EQ(ReadPixelRGB(target.RastPort, 7, 7), PenRGB(nullptr, 3));
  EXPECT_EQ(ReadPixelRGB(target.RastPort, 4, 4), PenRGB(nullptr, 0));
}

// A size that is zero, negative or too large must give an object with a null RastPort, not an
// exception. The drawing calls then have to return without effect, and the pen reads 0.
TEST(DrawBuffer, ImpossibleSizesGiveAnInertBuffer) {
  for (auto [w, h] : std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {10, 0}, {-5, 5}, {40000, 2}, {2, INT32_MAX}}) {
    TDrawBuffer b(w, h, 24, nullptr);
    EXPECT_EQ(b.RastPort, nullptr) << w << "x" << h;
    b.Clear(1);
    b.Line(0, 0, 5, 5);
    b.FillRect({0, 0, 3, 3});
    b.Frame3D({0, 0, 3, 3}, true);
    b.TextOut(0, 10, "x");
    b.DrawToRastPort(0, 0, 5, 5, nullptr);
    EXPECT_EQ(b.GetAPen(), 0u);
  }
}

// 37 is not a multiple of 8 or 16, so a wrapper that took its width from a padded row length would
// report a larger number.
TEST(DrawBuffer, WrappedRastPortTakesTheBitmapsOwnWidth) {
  TDrawBuffer owner(37, 11, 24, nullptr);
  std::unique_ptr<TDrawBuffer> w(TDrawBuffer::CreateFromRastPort(owner.RastPort));
  EXPECT_EQ(w->Width, 37);
  EXPECT_EQ(w->Height, 11);
  EXPECT_FALSE(w->OwnsResources);
  w->Clear(3);
  w.reset();  // frees nothing of the owner's
  EXPECT_EQ(CountPen(owner, 3), 37 * 11);
}

struct Recorded {
  std::vector<std::string> events;
};

// Opens a new window with one panel for each test. Only app is owned here; win and panel are plain
// pointers that the fixture does not delete itself, and the window is closed before app is
// released.
class DrawPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<TMUIApplication>();
    win = new TMUIWindow;
    auto* group = new TMUIGroup;
    group->SetParent(win);
    panel = new TMUIDrawPanel;
    panel->SetParent(group);
    // Builds a handler that remembers its label, so a left press at 7,8 is stored as "downL 7,8".
    // Any button but the left is written as R, so a middle button that got through would show up
    // as an extra entry.
    auto log = [this](const char* what) {
      return [this, what](TObject*, TMUIMouseBtn b, int32_t x, int32_t y, bool& eat) {
        rec.events.push_back(std::string(what) + (b == mmbLeft ? "L" : "R") + " " + std::to_string(x) + "," +
                             std::to_string(y));
        eat = true;
      };
    };
    panel->OnMouseDown = log("down");
    panel->OnMouseUp = log("up");
    panel->OnDblClick = log("dbl");
    panel->OnMouseWheel = [this](TObject*, bool up, bool&) { rec.events.push_back(up ? "wheel up" : "wheel down"); };
    panel->OnMouseLeave = [this](TObject*) { rec.events.push_back("leave"); };
    panel->OnMouseMove = [this](TObject*, int32_t x, int32_t y, bool&) {
      rec.events.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    panel->OnKeyDown = [this](TObject*, TMUIShiftState s, uint16_t code, char32_t key, bool& eat) {
      rec.events.push_back("key " + std::to_string(code) + " " + std::string(1, char(key)) +
                           (s.Contains(mssCtrl) ? " ctrl" : "") + (s.Contains(mssShift) ? " shift" : ""));
      eat = true;
    };
    win->Show();
    // If this fails, GoogleTest skips the test body but still runs TearDown.
    ASSERT_TRUE(win->Open());
    // Read once, after opening, when the panel has its place. Send and the expected coordinates
    // rest on this copy, so a test that changes the layout has to read it again.
    box = tk::GetBox(panel->MUIObj);
  }
  void TearDown() override {
    win->Close();
    app.reset();
  }
  // One input event straight to the panel's handler.
  tk::IPTR Send(uint32_t cls, uint16_t code, int dx, int dy, uint32_t ms = 0, uint16_t qual = 0, void* addr = nullptr) {
    tk::IntuiMessage m;
    m.Class = cls;
    m.Code = code;
    m.Qualifier = qual;
    m.IAddress = addr;
    m.MouseX = static_cast<int16_t>(box.mleft + dx);
    m.MouseY = static_cast<int16_t>(box.mtop + dy);
    // The time is split over two fields: 1050 ms becomes 1 second and 50000 microseconds.
    m.Seconds = ms / 1000;
    m.Micros = (ms % 1000) * 1000;
    return tk::DoMethod(panel->MUIObj, tk::MUIM_HandleEvent, &m, 0);
  }
  std::unique_ptr<TMUIApplication> app;
  TMUIWindow* win = nullptr;
  TMUIDrawPanel* panel = nullptr;
  tk::ObjectBox box;
  Recorded rec;
};

TEST_F(DrawPanel, ButtonsDoubleClicksAndSleep) {
  const int ox = box.mleft - box.left, oy = box.mtop - box.top;  // events are outer-box relative
  // Send takes offsets from the inner box, but handlers report from the outer one. With a frame 2
  // pixels wide, at(5, 6) would give "7,8".
  auto at = [&](int x, int y) { return std::to_string(x + ox) + "," + std::to_string(y + oy); };
  EXPECT_EQ(Send(tk::IDCMP_MOUSEBUTTONS, tk::SELECTDOWN, 5, 6, 1000), tk::MUI_EventHandlerRC_Eat);
  Send(tk::IDCMP_MOUSEBUTTONS, tk::SELECTUP, 5, 6, 1050);
  Send(tk::IDCMP_MOUSEBUTTONS, tk::SELECTDOWN, 5, 6, 1100);
  Send(tk::IDCMP_MOUSEBUTTONS, tk::SELECTUP, 5, 6, 1150);  // double-click
  // This release also comes 100 ms after the one before, yet it yields only an up, because the
  // earlier pair was used up by the double-click. That double-click is recorded after its own up.
  Send(tk::IDCMP_MOUSEBUTTONS, tk::SELECTUP, 5, 6, 1250);  // starts a new timing
  Send(tk::IDCMP_MOUSEBUTTONS, tk::MENUDOWN, 1, 2, 5000);
  Send(tk::IDCMP_MOUSEBUTTONS, tk::MENUUP, 500, 500, 5010);  // outside: still a release
  Send(tk::IDCMP_MOUSEBUTTONS, tk::MIDDLEDOWN, 1, 1, 6000);
  const std::vector<std::string> want{"downL " + at(5, 6), "upL " + at(5, 6), "downL " + at(5, 6), "upL " + at(5, 6),
                                      "dblL " + at(5, 6),  "upL " + at(5, 6), "downR " + at(1, 2),
                                      "upR " + at(500, 500)};
  EXPECT_EQ(rec.events, want);

  rec.events.clear();
  tk::SetAttr(win->MUIObj, tk::MUIA_Window_Sleep, 1);
  EXPECT_EQ(Send(tk::IDCMP_MOUSEBUTTONS, tk::SELECTDOWN, 5, 6, 9000), 0);
  EXPECT_TRUE(rec.events.empty());
  // Awake again, so the next press is refused for its position alone.
  tk::SetAttr(win->MUIObj, tk::MUIA_Window_Sleep, 0);
  Send(tk::IDCMP_MOUSEBUTTONS, tk::SELECTDOWN, -1, 6, 9100);  // left of the inner box
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(DrawPanel, MovesWheelsAndKeys) {
  Send(tk::IDCMP_MOUSEMOVE, 0, 3, 4);
  Send(tk::IDCMP_MOUSEMOVE, 0, box.mwidth + 3, 4);
  Send(tk::IDCMP_MOUSEMOVE, 0, box.mwidth + 9, 4);  // still outside: no second leave
  Send(tk::IDCMP_RAWKEY, tk::RAWKEY_WHEEL_UP, 1, 1);
  Send(tk::IDCMP_RAWKEY, tk::RAWKEY_WHEEL_DOWN | tk::IECODE_UP_PREFIX, 1, 1);
  tk::IntuiWheelData wd;
  wd.WheelY = -1;
  Send(tk::IDCMP_EXTENDEDMOUSE, tk::IMSGCODE_INTUIWHEELDATA, 1, 1, 0, 0, &wd);
  // The sign picks the direction, positive being up, and a value of 2 still gives one event.
  wd.WheelY = 2;
  Send(tk::IDCMP_EXTENDEDMOUSE, tk::IMSGCODE_INTUIWHEELDATA, 1, 1, 0, 0, &wd);
  const int ox = box.mleft - box.left, oy = box.mtop - box.top;
  const std::vector<std::string> want{"move " + std::to_string(3 + ox) + "," + std::to_string(4 + oy), "leave",
                                      "wheel up", "wheel down", "wheel down", "wheel up"};
  EXPECT_EQ(rec.events, want);

  // Real key events through the window: Ctrl+C gives "c" with Ctrl; a release raises no key-down.
  rec.events.clear();
  QWidget* w = tk::ObjectWidget(panel->MUIObj);
  ASSERT_NE(w, nullptr);
  // The event's text is control character 3, yet the handler must receive the letter c, with Ctrl
  // reported in the shift state.
  QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
  QApplication::sendEvent(w, &ctrlC);
  QKeyEvent shiftA(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
  QApplication::sendEvent(w, &shiftA);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier, "A");
  QApplication::sendEvent(w, &release);
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(w, &ret);
  const std::vector<std::string> keys{"key 51 c ctrl", "key 32 A shift", "key 68 \r"};
  EXPECT_EQ(rec.events, keys);
}

TEST_F(DrawPanel, SizesAreAddedIn32BitsAndMaximaCapped) {
  struct Case {
    int32_t min, def, max;
    int32_t wantMin, wantDef, wantMax;
  };
  const int frame = box.mleft - box.left;  // the toolkit's own share: the frame
  // The second row goes beyond 16 bits and has a maximum below its minimum, and each value still
  // comes through on its own. In the third, only the maximum is cut to 10000.
  for (const Case& c : std::vector<Case>{{0, 100, 10000, 0, 100, 10000},
                                         {40000, 50000, 200, 40000, 50000, 200},
                                         {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 10000}}) {
    panel->MinWidth = panel->MinHeight = c.min;
    panel->DefWidth = panel->DefHeight = c.def;
    panel->MaxWidth = panel->MaxHeight = c.max;
    tk::MUI_MinMax mm;
    tk::DoMethod(panel->MUIObj, tk::MUIM_AskMinMax, &mm);
    const int32_t add = 2 * frame;
    // INT32_MAX has to stay as it is, since adding the frame would overflow.
    auto sat = [&](int32_t v) { return v == INT32_MAX ? v : v + add; };
    EXPECT_EQ(mm.MinWidth, sat(c.wantMin)) << c.min;
    EXPECT_EQ(mm.DefHeight, sat(c.wantDef)) << c.def;
    // The cap holds for the total with the frame: 10000 stays 10000, while 200 becomes 200 + add.
    EXPECT_EQ(mm.MaxWidth, c.wantMax == 10000 ? 10000 : c.wantMax + add) << c.max;
  }
}

TEST_F(DrawPanel, PaintsInsideItsInnerBoxAndReportsPainterErrors) {
  int draws = 0;
  TRect seen;
  panel->OnDrawObject = [&](TObject*, tk::RastPort* rp, TRect r) {
    ++draws;
    seen = r;
    tk::SetAPen(rp, 3);
    tk::RectFill(rp, r.Left - 10, r.Top - 10, r.Right + 10, r.Bottom + 10);  // clipped to the inner box
  };
  QWidget* w = tk::ObjectWidget(panel->MUIObj);
  QImage shot = w->grab().toImage();
  EXPECT_GE(draws, 1);
  // The handler gets window coordinates, with Right and Bottom one past the last inner pixel.
  EXPECT_EQ(seen, (TRect{box.mleft, box.mtop, box.mleft + box.mwidth, box.mtop + box.mheight}));
  EXPECT_EQ(shot.pixel(box.mleft - box.left, box.mtop - box.top) & 0xffffff, PenRGB(nullptr, 3));
  EXPECT_EQ(shot.pixel(0, 0) & 0xffffff, PenRGB(nullptr, 1));  // the frame stays

  // A handler that raises goes to the application's handler; the paint returns normally.
  std::string caught;
  app->OnException = [&](TObject*, const std::exception& e) { caught = e.what(); };
  // The exception has to be caught inside the paint, since Qt does not support exceptions passing
  // through its event handling.
  panel->OnDrawObject = [](TObject*, tk::RastPort*, TRect) { throw std::runtime_error("paint failed"); };
  w->grab();
  EXPECT_EQ(caught, "paint failed");
}

}  // namespace
}  // namespace orla
