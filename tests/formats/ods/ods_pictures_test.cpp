// Pictures of an .ods: the frame's description (or title) as alternative text and the crop of
// its graphic style's clip, read from LibreOffice's file and kept by a round trip.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../save_load.h"

namespace orla {
namespace {

// The header of a 40 x 20 PNG: what the size probe reads.
constexpr char kPngHead[] =
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x28\x00\x00\x00\x14\x08\x02\x00\x00\x00"
    "\x00\x00\x00\x00";

TEST(OdsPictures, LibreOfficeFrameWithDescription) {
  TsWorkbook wb;
  wb.ReadFromFile(std::string(ORLA_TEST_DIR) + "/formats/ods/data/pictures_lo.ods", sfidOpenDocument);
  const TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
  // Fatal, because the lines below fetch image 0.
  ASSERT_EQ(sheet->GetImageCount(), 1);
  const TsImage img = sheet->GetImage(0);
  EXPECT_EQ(img.AltText, "A red box");
  const TsEmbeddedObj* obj = wb.GetEmbeddedObj(img.Index);
  EXPECT_EQ(obj->ImageType, imgPNG);
  // Shown at its own 40 x 30 pixels.
  EXPECT_NEAR(wb.ConvertUnits(obj->ImageWidth * img.ScaleX, wb.Units, suInches) * 96, 40, 1);
  // Natural size times scale is in the workbook's units; converted to inches and multiplied by 96
  // it gives pixels, with one pixel allowed for rounding.
  EXPECT_NEAR(wb.ConvertUnits(obj->ImageHeight * img.ScaleY, wb.Units, suInches) * 96, 30, 1);
  EXPECT_EQ(img.CropLeft + img.CropTop + img.CropRight + img.CropBottom, 0);
}

TEST(OdsPictures, CropAndDescriptionRoundTrip) {
  TsWorkbook wb;
  TsWorksheet* sheet = wb.AddWorksheet("S");
  // The length is passed explicitly because the header contains zero bytes, at which a plain C
  // string would end. The "- 1" drops the literal's own terminator.
  TMemoryStream png(std::string(kPngHead, sizeof kPngHead - 1));
  const int32_t obj = wb.AddEmbeddedObj(png, "p.png");
  // A negative index would mean that the image was not accepted, and everything below depends on
  // it.
  ASSERT_GE(obj, 0);
  // WriteImage gives the index of the new image, and the pointer allows changing it in place. All
  // changes are made before the second WriteImage adds to the sheet's images.
  TsImage* cropped = sheet->GetPointerToImage(sheet->WriteImage(1, 1, obj));
  // Crops are fractions of the picture's size: 0.25 of 40 pixels takes 10 off the left, 0.5 of 20
  // takes 10 off the top. CropRight stays unset to check that it returns as 0.
  cropped->CropLeft = 0.25;
  cropped->CropTop = 0.5;
  cropped->CropBottom = 0.1;
  // Holds characters that XML must escape, so the text also checks escaping on the way out and
  // back.
  cropped->AltText = "Sales <2026> & more";
  sheet->WriteImage(4, 1, obj);  // the same image uncropped
  const std::string saved = test::Save(wb, sfidOpenDocument);
  TsWorkbook back;
  test::Load(back, saved, sfidOpenDocument);
  const TsWorksheet* s = back.GetWorksheetByIndex(0);
  ASSERT_EQ(s->GetImageCount(), 2);
  const TsImage a = s->GetImage(0), b = s->GetImage(1);
  EXPECT_NEAR(a.CropLeft, 0.25, 1e-3);
  EXPECT_NEAR(a.CropTop, 0.5, 1e-3);
  EXPECT_NEAR(a.CropRight, 0, 1e-3);
  EXPECT_NEAR(a.CropBottom, 0.1, 1e-3);
  EXPECT_EQ(a.AltText, "Sales <2026> & more");
  // The two images share one embedded object, so this shows that the crop and the text belong to
  // the placed image and do not spread to its neighbour.
  EXPECT_EQ(b.CropLeft + b.CropTop + b.CropRight + b.CropBottom, 0);
  EXPECT_EQ(b.AltText, "");

  // A frame with a title only, a clip with "auto" sides and one that is no rect.
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:automatic-styles>"
      "<style:style style:name=\"g1\" style:family=\"graphic\"><style:graphic-properties "
      "fo:clip=\"rect(auto, 0.1in, auto 0.2in)\"/></style:style>"
      "<style:style style:name=\"g2\" style:family=\"graphic\"><style:graphic-properties "
      "fo:clip=\"auto\"/></style:style></office:automatic-styles><office:body><office:spreadsheet>"
      "<table:table table:name=\"S\"><table:table-row><table:table-cell>"
      "<draw:frame draw:style-name=\"g1\" svg:width=\"10mm\" svg:height=\"5mm\">"
      "<draw:image xlink:href=\"Pictures/1.png\"/><svg:title>Only a title</svg:title></draw:frame>"
      "<draw:frame draw:style-name=\"g2\" svg:width=\"10mm\" svg:height=\"5mm\">"
      "<draw:image xlink:href=\"Pictures/1.png\"/></draw:frame>"
      "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
      "</office:document-content>";
  TStreamZipper z;
  // OpenDocument wants the mimetype entry first in the package and uncompressed.
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  // Both frames refer to this one picture; the header alone is enough, as only its size is needed.
  z.AddEntry("Pictures/1.png", std::string(kPngHead, sizeof kPngHead - 1));
  z.AddEntry("content.xml", content);
  TMemoryStream out;
  z.SaveToStream(out);
  TsWorkbook hand;
  test::Load(hand, out.TakeData(), sfidOpenDocument);
  const TsWorksheet* h = hand.GetWorksheetByIndex(0);
  ASSERT_EQ(h->GetImageCount(), 2);
  EXPECT_EQ(h->GetImage(0).AltText, "Only a title");
  // 40 pixels at 96 dpi are 0.41667 in: 0.1 in and 0.2 in are 0.24 and 0.48 of the width.
  EXPECT_NEAR(h->GetImage(0).CropRight, 0.24, 1e-3);
  // A clip lists top, right, bottom, left, so 0.1in is the right side and 0.2in the left. The
  // sides are separated here by commas and by a space, and both have to work.
  EXPECT_NEAR(h->GetImage(0).CropLeft, 0.48, 1e-3);
  // An "auto" side means no crop there.
  EXPECT_EQ(h->GetImage(0).CropTop, 0);
  // The clip "auto" is no rect at all and leaves the picture whole.
  EXPECT_EQ(h->GetImage(1).CropRight, 0);
}

}  // namespace
}  // namespace orla
