// A gadget the program paints itself, with raw mouse, wheel and key input as events, and an
// off-screen drawing surface copied to the window in one blit.
#pragma once

#include <cstdint>
#include <functional>

#include "orla/gui/area.h"
#include "orla/platform/graphics.h"
#include "orla/platform/panel.h"

namespace orla {

// Right and Bottom are one past the last pixel unless a caller says otherwise.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

enum TMUIMouseBtn { mmbLeft, mmbMiddle, mmbRight };

enum TMUIShiftStateElement { mssShift, mssCtrl, mssLShift, mssRShift, mssLAlt, mssRAlt, mssLAmiga, mssRAmiga };

// A set of qualifier keys; element e is bit 0x80 >> e.
struct TMUIShiftState {
  uint32_t Bits = 0;
  static constexpr uint32_t Bit(TMUIShiftStateElement e) { return 0x80u >> e; }
  constexpr bool Contains(TMUIShiftStateElement e) const { return (Bits & Bit(e)) != 0; }
  constexpr void Include(TMUIShiftStateElement e) { Bits |= Bit(e); }
  bool operator==(const TMUIShiftState&) const = default;
};

// The qualifier keys of an input event's qualifier word.
TMUIShiftState ShiftStateFromQualifier(uint16_t Qualifier);

using TMUIDrawEvent = std::function<void(TObject* Sender, tk::RastPort* Rp, TRect DrawRect)>;
using TMUIMouseEvent = std::function<void(TObject* Sender, TMUIMouseBtn MouseBtn, int32_t X, int32_t Y, bool& EatEvent)>;
using TMUIMouseWheel = std::function<void(TObject* Sender, bool ScrollUp, bool& EatEvent)>;
using TMUIMouseMove = std::function<void(TObject* Sender, int32_t X, int32_t Y, bool& EatEvent)>;
// Key is the character of the key (a code point of the UTF-8 system code page), 0 when none.
using TMUIKeyEvent =
    std::function<void(TObject* Sender, TMUIShiftState Shift, uint16_t Code, char32_t Key, bool& EatEvent)>;

// A 3D frame on any RastPort (corners inclusive); raised is light at the top and left.
void DrawFrame3D(tk::RastPort* Rp, TRect Rect, bool Raised);

// An off-screen surface: a layer on its own bitmap, or a wrapped RastPort owned elsewhere.
// A size the bitmap cannot have (0, negative, too large) gives a buffer without RastPort on
// which every drawing call does nothing.
class TDrawBuffer : public TObject {
 public:
  TDrawBuffer(int32_t AWidth, int32_t AHeight, int32_t ADepth, tk::BitMap* AFriendBitMap);
  static TDrawBuffer* CreateFromRastPort(tk::RastPort* ARastPort);
  ~TDrawBuffer() override;
  TDrawBuffer(const TDrawBuffer&) = delete;
  TDrawBuffer& operator=(const TDrawBuffer&) = delete;

  void SetAPen(uint32_t Pen);
  uint32_t GetAPen();
  void SetBPen(uint32_t Pen);
  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  // Corners inclusive; raised is light at the top and left.
  void Frame3D(TRect Rect, bool Raised);
  void Clear(uint32_t Pen);
  void FillRect(TRect Rect);  // corners inclusive
  void TextOut(int32_t X, int32_t Y, const std::string& AText);  // Y is the baseline
  void DrawToRastPort(int32_t X, int32_t Y, int32_t W, int32_t H, tk::RastPort* ARastPort);

  tk::Layer_Info* LayerInfo = nullptr;
  tk::BitMap* BitMap = nullptr;
  tk::Layer* Layer = nullptr;
  tk::RastPort* RastPort = nullptr;
  int32_t Width = 0, Height = 0;
  bool OwnsResources = false;

 private:
  TDrawBuffer() = default;
};

class TMUIDrawPanel : public TMUIArea {
 public:
  TMUIDrawPanel();
  ~TMUIDrawPanel() override;
  const char* ClassName() const override { return "TMUIDrawPanel"; }
  void CreateObject() override;
  // Asks the toolkit to draw the panel soon; nothing before the object exists.
  void RedrawObject();

  virtual IPTR DispatchMethod(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg);
  virtual IPTR DoSetup(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg);
  virtual IPTR DoCleanup(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg);
  virtual IPTR DoAskMinMax(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg);
  virtual IPTR DoDraw(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg);
  virtual IPTR DoHandleEvent(tk::IClass* Cl, tk::Object* Obj, tk::Msg Msg);
  virtual void DrawObject(tk::RastPort* Rp, TRect DrawRect);

  // Added to the sizes the toolkit computes for the area; maxima end at 10000.
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 10000, MaxHeight = 10000, DefWidth = 100, DefHeight = 100;

  TMUIDrawEvent OnDrawObject;
  TMUIMouseEvent OnMouseDown, OnMouseUp, OnDblClick;
  TMUIMouseWheel OnMouseWheel;
  TMUIMouseMove OnMouseMove;
  TMUIKeyEvent OnKeyDown, OnKeyUp;
  TNotifyEvent OnMouseLeave;
  // The shift keys held at the last mouse button event (Ctrl+click adds to a selection).
  TMUIShiftState MouseShift;

  // Distance of the inner box from the outer box: event coordinates are outer-box relative.
  TPoint InnerOffset();

 private:
  uint32_t FLeftSecs = 0, FLeftMicros = 0, FRightSecs = 0, FRightMicros = 0;
  tk::MUI_EventHandlerNode FEHNode;
  tk::Object* FHandlerWindow = nullptr;  // where the handler is registered
  bool FMouseInside = false;
  // The left button went down inside and is held: moves outside are reported too (a drag).
  bool FLeftHeld = false;
};

}  // namespace orla
