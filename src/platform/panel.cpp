// Custom-class objects are shown by a widget that asks the class to draw into an off-screen
// bitmap and sizes itself through MUIM_AskMinMax; raw input reaches the event handlers that
// objects registered with their window, through one filter for all windows.
#include "orla/platform/panel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>

#include "orla/platform/keys.h"
#include "orla/platform/object.h"

namespace orla::tk {

namespace {

// Frame thickness in pixels on each side, shared by the size request and the inner box so that
// both agree.
constexpr int kFrame = 1;

// Drawing state of one custom-class object. It lives in the object, not in the widget, so it
// outlasts a hidden or rebuilt widget.
struct PanelState : ClassState {
  MUI_RenderInfo renderInfo;
  BitMap* bitmap = nullptr;
  Layer_Info* layerInfo = nullptr;
  Layer* layer = nullptr;
  bool setUp = false;
  ~PanelState() override {
    // The layer goes first, since it refers to both the layer info and the bitmap.
    if (layer) DeleteLayer(0, layer);
    if (layerInfo) DisposeLayerInfo(layerInfo);
    if (bitmap) FreeBitMap(bitmap);
  }
};

// Creates the state on first use. The cast is unchecked, so this may only be called for objects
// whose state is a PanelState.
PanelState* Panel(Object* obj) {
  if (!obj->state) obj->state = std::make_unique<PanelState>();
  return static_cast<PanelState*>(obj->state.get());
}

class PanelWidget : public QWidget {
 public:
  PanelWidget(Object* obj, QWidget* parent) : QWidget(parent), obj_(obj) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Tells Qt not to clear the background first; paintEvent covers the whole widget with the
    // bitmap.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  ~PanelWidget() override { Cleanup(); }

  QSize sizeHint() const override {
    MUI_MinMax mm = MinMax();
    return {mm.DefWidth, mm.DefHeight};
  }
  QSize minimumSizeHint() const override {
    MUI_MinMax mm = MinMax();
    return {mm.MinWidth, mm.MinHeight};
  }

 protected:
  void showEvent(QShowEvent*) override {
    MUI_MinMax mm = MinMax();
    // A class may report a maximum below its minimum; the minimum wins then, so the two limits
    // never contradict each other.
    setMaximumSize(std::max<int>(mm.MaxWidth, mm.MinWidth), std::max<int>(mm.MaxHeight, mm.MinHeight));
    Setup();
  }
  void hideEvent(QHideEvent*) override { Cleanup(); }

  void paintEvent(QPaintEvent*) override {
    if (width() <= 0 || height() <= 0) return;
    // Setup does nothing if showEvent has already run it; calling it here guarantees that the
    // class is set up before it draws.
    Setup();
    PanelState* st = Panel(obj_);
    // The bitmap is kept between paints and replaced only when the widget's size has changed.
    if (!st->bitmap || st->bitmap->image.width() != width() || st->bitmap->image.height() != height()) {
      if (st->layer) DeleteLayer(0, st->layer);
      if (st->bitmap) FreeBitMap(st->bitmap);
      st->bitmap = AllocBitMap(width(), height(), 24, BMF_MINPLANES, nullptr);
      if (!st->layerInfo) st->layerInfo = NewLayerInfo();
      // The old layer was deleted above, so the pointer must be cleared or the deletion further
      // down would free it twice.
      st->layer = nullptr;
    }
    if (!st->bitmap) return;
    // Drawing is in window coordinates: the layer's origin lies at the window's corner.
    QPoint at = mapTo(window(), QPoint(0, 0));
    if (st->layer) DeleteLayer(0, st->layer);
    // With the widget at (10, 20) in its window, the layer starts at (-10, -20), so drawing at
    // window position (10, 20) lands on bitmap pixel (0, 0). This matches the coordinates GetBox
    // returns. The layer is rebuilt at each paint because the widget may have moved.
    st->layer = CreateUpfrontLayer(st->layerInfo, st->bitmap, -at.x(), -at.y(), -at.x() + 65535, -at.y() + 65535,
                                   LAYERSIMPLE, nullptr);
    // The RastPort is published only while MUIM_Draw runs. It is reset below, so ObjRastPort gives
    // nullptr outside a paint and a class cannot draw at other times.
    st->renderInfo.mri_RastPort = LayerRastPort(st->layer);
    Guard([&] { DoMethod(obj_, MUIM_Draw, MADF_DRAWOBJECT); });
    st->renderInfo.mri_RastPort->clips.clear();
    st->renderInfo.mri_RastPort = nullptr;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), BitMapImage(st->bitmap));
  }

 private:
  MUI_MinMax MinMax() const {
    MUI_MinMax mm;
    Guard([&] { DoMethod(obj_, MUIM_AskMinMax, &mm); });
    return mm;
  }
  void Setup() {
    PanelState* st = Panel(obj_);
    if (st->setUp) return;
    // Set before the call, so that a nested Setup returns at once. Cleanup clears the flag in the
    // same way, which keeps the two methods paired over repeated showing and hiding.
    st->setUp = true;
    Guard([&] { DoMethod(obj_, MUIM_Setup, &st->renderInfo); });
  }
  void Cleanup() {
    // Not while the object is being disposed: its class may already have let go of it.
    if (!obj_->state || !*obj_->alive) return;
    PanelState* st = Panel(obj_);
    if (!st->setUp) return;
    st->setUp = false;
    Guard([&] { DoMethod(obj_, MUIM_Cleanup); });
  }

  Object* obj_;
};

// Event handlers registered per window object.
std::vector<std::pair<Object*, MUI_EventHandlerNode*>>& Handlers() {
  static std::vector<std::pair<Object*, MUI_EventHandlerNode*>> h;
  return h;
}

// Filters the application's events and turns mouse, wheel and key input into IntuiMessages for the
// handlers of the window concerned. Returning true stops Qt from delivering the event to the
// widget; false lets it continue.
class EventRouter : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* ev) override {
    auto* w = qobject_cast<QWidget*>(target);
    if (!w || Handlers().empty()) return false;
    QWidget* top = w->window();
    // Only input meant for a window's own widgets reaches its handlers: an open pop-up menu, a
    // message box or a file requester is a window of its own whose parent chain still leads to
    // the window object, and its clicks and keys belong to it alone.
    Object* win = ObjectFromWidget(top);
    if (!win || ObjectWidget(win) != top) return false;
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != top) return false;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != top) return false;
    IntuiMessage msg;
    uint32_t cls = 0;
    switch (ev->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(ev);
        // Qt sends a double click in place of the second press, so it counts as a button going
        // down.
        const bool down = ev->type() != QEvent::MouseButtonRelease;
        cls = IDCMP_MOUSEBUTTONS;
        msg.Code = me->button() == Qt::LeftButton    ? (down ? SELECTDOWN : SELECTUP)
                   : me->button() == Qt::RightButton ? (down ? MENUDOWN : MENUUP)
                                                     : (down ? MIDDLEDOWN : MIDDLEUP);
        Position(msg, w, top, me->position().toPoint(), me->timestamp(), me->modifiers());
        break;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(ev);
        cls = IDCMP_MOUSEMOVE;
        Position(msg, w, top, me->position().toPoint(), me->timestamp(), me->modifiers());
        break;
      }
      case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(ev);
        // Purely horizontal scrolling has no raw key and is left to Qt.
        if (we->angleDelta().y() == 0) return false;
        cls = IDCMP_RAWKEY;
        msg.Code = we->angleDelta().y() > 0 ? RAWKEY_WHEEL_UP : RAWKEY_WHEEL_DOWN;
        Position(msg, w, top, we->position().toPoint(), we->timestamp(), we->modifiers());
        break;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Keys typed into a text field stay there, also those it passes on to its parents
        // (Return after the field took it): the same event, on its way up.
        auto* ke = static_cast<QKeyEvent*>(ev);
        // An editable drop-down box takes the keys for its field.
        QLineEdit* field = qobject_cast<QLineEdit*>(w);
        if (auto* box = qobject_cast<QComboBox*>(w); box && !field && box->isEditable()) field = box->lineEdit();
        if (field) {
          fieldKey_ = {ev, field, ke->key(), ke->timestamp()};
          return false;
        }
        // The event's address alone proves nothing, as a later event may reuse it, so key and time
        // must match too. The stored pointer is compared but never dereferenced, and the QPointer
        // becomes null if the field is destroyed.
        if (ev == fieldKey_.ev && fieldKey_.field && w->isAncestorOf(fieldKey_.field) &&
            ke->key() == fieldKey_.key && ke->timestamp() == fieldKey_.time)
          return false;
        RawKey key;
        if (!RawKeyFromEvent(ke, &key)) return false;
        cls = IDCMP_RAWKEY;
        // The codes made from key events lie below 0x80, so the release bit never collides with
        // them: Escape is 69 when pressed and 69 + 128 = 197 when released.
        msg.Code = static_cast<uint16_t>(key.code | (ev->type() == QEvent::KeyRelease ? IECODE_UP_PREFIX : 0));
        msg.Character = key.character;
        // Key events carry no position, so the current cursor position is used, converted to
        // window coordinates.
        Position(msg, w, top, top->mapFromGlobal(QCursor::pos()), ke->timestamp(), ke->modifiers());
        msg.Qualifier = key.qualifier;
        break;
      }
      default:
        return false;
    }
    msg.Class = cls;
    bool eat = false;
    auto handlers = Handlers();  // a handler may unregister
    // Higher priorities come first, and the stable sort keeps handlers of equal priority in order
    // of registration. Only the copy is sorted.
    std::stable_sort(handlers.begin(), handlers.end(),
                     [](const auto& a, const auto& b) { return a.second->ehn_Priority > b.second->ehn_Priority; });
    for (auto& [owner, node] : handlers) {
      if (owner != win || !(node->ehn_Events & cls)) continue;
      IPTR r = 0;
      Guard([&] { r = DoMethod(node->ehn_Object, MUIM_HandleEvent, &msg, 0); });
      if (r & MUI_EventHandlerRC_Eat) {
        // The first handler that eats the event ends the round; handlers of lower priority do not
        // see it.
        eat = true;
        break;
      }
    }
    return eat;
  }

 private:
  struct FieldKey {
    const QEvent* ev = nullptr;
    QPointer<QWidget> field;
    int key = 0;
    uint64_t time = 0;
  };
  FieldKey fieldKey_;

  // Converts to window coordinates, clamped because the message holds 16-bit values. The time in
  // milliseconds is split: 12345 becomes 12 seconds and 345000 microseconds.
  static void Position(IntuiMessage& msg, QWidget* w, QWidget* top, QPoint local, uint64_t ms,
                       Qt::KeyboardModifiers mods) {
    QPoint p = w == top ? local : w->mapTo(top, local);
    msg.MouseX = static_cast<int16_t>(std::clamp(p.x(), -32768, 32767));
    msg.MouseY = static_cast<int16_t>(std::clamp(p.y(), -32768, 32767));
    msg.Seconds = static_cast<uint32_t>(ms / 1000);
    msg.Micros = static_cast<uint32_t>((ms % 1000) * 1000);
    msg.Qualifier = QualifierFromQt(mods);
  }
};

// Runs when the first handler is registered, and later calls do nothing. The application object
// must exist by then, since the filter is attached to it.
void InstallRouter() {
  static EventRouter* router = nullptr;
  if (router) return;
  router = new EventRouter;
  qApp->installEventFilter(router);
}

}  // namespace

QWidget* BuildPanelWidget(Object* obj, QWidget* parent) { return new PanelWidget(obj, parent); }

IPTR AreaMethod(Object* obj, Msg msg) {
  switch (static_cast<uint32_t>(msg[0])) {
    case MUIM_AskMinMax: {
      auto* mm = reinterpret_cast<MUI_MinMax*>(msg[1]);
      // These values are assigned, not added, so whatever the record held before is lost. A framed
      // object starts from 2 pixels in each direction, an unframed one from 0.
      const int16_t frame = obj->Value(MUIA_Frame) ? 2 * kFrame : 0;
      mm->MinWidth = mm->DefWidth = mm->MinHeight = mm->DefHeight = frame;
      mm->MaxWidth = mm->MaxHeight = frame;
      return 0;
    }
    case MUIM_Draw: {
      // Frame and background.
      RastPort* rp = ObjRastPort(obj);
      ObjectBox b = GetBox(obj);
      // Outside a paint there is no RastPort, and the call does nothing.
      if (!rp || b.width <= 0) return 0;
      SetAPen(rp, 0);
      // RectFill includes both corners, hence the - 1: left 10 and width 100 fill columns 10 to
      // 109.
      RectFill(rp, b.left, b.top, b.left + b.width - 1, b.top + b.height - 1);
      if (obj->Value(MUIA_Frame)) {
        uint8_t pen = rp->aPen;
        SetAPen(rp, 1);
        Move(rp, b.left, b.top + b.height - 1);
        Draw(rp, b.left, b.top);
        Draw(rp, b.left + b.width - 1, b.top);
        Draw(rp, b.left + b.width - 1, b.top + b.height - 1);
        Draw(rp, b.left, b.top + b.height - 1);
        SetAPen(rp, pen);
      }
      return 0;
    }
    case MUIM_Setup: return 1;
    case MUIM_Cleanup: return 0;
    case MUIM_HandleEvent: return 0;
    default: return -1;  // not an area method
  }
}

// Any method other than adding is treated as removal. A null node is not added. A node added twice
// is called twice per event, and one removal drops both entries.
IPTR WindowHandlerMethod(Object* win, Msg msg) {
  auto* node = reinterpret_cast<MUI_EventHandlerNode*>(msg[1]);
  auto& h = Handlers();
  if (static_cast<uint32_t>(msg[0]) == MUIM_Window_AddEventHandler) {
    if (node) {
      InstallRouter();
      h.emplace_back(win, node);
    }
  } else {
    h.erase(std::remove_if(h.begin(), h.end(), [&](const auto& e) { return e.first == win && e.second == node; }), h.end());
  }
  return 0;
}

void ForgetWindowHandlers(Object* win) {
  auto& h = Handlers();
  // An object can be the window of an entry or the target of its node, and both kinds are dropped.
  // The test reads the registered nodes, so they must still exist when this is called.
  h.erase(std::remove_if(h.begin(), h.end(), [&](const auto& e) { return e.first == win || e.second->ehn_Object == win; }),
          h.end());
}

// The outer box is the whole widget in window coordinates; the m fields describe the area inside
// frame and inner spacing. A framed widget 100 wide with 4 of spacing on either side gets mleft =
// left + 5 and mwidth = 100 - 2 - 8 = 90. Without a widget the box keeps its initial values.
ObjectBox GetBox(Object* obj) {
  ObjectBox b;
  QWidget* w = ObjectWidget(obj);
  if (!w) return b;
  QPoint at = w->mapTo(w->window(), QPoint(0, 0));
  b.left = at.x();
  b.top = at.y();
  b.width = w->width();
  b.height = w->height();
  const int frame = obj->Value(MUIA_Frame) ? kFrame : 0;
  auto inner = [&](uint32_t attr) { return static_cast<int32_t>(std::max<IPTR>(0, obj->Value(attr, 0))); };
  b.mleft = b.left + frame + inner(MUIA_InnerLeft);
  b.mtop = b.top + frame + inner(MUIA_InnerTop);
  // Spacing larger than the widget gives an empty inner area instead of a negative size.
  b.mwidth = std::max(0, b.width - 2 * frame - inner(MUIA_InnerLeft) - inner(MUIA_InnerRight));
  b.mheight = std::max(0, b.height - 2 * frame - inner(MUIA_InnerTop) - inner(MUIA_InnerBottom));
  return b;
}

MUI_RenderInfo* muiRenderInfo(Object* obj) {
  // The custom check matters for the cast in Panel, since built-in classes may keep a different
  // state.
  if (!obj || !obj->custom || !obj->widget) return nullptr;
  return &Panel(obj)->renderInfo;
}

RastPort* ObjRastPort(Object* obj) {
  MUI_RenderInfo* mri = muiRenderInfo(obj);
  return mri ? mri->mri_RastPort : nullptr;
}

void MUI_Redraw(Object* obj, uint32_t) {
  // update() only schedules a paint, so the class draws later, from paintEvent, and several
  // requests may merge into one. The flags argument is ignored; the drawing always runs with
  // MADF_DRAWOBJECT.
  if (QWidget* w = ObjectWidget(obj)) w->update();
}

}  // namespace orla::tk
