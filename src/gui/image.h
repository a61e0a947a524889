// Picture gadgets: a standard image, a check box made of one, and a gadget that shows a bitmap.
#pragma once

#include "orla/gui/area.h"
#include "orla/platform/graphics.h"

namespace orla {

// Keeps the settings of a standard image until CreateObject builds the Image.mui object from them.
// The match and free flags take effect as creation tags, so set them before that.
class TMUIImage : public TMUIArea {
 public:
  const char* ClassName() const override { return "TMUIImage"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Image.mui"); }
  bool FontMatch() const { return FFontMatch; }
  void SetFontMatch(bool v) { SetCreateOnly(FFontMatch, v, "MUIA_Image_FontMatch"); }
  bool FontMatchHeight() const { return FFontMatchHeight; }
  void SetFontMatchHeight(bool v) { SetCreateOnly(FFontMatchHeight, v, "MUIA_Image_FontMatchHeight"); }
  bool FontMatchWidth() const { return FFontMatchWidth; }
  void SetFontMatchWidth(bool v) { SetCreateOnly(FFontMatchWidth, v, "MUIA_Image_FontMatchWidth"); }
  bool FreeHoriz() const { return FFreeHoriz; }
  void SetFreeHoriz(bool v) { SetCreateOnly(FFreeHoriz, v, "MUIA_Image_FreeHoriz"); }
  bool FreeVert() const { return FFreeVert; }
  void SetFreeVert(bool v) { SetCreateOnly(FFreeVert, v, "MUIA_Image_FreeVert"); }
  // Hands out the description itself, not a copy, so a caller changes the image by calling SetSpec
  // on it, as the check mark's constructor does.
  TSpecDesc& Spec() { return FSpec; }
  int32_t State() const { return FState; }
  void SetState(int32_t v) { SetLive(FState, v, tk::MUIA_Image_State); }

 private:
  bool FFontMatch = false, FFontMatchHeight = false, FFontMatchWidth = false, FFreeHoriz = false, FFreeVert = false;
  void* FOldImage = nullptr;
  TSpecDesc FSpec;
  int32_t FState = 0;
};

// An image whose constructor presets frame, background, mark and toggle input; after that it works
// through its parent's tags and its parent's Image.mui object.
class TMUICheckmark : public TMUIImage {
 public:
  TMUICheckmark();
  const char* ClassName() const override { return "TMUICheckmark"; }
};

// Shows a bitmap through a Bitmap.mui object. The values start at marks meaning not set (null, 0,
// -2 or -1), and GetCreateTags skips a value that still has its mark.
class TMUIBitmap : public TMUIArea {
 public:
  TMUIBitmap() = default;
  const char* ClassName() const override { return "TMUIBitmap"; }
  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override { DoCreateObject("Bitmap.mui"); }
  bool UseFriend() const { return FUseFriend; }
  void SetUseFriend(bool v) { SetCreateOnly(FUseFriend, v, "MUIA_Bitmap_UseFriend"); }
  tk::BitMap* Bitmap() const { return FBitmap; }
  // The caller owns the bitmap; it must stay valid while the gadget shows it.
  void SetBitmap(tk::BitMap* v);
  int32_t BitmapHeight() const { return FHeight; }
  // A height of 0 or less is left out of the creation tags.
  void SetBitmapHeight(int32_t v) { SetLive(FHeight, v, tk::MUIA_Bitmap_Height); }
  int32_t BitmapWidth() const { return FWidth; }
  void SetBitmapWidth(int32_t v) { SetLive(FWidth, v, tk::MUIA_Bitmap_Width); }
  int32_t Transparent() const { return FTransparent; }
  void SetTransparent(int32_t v) { SetLive(FTransparent, v, tk::MUIA_Bitmap_Transparent); }

 private:
  bool FUseFriend = false;
  tk::BitMap* FBitmap = nullptr;
  int32_t FHeight = 0, FWidth = 0;
  void* FMappingTable = nullptr;
  // The mark for not set is -2 rather than -1, matching the test in GetCreateTags; change both
  // together.
  int32_t FPrecision = -2;
  void* FSourceColors = nullptr;
  // Any negative value means no transparent colour, because 0 is a valid one.
  int32_t FTransparent = -1;
};

}  // namespace orla
