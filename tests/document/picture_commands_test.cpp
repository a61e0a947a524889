// Deleting a picture without a window: one undo step that puts the same picture back at the
// same place in the sheet's list, and a refusal that changes nothing.
#include "orla/document/picture_commands.h"

#include <string>

#include <gtest/gtest.h>

#include "orla/base/streams.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

// The 8-byte signature and header of a 3 x 2 PNG: what the size probe reads.
constexpr char kPngHead[] =
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x03\x00\x00\x00\x02\x08\x02\x00\x00\x00"
    "\x00\x00\x00\x00";

std::string Anchors(const TsWorksheet& sheet) {
  std::string out;
  for (int32_t i = 0; i < sheet.GetImageCount(); ++i) {
    const TsImage img = sheet.GetImage(i);
    out += (i ? "," : "") + std::to_string(img.Row) + ":" + std::to_string(img.Col) + ":" + img.AltText;
  }
  return out;
}

TEST(PictureCommands, DeleteIsOneStepUndoPutsItBack) {
  TsDocument doc;
  TsWorksheet* sheet = doc.Sheet();
  TMemoryStream png(std::string(kPngHead, sizeof kPngHead - 1));
  const int32_t obj = doc.Workbook()->AddEmbeddedObj(png, "p.png");
  ASSERT_GE(obj, 0);
  for (uint32_t r = 0; r < 3; ++r) {
    const int32_t at = sheet->WriteImage(r, r + 1, obj, 1.5, 2.5, 2.0, 3.0);
    sheet->GetPointerToImage(at)->AltText = "p" + std::to_string(r);
    sheet->GetPointerToImage(at)->CropTop = 0.25;
  }
  doc.SetModified(false);

  // Refusals: no such picture, no sheet.
  EXPECT_FALSE(DeletePicture(doc, sheet, 3));
  EXPECT_FALSE(DeletePicture(doc, sheet, -1));
  EXPECT_FALSE(DeletePicture(doc, nullptr, 0));
  EXPECT_FALSE(doc.Modified());
  EXPECT_FALSE(doc.CanUndo());

  ASSERT_TRUE(DeletePicture(doc, sheet, 1));
  EXPECT_EQ(Anchors(*sheet), "0:1:p0,2:3:p2");
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.UndoName(), "Delete Picture");

  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Anchors(*sheet), "0:1:p0,1:2:p1,2:3:p2");
  const TsImage back = sheet->GetImage(1);
  EXPECT_EQ(back.Index, obj);
  EXPECT_DOUBLE_EQ(back.OffsetX, 1.5);
  EXPECT_DOUBLE_EQ(back.OffsetY, 2.5);
  EXPECT_DOUBLE_EQ(back.ScaleX, 2.0);
  EXPECT_DOUBLE_EQ(back.ScaleY, 3.0);
  EXPECT_DOUBLE_EQ(back.CropTop, 0.25);

  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(Anchors(*sheet), "0:1:p0,2:3:p2");
  // The last one, then both undone in turn.
  ASSERT_TRUE(DeletePicture(doc, sheet, 1));
  EXPECT_EQ(Anchors(*sheet), "0:1:p0");
  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Anchors(*sheet), "0:1:p0,1:2:p1,2:3:p2");
}

}  // namespace
}  // namespace orla
