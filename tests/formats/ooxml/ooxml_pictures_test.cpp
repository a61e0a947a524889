// Pictures of a package read: their anchors (cell to cell, at a cell, at a position), size,
// crop, description, link and bytes, so that an open and save keeps them; and what a bad
// drawing costs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/common/kept_pictures.h"
#include "orla/io/zip_utils.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ooxml_test_util.h"

namespace orla {
namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kXdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

// 1 x 1 pixel.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

std::string LogOf(const TsWorkbook& wb) {
  std::string s;
  for (const std::string& m : wb.ErrorMsgList) s += m + "\n";
  return s;
}

bool LogHas(const TsWorkbook& wb, const std::string& part) {
  return LogOf(wb).find(part) != std::string::npos;
}

// A one-sheet package whose sheet has the drawing, with the drawing's links and media parts.
std::string Package(const std::string& anchors, const std::string& drawingRels,
                    std::vector<std::pair<std::string, std::string>> media = {{"xl/media/p.png", kPng}},
                    bool withDrawing = true) {
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.AddEntry("xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                                               kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  z.AddEntry("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row></sheetData>"
                                             "<drawing r:id=\"rId1\"/></worksheet>");
  z.AddEntry("xl/worksheets/_rels/sheet1.xml.rels",
             "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                 "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>");
  if (withDrawing)
    z.AddEntry("xl/drawings/drawing1.xml", "<xdr:wsDr xmlns:xdr=\"" + kXdr + "\" xmlns:a=\"" + kA + "\" xmlns:r=\"" +
                                               kRel + "\">" + anchors + "</xdr:wsDr>");
  z.AddEntry("xl/drawings/_rels/drawing1.xml.rels", "<Relationships xmlns=\"" + kPkgRel + "\">" + drawingRels + "</Relationships>");
  for (const auto& [name, bytes] : media) z.AddEntry(name, bytes);
  TMemoryStream out;
  z.SaveToStream(out);
  return out.TakeData();
}

std::string ImageRel(const std::string& id, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + "/image\" Target=\"" + target + "\"/>";
}

std::string Pic(const std::string& embed, const std::string& descr, const std::string& extra = "",
                const std::string& xfrm = "") {
  return "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"Picture 1\" descr=\"" + descr +
         "\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" + embed + "\"/>" + extra +
         "<a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr>" + xfrm +
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>";
}

std::string From(int col, long colOff, int row, long rowOff, const char* tag = "from") {
  return std::string("<xdr:") + tag + "><xdr:col>" + std::to_string(col) + "</xdr:col><xdr:colOff>" +
         std::to_string(colOff) + "</xdr:colOff><xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>" +
         std::to_string(rowOff) + "</xdr:rowOff></xdr:" + tag + ">";
}

// Width and height of picture i in millimetres.
std::pair<double, double> SizeMM(const TsWorkbook& wb, const TsImage& img) {
  const TsEmbeddedObj* obj = wb.GetEmbeddedObj(img.Index);
  return {wb.ConvertUnits(obj->ImageWidth * img.ScaleX, wb.Units, suMillimeters),
          wb.ConvertUnits(obj->ImageHeight * img.ScaleY, wb.Units, suMillimeters)};
}

// The three kinds of anchor, each with its size from where the file gives it.
TEST(OOXMLPictures, AnchorsGiveCellOffsetsAndSize) {
  const std::string anchors =
      // Cell to cell with a size in the picture's own frame, cropped, described, linked.
      "<xdr:twoCellAnchor editAs=\"oneCell\">" + From(2, 36000, 3, 72000) + From(5, 0, 9, 0, "to") +
      "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"P1\" descr=\"A red dot\"><a:hlinkClick r:id=\"rId9\" "
      "tooltip=\"go\"/></xdr:cNvPr><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId1\"/>"
      "<a:srcRect l=\"10000\" t=\"5000\" r=\"25000\" b=\"-3000\"/><a:stretch/></xdr:blipFill><xdr:spPr>"
      "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"720000\" cy=\"360000\"/></a:xfrm></xdr:spPr></xdr:pic>"
      "<xdr:clientData/></xdr:twoCellAnchor>"
      // At a cell with its extent.
      "<xdr:oneCellAnchor>" + From(0, 0, 0, 0) + "<xdr:ext cx=\"1800000\" cy=\"900000\"/>" + Pic("rId1", "") +
      "<xdr:clientData/></xdr:oneCellAnchor>"
      // At a position: 0 x, one default row down.
      "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"360000\" cy=\"360000\"/>" + Pic("rId2", "second") +
      "<xdr:clientData/></xdr:absoluteAnchor>";
  const std::string rels = ImageRel("rId1", "../media/p.png") + ImageRel("rId2", "/xl/media/q.png") +
                           "<Relationship Id=\"rId9\" Type=\"" + kRel +
                           "/hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/>";
  TsWorkbook wb;
  test::LoadXlsx(wb, Package(anchors, rels, {{"xl/media/p.png", kPng}, {"xl/media/q.png", kPng}}));
  EXPECT_TRUE(wb.ErrorMsgList.empty()) << LogOf(wb);
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  ASSERT_EQ(sh->GetImageCount(), 3);
  // One embedded object per media part, shared by the pictures that show it.
  EXPECT_EQ(wb.GetEmbeddedObjCount(), 2);
  const TsImage a = sh->GetImage(0), b = sh->GetImage(1), c = sh->GetImage(2);
  EXPECT_EQ(a.Row, 3u);
  EXPECT_EQ(a.Col, 2u);
  EXPECT_NEAR(wb.ConvertUnits(a.OffsetX, wb.Units, suMillimeters), 1.0, 1e-6);
  EXPECT_NEAR(wb.ConvertUnits(a.OffsetY, wb.Units, suMillimeters), 2.0, 1e-6);
  EXPECT_NEAR(SizeMM(wb, a).first, 20.0, 1e-6);
  EXPECT_NEAR(SizeMM(wb, a).second, 10.0, 1e-6);
  EXPECT_EQ(a.AltText, "A red dot");
  EXPECT_DOUBLE_EQ(a.CropLeft, 0.1);
  EXPECT_DOUBLE_EQ(a.CropTop, 0.05);
  EXPECT_DOUBLE_EQ(a.CropRight, 0.25);
  EXPECT_DOUBLE_EQ(a.CropBottom, 0.0);  // room added around is no crop
  EXPECT_EQ(a.HyperlinkTarget, "https://example.org/");
  EXPECT_EQ(a.HyperlinkToolTip, "go");
  EXPECT_EQ(b.Row, 0u);
  EXPECT_EQ(b.Col, 0u);
  EXPECT_NEAR(SizeMM(wb, b).first, 50.0, 1e-6);
  EXPECT_NEAR(SizeMM(wb, b).second, 25.0, 1e-6);
  EXPECT_EQ(b.Index, a.Index);
  EXPECT_EQ(c.Row, 0u);
  EXPECT_EQ(c.Col, 0u);
  EXPECT_NE(c.Index, a.Index);
  EXPECT_NEAR(SizeMM(wb, c).first, 10.0, 1e-6);
  EXPECT_EQ(c.AltText, "second");
  const auto bytes = wb.GetEmbeddedObj(a.Index)->Bytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kPng);
}

// A cell-to-cell anchor without a frame size takes it from the rows and columns between.
TEST(OOXMLPictures, TwoCellAnchorWithoutSizeSpansItsCells) {
  TsWorkbook wb;
  test::LoadXlsx(wb, Package("<xdr:twoCellAnchor>" + From(1, 0, 1, 0) + From(3, 0, 5, 0, "to") + Pic("rId1", "x") +
                                 "<xdr:clientData/></xdr:twoCellAnchor>",
                             ImageRel("rId1", "../media/p.png")));
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  ASSERT_EQ(sh->GetImageCount(), 1);
  const TsImage img = sh->GetImage(0);
  const TsEmbeddedObj* obj = wb.GetEmbeddedObj(img.Index);
  EXPECT_NEAR(obj->ImageWidth * img.ScaleX, sh->GetColWidth(1, wb.Units) + sh->GetColWidth(2, wb.Units), 1e-6);
  double rows = 0;
  for (uint32_t r = 1; r < 5; ++r) rows += sh->CalcRowHeight(r);
  EXPECT_NEAR(obj->ImageHeight * img.ScaleY, rows, 1e-6);
}

// Written, read, written again: the same drawing, the same media bytes.
TEST(OOXMLPictures, OpenAndSaveKeepsPictures) {
  TsWorkbook wb;
  TsWorksheet* sh = wb.AddWorksheet("S");
  TMemoryStream png(kPng);
  const int32_t obj = wb.AddEmbeddedObj(png, "dot.png");
  ASSERT_GE(obj, 0);
  sh->WriteImage(4, 1, obj, 0, 0, 40, 20);
  TsImage* img = sh->GetPointerToImage(sh->WriteImage(0, 3, obj, 0, 0, 30, 30));
  img->AltText = "cropped";
  img->CropLeft = 0.2;
  img->CropBottom = 0.125;
  img->HyperlinkTarget = "https://example.org/";
  const std::string first = test::SaveXlsx(wb);
  TsWorkbook back;
  test::LoadXlsx(back, first);
  EXPECT_TRUE(back.ErrorMsgList.empty()) << LogOf(back);
  TsWorksheet* bs = back.GetWorksheetByIndex(0);
  ASSERT_EQ(bs->GetImageCount(), 2);
  EXPECT_EQ(bs->GetImage(0).Row, 4u);
  EXPECT_EQ(bs->GetImage(0).Col, 1u);
  EXPECT_NEAR(bs->GetImage(0).ScaleX, 40, 0.5);
  EXPECT_NEAR(bs->GetImage(0).ScaleY, 20, 0.5);
  const TsImage b = bs->GetImage(1);
  EXPECT_EQ(b.Row, 0u);
  EXPECT_EQ(b.Col, 3u);
  EXPECT_EQ(b.AltText, "cropped");
  EXPECT_DOUBLE_EQ(b.CropLeft, 0.2);
  EXPECT_DOUBLE_EQ(b.CropBottom, 0.125);
  EXPECT_EQ(b.HyperlinkTarget, "https://example.org/");
  const std::string second = test::SaveXlsx(back);
  // The same anchors, sizes and crops; the frame's position in the sheet ("a:off") follows
  // the default column width a read sheet is given, so it is left out of the comparison.
  auto anchors = [](std::string d) {
    for (size_t at = d.find("<a:off "); at != std::string::npos; at = d.find("<a:off ", at))
      d.erase(at, d.find("/>", at) + 2 - at);
    return d;
  };
  EXPECT_EQ(anchors(test::PartOf(second, "xl/drawings/drawing1.xml")),
            anchors(test::PartOf(first, "xl/drawings/drawing1.xml")));
  EXPECT_EQ(test::PartOf(second, "xl/media/image1.png"), kPng);

  // openpyxl finds both pictures at their cells (it needs Pillow to load them; without it the
  // parts are what there is to see).
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  const std::string dir = (std::filesystem::temp_directory_path() / ("orla-pics-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/b.xlsx", std::ios::binary) << second;
  std::ofstream(dir + "/c.py") <<
      "import sys, zipfile, openpyxl\n"
      "try:\n"
      "  import PIL\n"
      "  ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "  for i in ws._images: print(i.anchor._from.row, i.anchor._from.col)\n"
      "except ImportError:\n"
      "  import re\n"
      "  openpyxl.load_workbook(sys.argv[1])\n"
      "  z = zipfile.ZipFile(sys.argv[1])\n"
      "  d = z.read('xl/drawings/drawing1.xml').decode()\n"
      "  if 'xl/media/image1.png' in z.namelist():\n"
      "    for m in re.finditer(r'<xdr:from><xdr:col>(\\d+)</xdr:col>.*?<xdr:row>(\\d+)</xdr:row>', d):\n"
      "      print(m.group(2), m.group(1))\n";
  FILE* p = popen(("/usr/bin/python3 '" + dir + "/c.py' '" + dir + "/b.xlsx' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_EQ(out, "4 1\n0 3\n");
  std::filesystem::remove_all(dir);
}

// Bad drawings cost what they must and say so: a picture that is no image and has no type, a media part
// that declares 1 GB, one that is missing, a drawing part that is missing; the cells stay.
TEST(OOXMLPictures, BadPicturesAreLogged) {
  const std::string one = "<xdr:oneCellAnchor>" + From(0, 0, 0, 0) + "<xdr:ext cx=\"9525\" cy=\"9525\"/>" +
                          Pic("rId1", "x") + "<xdr:clientData/></xdr:oneCellAnchor>";
  std::string huge = Package(one, ImageRel("rId1", "../media/p.png"));
  const std::string name = "xl/media/p.png";
  for (const std::string& sig : {std::string("PK\x01\x02", 4), std::string("PK\x03\x04", 4)}) {
    const size_t nameAt = sig[2] == '\x01' ? 46 : 30, sizeAt = sig[2] == '\x01' ? 24 : 22;
    for (size_t at = huge.find(sig); at != std::string::npos; at = huge.find(sig, at + 1))
      if (huge.compare(at + nameAt, name.size(), name) == 0)
        for (int i = 0; i < 4; ++i) huge[at + sizeAt + static_cast<size_t>(i)] = i == 3 ? '\x40' : '\0';
  }
  struct Case {
    std::string package;
    std::string line;
  } cases[] = {
      {Package(one, ImageRel("rId1", "../media/p.png"), {{"xl/media/p.png", "no picture at all"}}),
       "Sheet \"S\": the image \"xl/media/p.png\" of picture \"Picture 1\" is empty or has no content type: it "
       "was not kept."},
      {huge, "Sheet \"S\": the image \"xl/media/p.png\" of picture \"Picture 1\" was not read: "},
      {Package(one, ImageRel("rId1", "../media/gone.png")),
       "Sheet \"S\": the image \"xl/media/gone.png\" of picture \"Picture 1\" is missing."},
      {Package(one, ImageRel("rId7", "../media/p.png")),
       "Sheet \"S\": picture \"Picture 1\" names no image of its drawing: it was not read."},
      {Package(one, ImageRel("rId1", "../media/p.png"), {}, false),
       "Sheet \"S\": its drawing part \"xl/drawings/drawing1.xml\" is missing: its pictures were not read."},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    test::LoadXlsx(wb, c.package);
    EXPECT_TRUE(LogHas(wb, c.line)) << LogOf(wb);
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->GetImageCount(), 0);
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsNumberAt(0, 0), 5);
  }
}

// Pictures of kinds ORLA cannot read (a metafile whose header it does not know, a type of
// another program) are kept with the content type the package gives them, their bytes and
// anchor: written back to .xlsx and .ods as they came, through .ods back to .xlsx, and named in
// the log of a save to .xls, which has no kind for them.
TEST(OOXMLPictures, PicturesOfUnknownKindsAreKeptAsTheyCame) {
  const std::string emf("\x01\x00\x00\x00 not a header ORLA reads", 27), webp("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);
  auto anchor = [](const std::string& embed, int col, int row) {
    return "<xdr:oneCellAnchor>" + From(col, 0, row, 0) + "<xdr:ext cx=\"1800000\" cy=\"900000\"/>" +
           Pic(embed, "kept") + "<xdr:clientData/></xdr:oneCellAnchor>";
  };
  std::string package = Package(anchor("rId1", 1, 2) + anchor("rId2", 4, 6),
                                ImageRel("rId1", "../media/p.emf") + ImageRel("rId2", "../media/q.webp"),
                                {{"xl/media/p.emf", emf}, {"xl/media/q.webp", webp}});
  {
    // The types: the metafile by its own part, the other by its extension.
    TMemoryStream in(package), out;
    TStreamZipper z;
    for (const char* name : {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                    "xl/worksheets/_rels/sheet1.xml.rels", "xl/drawings/drawing1.xml",
                                    "xl/drawings/_rels/drawing1.xml.rels", "xl/media/p.emf", "xl/media/q.webp"})
      z.AddEntry(name, test::PartOf(package, name));
    z.AddEntry("[Content_Types].xml",
               "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"webp\" ContentType=\"image/webp\"/>"
               "<Override PartName=\"/xl/media/p.emf\" ContentType=\"image/x-emf\"/></Types>");
    z.SaveToStream(out);
    package = out.TakeData();
  }
  // What a workbook holds of them: kind, extension, bytes, anchor and the size it is shown at.
  // An .ods places frames by their position, which the columns' widths turn into a cell and an
  // offset: there the cell may be the one before.
  auto check = [&](const TsWorkbook& wb, const char* where, bool exactCell = true) {
    SCOPED_TRACE(where);
    const TsWorksheet* sheet = wb.GetWorksheetByIndex(0);
    ASSERT_EQ(sheet->GetImageCount(), 2) << LogOf(wb);
    const struct {
      uint32_t row, col;
      const char *type, *ext;
      const std::string& bytes;
    } want[] = {{2, 1, "image/x-emf", "emf", emf}, {6, 4, "image/webp", "webp", webp}};
    for (int i = 0; i < 2; ++i) {
      const TsImage img = sheet->GetImage(i);
      const TsEmbeddedObj* obj = wb.GetEmbeddedObj(img.Index);
      EXPECT_NEAR(double(img.Row), double(want[i].row), exactCell ? 0 : 1);
      EXPECT_NEAR(double(img.Col), double(want[i].col), exactCell ? 0 : 1);
      EXPECT_EQ(GetImageMimeType(obj->ImageType), want[i].type);
      EXPECT_EQ(GetImageTypeExt(obj->ImageType), want[i].ext);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(obj->Bytes().data()), obj->Bytes().size()), want[i].bytes);
      const auto [w, h] = SizeMM(wb, img);
      EXPECT_NEAR(w, 50, 0.5);
      EXPECT_NEAR(h, 25, 0.5);
    }
  };
  TsWorkbook read;
  test::LoadXlsx(read, package);
  check(read, "read");

  const std::string xlsx = test::SaveXlsx(read);
  EXPECT_NE(test::PartOf(xlsx, "[Content_Types].xml").find("ContentType=\"image/webp\""), std::string::npos);
  TsWorkbook back;
  test::LoadXlsx(back, xlsx);
  check(back, ".xlsx again");

  TMemoryStream ods;
  read.WriteToStream(ods, sfidOpenDocument);
  EXPECT_NE(test::PartOf(ods.DataString(), "META-INF/manifest.xml").find("manifest:media-type=\"image/webp\""),
            std::string::npos);
  TsWorkbook fromOds;
  ods.SetPosition(0);
  fromOds.ReadFromStream(ods, sfidOpenDocument);
  check(fromOds, ".ods", false);
  TsWorkbook viaOds;
  test::LoadXlsx(viaOds, test::SaveXlsx(fromOds));
  check(viaOds, ".ods to .xlsx", false);

  TMemoryStream xls;
  read.ErrorMsgList.clear();
  read.WriteToStream(xls, sfidBIFF8);
  EXPECT_TRUE(LogHas(read, "picture 2 at E7")) << LogOf(read);

  // No bytes, or a content type that is none, keep nothing.
  TsWorkbook bad;
  TMemoryStream empty(std::string{}), quoted("x");
  EXPECT_EQ(AddKeptPicture(bad, empty, "e.emf", "image/x-emf"), -1);
  EXPECT_EQ(AddKeptPicture(bad, quoted, "q.emf", "image/\"x"), -1);
  EXPECT_EQ(bad.GetEmbeddedObjCount(), 0);
}

}  // namespace
}  // namespace orla
