/*
 * Provides an off-screen buffer around a RastPort and a panel that links a toolkit class to C++
 * callbacks. The toolkit calls DrawPanelDispatcher, which finds the wrapper through a pointer in
 * the object's instance data and hands the panel's own methods to DispatchMethod; other methods go
 * straight to the superclass. Setup adds an event node to the window and cleanup takes it out
 * again, so input reaches DoHandleEvent between the two. The handlers let the superclass work
 * first, except in cleanup, and then add their part, ending in the On... callbacks for drawing and
 * input.
 */
#include "orla/gui/draw_panel.h"

#include <algorithm>
#include <limits>

#include "orla/platform/keys.h"

namespace orla {

// ---- TDrawBuffer ------------------------------------------------------------------------------

TDrawBuffer::TDrawBuffer(int32_t AWidth, int32_t AHeight, int32_t ADepth, tk::BitMap* AFriendBitMap) {
  // Tells the destructor to free the layer, layer info and bitmap allocated below.
  OwnsResources = true;
  Width = AWidth;
  Height = AHeight;
  LayerInfo = tk::NewLayerInfo();
  const uint32_t flags = AFriendBitMap ? tk::BMF_MINPLANES | tk::BMF_DISPLAYABLE : tk::BMF_MINPLANES;
  BitMap = tk::AllocBitMap(AWidth, AHeight, ADepth, flags, AFriendBitMap);
  // The layer's corners are inclusive: a width of 100 spans 0 to 99. Without a bitmap no layer is
  // created, and the drawing methods test RastPort before each use.
  if (BitMap) Layer = tk::CreateUpfrontLayer(LayerInfo, BitMap, 0, 0, AWidth - 1, AHeight - 1, tk::LAYERSIMPLE, nullptr);
  RastPort = tk::LayerRastPort(Layer);
  SetAPen(0);
  SetBPen(0);
}

// Wraps a RastPort that stays the caller's, so nothing is allocated for it here. The wrapper
// itself comes from new and the caller has to delete it.
TDrawBuffer* TDrawBuffer::CreateFromRastPort(tk::RastPort* ARastPort) {
  auto* b = new TDrawBuffer;
  b->RastPort = ARastPort;
  if (ARastPort && ARastPort->bitMap) {
    // The bitmap's own width: rows may be padded beyond it.
    b->Width = static_cast<int32_t>(tk::GetBitMapAttr(ARastPort->bitMap, tk::BMA_WIDTH));
    b->Height = static_cast<int32_t>(tk::GetBitMapAttr(ARastPort->bitMap, tk::BMA_HEIGHT));
  }
  return b;
}

TDrawBuffer::~TDrawBuffer() {
  if (!OwnsResources) return;
  // The order matters: the layer draws into the bitmap and belongs to the layer info, so it goes
  // before both.
  tk::DeleteLayer(0, Layer);
  tk::DisposeLayerInfo(LayerInfo);
  tk::FreeBitMap(BitMap);
}

void TDrawBuffer::SetAPen(uint32_t Pen) {
  if (RastPort) tk::SetAPen(RastPort, Pen);
}

uint32_t TDrawBuffer::GetAPen() { return RastPort ? tk::GetAPen(RastPort) : 0; }

void TDrawBuffer::SetBPen(uint32_t Pen) {
  if (RastPort) tk::SetBPen(RastPort, Pen);
}

void TDrawBuffer::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!RastPort) return;
  tk::Move(RastPort, X1, Y1);
  tk::Draw(RastPort, X2, Y2);
}

// Draws one continuous line from the bottom left up, right, down and back, changing the pen at the
// top right corner. Raised gives pen 2 at the left and top and pen 1 at the right and bottom;
// otherwise they swap. Right and Bottom are inclusive, so a caller with an excluded edge must
// subtract 1. The A pen is restored, the drawing position is not.
void DrawFrame3D(tk::RastPort* Rp, TRect Rect, bool Raised) {
  if (!Rp) return;
  const uint32_t pen = tk::GetAPen(Rp);
  tk::SetAPen(Rp, Raised ? 2 : 1);
  tk::Move(Rp, Rect.Left, Rect.Bottom);
  tk::Draw(Rp, Rect.Left, Rect.Top);
  tk::Draw(Rp, Rect.Right, Rect.Top);
  tk::SetAPen(Rp, Raised ? 1 : 2);
  tk::Draw(Rp, Rect.Right, Rect.Bottom);
  tk::Draw(Rp, Rect.Left, Rect.Bottom);
  tk::SetAPen(Rp, pen);
}

void TDrawBuffer::Frame3D(TRect Rect, bool Raised) { DrawFrame3D(RastPort, Rect, Raised); }

void TDrawBuffer::Clear(uint32_t Pen) {
  if (RastPort) tk::SetRast(RastPort, Pen);
}

// Right and Bottom are painted too: 0 to 9 fills ten pixels. The colour is the current A pen.
void TDrawBuffer::FillRect(TRect Rect) {
  if (RastPort) tk::RectFill(RastPort, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

// Y is the baseline of the text, not its top, and the length passed on counts bytes.
void TDrawBuffer::TextOut(int32_t X, int32_t Y, const std::string& AText) {
  if (!RastPort) return;
  tk::Move(RastPort, X, Y);
  tk::Text(RastPort, AText.c_str(), static_cast<int32_t>(AText.size()));
}

// Copies from the buffer's top-left corner; X and Y are the place in the target.
void TDrawBuffer::DrawToRastPort(int32_t X, int32_t Y, int32_t W, int32_t H, tk::RastPort* ARastPort) {
  if (RastPort && ARastPort) tk::ClipBlit(RastPort, 0, 0, ARastPort, X, Y, W, H, 0xc0);
}

// ---- TMUIDrawPanel ------------------------------------------------------------------------------

TMUIShiftState ShiftStateFromQualifier(uint16_t Qualifier) {
  TMUIShiftState s;
  if (Qualifier & tk::IEQUALIFIER_CONTROL) s.Include(mssCtrl);
  // Either Shift key sets the general flag as well as its own, so a handler can test mssShift
  // alone. Alt and Command have no such general flag.
  if (Qualifier & tk::IEQUALIFIER_LSHIFT) {
    s.Include(mssShift);
    s.Include(mssLShift);
  }
  if (Qualifier & tk::IEQUALIFIER_RSHIFT) {
    s.Include(mssShift);
    s.Include(mssRShift);
  }
  if (Qualifier & tk::IEQUALIFIER_LALT) s.Include(mssLAlt);
  if (Qualifier & tk::IEQUALIFIER_RALT) s.Include(mssRAlt);
  if (Qualifier & tk::IEQUALIFIER_LCOMMAND) s.Include(mssLAmiga);
  if (Qualifier & tk::IEQUALIFIER_RCOMMAND) s.Include(mssRAmiga);
  return s;
}

namespace {

// Must list the same methods as the switch in DispatchMethod: a case added there but not here is
// never reached.
bool IsPanelMethod(uint32_t id) {
  return id == tk::MUIM_Setup || id == tk::MUIM_Cleanup || id == tk::MUIM_AskMinMax || id == tk::MUIM_Draw ||
         id == tk::MUIM_HandleEvent;
}

TMUIDrawPanel** WrapperSlot(tk::IClass* cl, tk::Object* obj) {
  return static_cast<TMUIDrawPanel**>(tk::INST_DATA(cl, obj));
}

tk::IPTR DrawPanelDispatcher(tk::IClass* cl, tk::Object* obj, tk::Msg msg) {
  if (!IsPanelMethod(static_cast<uint32_t>(msg[0]))) return tk::DoSuperMethodA(cl, obj, msg);
  TMUIDrawPanel** slot = WrapperSlot(cl, obj);
  TMUIDrawPanel* self = slot ? *slot : nullptr;
  // The slot is empty while the object is still being created and after the wrapper is destroyed;
  // the superclass then answers alone.
  if (!self) return tk::DoSuperMethodA(cl, obj, msg);
  // Stays the answer when the guarded call ends before assigning a result.
  tk::IPTR r = 0;
  TMUIRootClass::Guarded([&] { r = self->DispatchMethod(cl, obj, msg); });
  return r;
}

// The process's one panel class, made on first use and deleted at exit.
struct PanelClassHolder {
  tk::MUI_CustomClass* mcc = nullptr;
  ~PanelClassHolder() {
    if (mcc) tk::MUI_DeleteCustomClass(mcc);
  }
};

tk::IClass* DrawPanelClass() {
  static PanelClassHolder holder;
  if (!holder.mcc)
    holder.mcc = tk::MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, sizeof(TMUIDrawPanel*), DrawPanelDispatcher);
  // After a failed creation mcc stays null, so the next call tries again; CreateObject then gets
  // no class and makes no object.
  return holder.mcc ? holder.mcc->mcc_Class : nullptr;
}

// Limits a 64-bit sum to the int32_t range: 2147483647 + 10 stays 2147483647 instead of turning
// negative.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Adds in 64 bits before capping, so the sum cannot overflow: 9000 + 5000 gives 10000.
int32_t CappedMax(int32_t toolkit, int32_t own) { return static_cast<int32_t>(std::min<int64_t>(int64_t{toolkit} + own, 10000)); }

}  // namespace

TMUIDrawPanel::TMUIDrawPanel() {
  SetFrame(tk::MUIV_Frame_Text);
  Background().SetSpec(tk::MUII_BACKGROUND);
  SetFont(tk::MUIV_Font_Button);
  SetFillArea(true);
  // With no inner spacing the drawing area reaches up to the frame.
  SetInnerLeft(0);
  SetInnerTop(0);
  SetInnerBottom(0);
  SetInnerRight(0);
}

TMUIDrawPanel::~TMUIDrawPanel() {
  if (!HasObj()) return;
  // The object may outlive the wrapper until its owner disposes it: it must not call back.
  if (TMUIDrawPanel** slot = WrapperSlot(DrawPanelClass(), MUIObj)) *slot = nullptr;
  // The window holds the address of FEHNode, a member of this wrapper, so it must let go of it
  // before the memory is released.
  if (FHandlerWindow) tk::DoMethod(FHandlerWindow, tk::MUIM_Window_RemEventHandler, &FEHNode);
  FHandlerWindow = nullptr;
}

void TMUIDrawPanel::CreateObject() {
  if (HasObj()) return;
  BeforeCreateObject();
  TATagList tags;
  GetCreateTags(tags);
  tk::IClass* cl = DrawPanelClass();
  tk::Object* obj = cl ? tk::NewObjectA(cl, nullptr, tags.GetTagPointer()) : nullptr;
  // A refused object leaves the wrapper without one.
  if (obj) {
    // Methods sent during NewObjectA found no wrapper; from here on they reach this one.
    if (TMUIDrawPanel** slot = WrapperSlot(cl, obj)) *slot = this;
  }
  MUIObj = obj;
  // Runs after a failed creation too, with MUIObj null.
  AfterCreateObject();
}

// Comes back through the toolkit as MUIM_Draw with MADF_DRAWOBJECT set, the flag DoDraw waits for.
void TMUIDrawPanel::RedrawObject() {
  if (HasObj()) tk::MUI_Redraw(MUIObj, tk::MADF_DRAWOBJECT);
}

IPTR TMUIDrawPanel::DispatchMethod(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg) {
  switch (static_cast<uint32_t>(Msg[0])) {
    case tk::MUIM_Setup: return DoSetup(Cl, Obj, Msg);
    case tk::MUIM_Cleanup: return DoCleanup(Cl, Obj, Msg);
    case tk::MUIM_AskMinMax: return DoAskMinMax(Cl, Obj, Msg);
    case tk::MUIM_Draw: return DoDraw(Cl, Obj, Msg);
    case tk::MUIM_HandleEvent: return DoHandleEvent(Cl, Obj, Msg);
    default: return tk::DoSuperMethodA(Cl, Obj, Msg);
  }
}

IPTR TMUIDrawPanel::DoSetup(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg) {
  IPTR r = tk::DoSuperMethodA(Cl, Obj, Msg);
  // Setup can run again after a cleanup, so the node is filled from scratch each time.
  FEHNode = tk::MUI_EventHandlerNode{};
  FEHNode.ehn_Priority = 0;
  FEHNode.ehn_Flags = tk::MUI_EHF_GUIMODE;
  FEHNode.ehn_Object = Obj;
  FEHNode.ehn_Class = Cl;
  FEHNode.ehn_Events = tk::IDCMP_MOUSEBUTTONS | tk::IDCMP_MOUSEMOVE | tk::IDCMP_RAWKEY | tk::IDCMP_EXTENDEDMOUSE;
  auto* win = reinterpret_cast<tk::Object*>(tk::XGet(Obj, tk::MUIA_WindowObject));
  if (win) {
    tk::DoMethod(win, tk::MUIM_Window_AddEventHandler, &FEHNode);
    // Remembered so that cleanup or the destructor removes the node from the same window it was
    // added to.
    FHandlerWindow = win;
  }
  return r;
}

// Undoes DoSetup in reverse order, the node first and then the superclass. Clearing FHandlerWindow
// keeps the destructor from removing the node a second time.
IPTR TMUIDrawPanel::DoCleanup(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg) {
  if (FHandlerWindow) tk::DoMethod(FHandlerWindow, tk::MUIM_Window_RemEventHandler, &FEHNode);
  FHandlerWindow = nullptr;
  return tk::DoSuperMethodA(Cl, Obj, Msg);
}

IPTR TMUIDrawPanel::DoAskMinMax(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg) {
  IPTR r = tk::DoSuperMethodA(Cl, Obj, Msg);
  auto* mm = reinterpret_cast<tk::MUI_MinMax*>(Msg[1]);
  if (!mm) return r;
  // The panel's sizes come on top of what the superclass reported: 8 from there and a MinWidth of
  // 50 give 58.
  mm->MinWidth = Saturate(int64_t{mm->MinWidth} + MinWidth);
  mm->MinHeight = Saturate(int64_t{mm->MinHeight} + MinHeight);
  mm->DefWidth = Saturate(int64_t{mm->DefWidth} + DefWidth);
  mm->DefHeight = Saturate(int64_t{mm->DefHeight} + DefHeight);
  mm->MaxWidth = CappedMax(mm->MaxWidth, MaxWidth);
  mm->MaxHeight = CappedMax(mm->MaxHeight, MaxHeight);
  return r;
}

IPTR TMUIDrawPanel::DoDraw(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg) {
  IPTR r = tk::DoSuperMethodA(Cl, Obj, Msg);
  tk::MUI_RenderInfo* mri = tk::muiRenderInfo(Obj);
  tk::RastPort* rp = tk::ObjRastPort(Obj);
  // Draw requests without MADF_DRAWOBJECT end here, with the superclass's part done and no
  // callback.
  if (!(static_cast<uint32_t>(Msg[1]) & tk::MADF_DRAWOBJECT) || !mri || !rp) return r;
  const tk::ObjectBox b = tk::GetBox(Obj);
  // Right and Bottom are one past the drawing area: mleft 10 and mwidth 100 give Right 110.
  const TRect rect{b.mleft, b.mtop, b.mleft + b.mwidth, b.mtop + b.mheight};
  // Keeps DrawObject from painting over the frame or neighbouring objects. The handle must go back
  // to MUI_RemoveClipping afterwards, or the clipping stays in force for later drawing.
  void* clip = tk::MUI_AddClipping(mri, b.mleft, b.mtop, b.mwidth, b.mheight);
  DrawObject(rp, rect);
  tk::MUI_RemoveClipping(mri, clip);
  return r;
}

void TMUIDrawPanel::DrawObject(tk::RastPort* Rp, TRect DrawRect) {
  Guarded([&] {
    if (OnDrawObject) OnDrawObject(this, Rp, DrawRect);
  });
}

// Distance from the object's outer corner to its drawing area. Mouse callbacks count from the
// outer corner, so subtracting this gives a position in the drawing: with left 10, mleft 14 and
// MouseX 20, x is 10 and the inner position 6.
TPoint TMUIDrawPanel::InnerOffset() {
  if (!HasObj()) return {};
  const tk::ObjectBox b = tk::GetBox(MUIObj);
  return {b.mleft - b.left, b.mtop - b.top};
}

IPTR TMUIDrawPanel::DoHandleEvent(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg) {
  IPTR r = tk::DoSuperMethodA(Cl, Obj, Msg);
  const auto* msg = reinterpret_cast<const tk::IntuiMessage*>(Msg[1]);
  if (!msg) return r;
  bool eat = false;
  const tk::ObjectBox b = tk::GetBox(Obj);
  auto* win = reinterpret_cast<tk::Object*>(tk::XGet(Obj, tk::MUIA_WindowObject));
  // Tests the inner box with right and bottom excluded; while the window sleeps, no position
  // counts as inside.
  const bool inside = msg->MouseX >= b.mleft && msg->MouseX < b.mleft + b.mwidth && msg->MouseY >= b.mtop &&
                      msg->MouseY < b.mtop + b.mheight && !(win && tk::XGet(win, tk::MUIA_Window_Sleep));
  const int32_t x = msg->MouseX - b.left, y = msg->MouseY - b.top;
  // Release times of 0/0 mean "no earlier release".
  auto release = [&](TMUIMouseBtn btn, uint32_t& secs, uint32_t& micros) {
    if (OnMouseUp) OnMouseUp(this, btn, x, y, eat);
    // A double click is measured from release to release, separately for each button. Clearing the
    // times afterwards makes a third quick release the first of a new pair, not a second double
    // click. A release outside stores no time.
    if ((secs || micros) && tk::DoubleClick(secs, micros, msg->Seconds, msg->Micros)) {
      if (inside && OnDblClick) OnDblClick(this, btn, x, y, eat);
      secs = micros = 0;
    } else if (inside) {
      secs = msg->Seconds;
      micros = msg->Micros;
    }
  };
  switch (msg->Class) {
    case tk::IDCMP_MOUSEBUTTONS:
      MouseShift = ShiftStateFromQualifier(msg->Qualifier);
      switch (msg->Code) {
        case tk::SELECTDOWN:
        case tk::MENUDOWN:
          // Only a press inside starts a drag; it keeps move events coming after the pointer
          // leaves the panel.
          if (inside && msg->Code == tk::SELECTDOWN) FLeftHeld = true;
          if (inside && OnMouseDown) OnMouseDown(this, msg->Code == tk::SELECTDOWN ? mmbLeft : mmbRight, x, y, eat);
          break;
        case tk::SELECTUP:
          // Cleared wherever the button is released, so a drag that ends outside does not go on.
          FLeftHeld = false;
          release(mmbLeft, FLeftSecs, FLeftMicros);
          break;
        case tk::MENUUP: release(mmbRight, FRightSecs, FRightMicros); break;
        default: break;
      }
      break;
    case tk::IDCMP_MOUSEMOVE:
      // Reports leaving once, at the crossing, even during a drag.
      if (FMouseInside && !inside) {
        FMouseInside = false;
        if (OnMouseLeave) OnMouseLeave(this);
      }
      // While the left button is held, moves outside go on to the callback, so x and y may be
      // negative or beyond the box.
      if (!inside && !FLeftHeld) break;
      FMouseInside = inside;
      if (OnMouseMove) OnMouseMove(this, x, y, eat);
      break;
    case tk::IDCMP_RAWKEY: {
      const bool up = (msg->Code & tk::IECODE_UP_PREFIX) != 0;
      // Without the release bit, press and release of a key carry the same code: 0xc5 becomes
      // 0x45.
      const uint16_t code = msg->Code & ~tk::IECODE_UP_PREFIX;
      // Wheel steps can arrive as key codes; they end here and never reach the key callbacks.
      if (code == tk::RAWKEY_WHEEL_UP || code == tk::RAWKEY_WHEEL_DOWN) {
        if (OnMouseWheel) OnMouseWheel(this, code == tk::RAWKEY_WHEEL_UP, eat);
        break;
      }
      // Ctrl and left Alt do not change the character: Ctrl+C gives "c".
      tk::RawKey key;
      key.code = code;
      key.qualifier = msg->Qualifier & 0xffe7;
      key.character = msg->Character;
      const char32_t ch = tk::MapRawKey(key);
      // Taken from the full qualifier, so a handler still sees Ctrl and left Alt although the
      // character ignores them.
      const TMUIShiftState shift = ShiftStateFromQualifier(msg->Qualifier);
      if (up) {
        if (OnKeyUp) OnKeyUp(this, shift, code, ch, eat);
      } else if (OnKeyDown) {
        OnKeyDown(this, shift, code, ch, eat);
      }
      break;
    }
    case tk::IDCMP_EXTENDEDMOUSE:
      if (msg->Code == tk::IMSGCODE_INTUIWHEELDATA && msg->IAddress && OnMouseWheel)
        OnMouseWheel(this, static_cast<const tk::IntuiWheelData*>(msg->IAddress)->WheelY > 0, eat);
      break;
    default: break;
  }
  // A callback that sets eat stops the event from going to further handlers; otherwise the
  // superclass's answer stands.
  return eat ? tk::MUI_EventHandlerRC_Eat : r;
}

}  // namespace orla
