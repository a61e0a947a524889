/*
 * Turns the settings of the picture gadgets into creation tags, leaving out each one still at its
 * default so that the toolkit's own default applies. GetCreateTags adds the parent's tags first;
 * the check mark has no tags of its own and only presets its parent's settings.
 */
#include "orla/gui/image.h"

namespace orla {

void TMUIImage::GetCreateTags(TATagList& Tags) {
  TMUIArea::GetCreateTags(Tags);
  if (FFontMatch) Tags.AddTag(tk::MUIA_Image_FontMatch, 1);
  if (FFontMatchHeight) Tags.AddTag(tk::MUIA_Image_FontMatchHeight, 1);
  if (FFontMatchWidth) Tags.AddTag(tk::MUIA_Image_FontMatchWidth, 1);
  if (FFreeHoriz) Tags.AddTag(tk::MUIA_Image_FreeHoriz, 1);
  if (FFreeVert) Tags.AddTag(tk::MUIA_Image_FreeVert, 1);
  if (FOldImage) Tags.AddTag(tk::MUIA_Image_OldImage, reinterpret_cast<IPTR>(FOldImage));
  if (FSpec.IsSet()) Tags.AddTag(tk::MUIA_Image_Spec, FSpec.Spec());
}

TMUICheckmark::TMUICheckmark() {
  SetFrame(tk::MUIV_Frame_ImageButton);
  Background().SetSpec(tk::MUII_ButtonBack);
  SetWeight(0);
  Spec().SetSpec(tk::MUII_CheckMark);
  SetInputMode(tk::MUIV_InputMode_Toggle);
  SetFreeVert(true);
  SetShowSelState(false);
}

void TMUIBitmap::GetCreateTags(TATagList& Tags) {
  TMUIArea::GetCreateTags(Tags);
  if (FUseFriend) Tags.AddTag(tk::MUIA_Bitmap_UseFriend, 1);
  if (FBitmap) Tags.AddTag(tk::MUIA_Bitmap_Bitmap, reinterpret_cast<IPTR>(FBitmap));
  if (FHeight > 0) Tags.AddTag(tk::MUIA_Bitmap_Height, FHeight);
  if (FWidth > 0) Tags.AddTag(tk::MUIA_Bitmap_Width, FWidth);
  if (FMappingTable) Tags.AddTag(tk::MUIA_Bitmap_MappingTable, reinterpret_cast<IPTR>(FMappingTable));
  // -2 means that no precision was chosen, so other values, negative ones included, are passed on.
  if (FPrecision != -2) Tags.AddTag(tk::MUIA_Bitmap_Precision, FPrecision);
  if (FSourceColors) Tags.AddTag(tk::MUIA_Bitmap_SourceColors, reinterpret_cast<IPTR>(FSourceColors));
  // Zero is a colour like any other here; only a negative value means none.
  if (FTransparent >= 0) Tags.AddTag(tk::MUIA_Bitmap_Transparent, FTransparent);
}

void TMUIBitmap::SetBitmap(tk::BitMap* v) {
  if (v == FBitmap) return;
  FBitmap = v;
  // Before the object exists the pointer is only kept; GetCreateTags hands it over later.
  if (HasObj()) SetPointerValue(tk::MUIA_Bitmap_Bitmap, v);
}

}  // namespace orla
