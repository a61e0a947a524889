/*
 * Takes a custom class derived from Area.mui through opening, drawing, input and closing. Dispatch
 * handles the toolkit's methods and notes them in a Recorder, which it reaches through a pointer
 * in the object's instance data. The test sends Qt events to the panel's widget and checks the
 * messages that arrive. Setup registers the event handler and Cleanup removes it, so input is
 * recorded just while the window is open.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include "gui_test_env.h"
#include "orla/platform/panel.h"

namespace orla::tk {
namespace {

// A class that paints its inner box in pen 3, asks for 50 x 30 more and records input.
struct Recorder {
  // Registered with the window by address, so the Recorder must stay in place until Cleanup.
  MUI_EventHandlerNode node;
  std::vector<IntuiMessage> input;
  int setups = 0, cleanups = 0, draws = 0;
};

IPTR Dispatch(IClass* cl, Object* obj, Msg msg) {
  Recorder* r = *static_cast<Recorder**>(INST_DATA(cl, obj));
  switch (static_cast<uint32_t>(msg[0])) {
    case MUIM_AskMinMax: {
      // The superclass goes first: it fills in the limits, to which this class then adds its own.
      // The maximum is replaced outright.
      DoSuperMethodA(cl, obj, msg);
      auto* mm = reinterpret_cast<MUI_MinMax*>(msg[1]);
      mm->MinWidth += 50;
      mm->MinHeight += 30;
      mm->DefWidth += 50;
      mm->DefHeight += 30;
      mm->MaxWidth = 10000;
      mm->MaxHeight = 10000;
      return 0;
    }
    case MUIM_Setup:
      ++r->setups;
      r->node.ehn_Object = obj;
      r->node.ehn_Class = cl;
      r->node.ehn_Events = IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE | IDCMP_RAWKEY;
      DoMethod(reinterpret_cast<Object*>(XGet(obj, MUIA_WindowObject)), MUIM_Window_AddEventHandler, &r->node);
      return DoSuperMethodA(cl, obj, msg);
    case MUIM_Cleanup:
      ++r->cleanups;
      DoMethod(reinterpret_cast<Object*>(XGet(obj, MUIA_WindowObject)), MUIM_Window_RemEventHandler, &r->node);
      return DoSuperMethodA(cl, obj, msg);
    case MUIM_Draw: {
      DoSuperMethodA(cl, obj, msg);
      ++r->draws;
      ObjectBox b = GetBox(obj);
      RastPort* rp = ObjRastPort(obj);
      void* clip = MUI_AddClipping(muiRenderInfo(obj), b.mleft, b.mtop, b.mwidth, b.mheight);
      SetAPen(rp, 3);
      // Reaches 5 pixels beyond the inner box on purpose; without the clip it would paint over the
      // frame.
      RectFill(rp, b.mleft - 5, b.mtop - 5, b.mleft + b.mwidth + 5, b.mtop + b.mheight + 5);  // clipped
      MUI_RemoveClipping(muiRenderInfo(obj), clip);
      return 0;
    }
    case MUIM_HandleEvent:
      r->input.push_back(*reinterpret_cast<IntuiMessage*>(msg[1]));
      return MUI_EventHandlerRC_Eat;
    default:
      // The test stores the Recorder pointer after NewObjectA has returned, so a method sent
      // during creation must not use r.
      return DoSuperMethodA(cl, obj, msg);
  }
}

TEST(Panel, DrawsSizesAndReceivesInputThroughTheWindow) {
  MUI_CustomClass* mcc = MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, sizeof(void*), Dispatch);
  Recorder rec;
  TagItem pt[] = {{MUIA_Frame, MUIV_Frame_Text}, {TAG_DONE, 0}};
  Object* panel = NewObjectA(mcc->mcc_Class, nullptr, pt);
  *static_cast<Recorder**>(INST_DATA(mcc->mcc_Class, panel)) = &rec;
  TagItem gt[] = {{MUIA_Group_Child, reinterpret_cast<IPTR>(panel)}, {TAG_DONE, 0}};
  Object* root = MUI_NewObjectA("Group.mui", gt);
  TagItem wt[] = {{MUIA_Window_RootObject, reinterpret_cast<IPTR>(root)}, {TAG_DONE, 0}};
  Object* win = MUI_NewObjectA("Window.mui", wt);
  SetAttr(win, MUIA_Window_Open, 1);
  QWidget* w = ObjectWidget(panel);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(rec.setups, 1);
  // The 50 asked for plus one pixel of frame on both sides; likewise 30 + 2 for the height.
  EXPECT_GE(w->width(), 52);
  EXPECT_GE(w->height(), 32);

  // Grabbing renders the widget, so at least one MUIM_Draw has arrived afterwards.
  QImage shot = w->grab().toImage();
  EXPECT_GE(rec.draws, 1);
  ObjectBox b = GetBox(panel);
  // GetBox counts from the window's corner, the grabbed image from the widget's. Subtracting
  // origin converts one to the other.
  QPoint origin = w->mapTo(w->window(), QPoint(0, 0));
  EXPECT_EQ(b.mleft, origin.x() + 1);
  EXPECT_EQ(shot.pixel(b.mleft - origin.x(), b.mtop - origin.y()) & 0xffffff, PenRGB(nullptr, 3));
  EXPECT_EQ(shot.pixel(0, 0) & 0xffffff, PenRGB(nullptr, 1));  // the frame, not the clipped fill

  // A press inside, a release far outside (the panel keeps the mouse while pressed).
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                    Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-40, 500), w->mapToGlobal(QPointF(-40, 500)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  ASSERT_EQ(rec.input.size(), 2u);
  EXPECT_EQ(rec.input[0].Class, IDCMP_MOUSEBUTTONS);
  EXPECT_EQ(rec.input[0].Code, SELECTDOWN);
  EXPECT_EQ(rec.input[0].MouseX, origin.x() + 10);
  EXPECT_EQ(rec.input[0].Qualifier & 0x1, 0x1);
  EXPECT_EQ(rec.input[1].Code, SELECTUP);
  // The release keeps its true position, 500 below the panel's top, and is not cut to the panel's
  // edge.
  EXPECT_EQ(rec.input[1].MouseY, origin.y() + 500);

  QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
  QApplication::sendEvent(w, &key);
  ASSERT_EQ(rec.input.size(), 3u);
  EXPECT_EQ(rec.input[2].Class, IDCMP_RAWKEY);
  EXPECT_EQ(rec.input[2].Character, U'c');
  // An angle of 120 is one wheel step upward, which arrives as a single message with code 122.
  QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
  ASSERT_EQ(rec.input.size(), 4u);
  EXPECT_EQ(rec.input[3].Code, 122);

  SetAttr(win, MUIA_Window_Open, 0);
  EXPECT_EQ(rec.cleanups, 1);
  // Closing the window leaves the widget in place, so the press can still be sent.
  QApplication::sendEvent(w, &press);
  EXPECT_EQ(rec.input.size(), 4u);  // no handler while closed
  // Disposes of the window with its root group and the panel. The class goes last, once no object
  // uses it.
  MUI_DisposeObject(win);
  MUI_DeleteCustomClass(mcc);
}

}  // namespace
}  // namespace orla::tk
