// What a custom class drawn by the program needs from the toolkit: the object's boxes, its
// render info and RastPort inside MUIM_Draw, minimum and maximum sizes, redraw requests, and
// raw input through event handlers registered with the window.
#pragma once

#include <cstdint>

#include "orla/platform/graphics.h"
#include "orla/platform/toolkit.h"

namespace orla::tk {

constexpr uint32_t MADF_DRAWOBJECT = 1;
constexpr uint32_t IDCMP_REFRESHWINDOW = 0x4;
constexpr uint32_t IDCMP_MOUSEBUTTONS = 0x8;
constexpr uint32_t IDCMP_MOUSEMOVE = 0x10;
constexpr uint32_t IDCMP_RAWKEY = 0x400;
constexpr uint32_t IDCMP_EXTENDEDMOUSE = 0x08000000;
constexpr uint16_t SELECTDOWN = 0x68, MENUDOWN = 0x69, MIDDLEDOWN = 0x6a;
constexpr uint16_t SELECTUP = 0xe8, MENUUP = 0xe9, MIDDLEUP = 0xea;
constexpr uint16_t IMSGCODE_INTUIWHEELDATA = 0x8000;
constexpr uint16_t MUI_EHF_GUIMODE = 2;
constexpr IPTR MUI_EventHandlerRC_Eat = 1;

// 32-bit, so that large requests saturate instead of wrapping.
struct MUI_MinMax {
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0, DefWidth = 0, DefHeight = 0;
};

struct IntuiWheelData {
  uint16_t Version = 1, Reserved = 0;
  int16_t WheelX = 0, WheelY = 0;
};

// One input event as a handler sees it. Mouse coordinates are window coordinates; Character
// is the code point the key produced (the stand-in's system code page is UTF-8).
struct IntuiMessage {
  uint32_t Class = 0;
  uint16_t Code = 0;
  uint16_t Qualifier = 0;
  void* IAddress = nullptr;
  int16_t MouseX = 0, MouseY = 0;
  uint32_t Seconds = 0, Micros = 0;
  char32_t Character = 0;
};

struct MUI_EventHandlerNode {
  void* ln_Succ = nullptr;
  void* ln_Pred = nullptr;
  uint8_t ehn_Reserved = 0;
  int8_t ehn_Priority = 0;
  uint16_t ehn_Flags = 0;
  Object* ehn_Object = nullptr;
  IClass* ehn_Class = nullptr;
  uint32_t ehn_Events = 0;
};

// Outer box (frame included) and inner box, in window coordinates; zeros before the window
// shows the object.
struct ObjectBox {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t mleft = 0, mtop = 0, mwidth = 0, mheight = 0;
};
ObjectBox GetBox(Object* obj);
// Valid between MUIM_Setup and MUIM_Cleanup; the RastPort only inside MUIM_Draw.
MUI_RenderInfo* muiRenderInfo(Object* obj);
RastPort* ObjRastPort(Object* obj);
// The toolkit soon sends MUIM_Draw.
void MUI_Redraw(Object* obj, uint32_t flags);

}  // namespace orla::tk
