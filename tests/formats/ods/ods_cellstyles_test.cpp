/*
 * Checks the XML of single cell styles in both directions: what OdsCellStyleXML writes for a
 * format, and what TsOdsStyleReader makes of a style element. The round-trip tests fill a
 * TsCellFormat, turn it into XML with StyleOf, hand that to TReadBack and compare the format found
 * under the name "ce1". Writer and reader work on separate workbooks, so fonts are compared by
 * their contents and not by index. Other tests fix exact output, or feed the reader hand-written
 * XML for inheritance, fonts, borders and text styles.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "orla/formats/ods/ods_cellstyles.h"
#include "orla/model/workbook.h"

namespace orla {
namespace {

// Begins with a space so that it can follow a tag name directly. pugixml does not resolve
// namespaces, so the reader's elements are found by their literal prefixed names, and the prefixes
// here must stay as they are.
constexpr const char* kNs =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

// The number format names are built from the workbook before the style is written, as the writer
// takes both. The index 1 becomes the style name "ce1", which is the name the round-trip tests
// look up.
std::string StyleOf(TsWorkbook& wb, const TsCellFormat& fmt) {
  TsOdsNumFormatNames names;
  names.Build(wb);
  return OdsCellStyleXML(wb, 1, fmt, names);
}

// Reads styles.xml-like XML: font faces, then the styles.
struct TReadBack {
  // Declared before the reader that is built on it, so it is destroyed after it. Fonts the reader
  // creates live here, not in the workbook a test writes from.
  TsWorkbook wb;
  pugi::xml_document doc;
  std::unique_ptr<TsOdsStyleReader> reader;

  explicit TReadBack(const std::string& faces, const std::string& styles) {
    const std::string xml = std::string("<r") + kNs + "><office:font-face-decls>" + faces +
                            "</office:font-face-decls><office:styles>" + styles +
                            "</office:styles></r>";
    const pugi::xml_parse_result r = doc.load_string(xml.c_str());
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be used
    // in a constructor. The message carries the whole XML, as most of it is generated.
    EXPECT_TRUE(r) << r.description() << "\n" << xml;
    reader = std::make_unique<TsOdsStyleReader>(wb, wb.FormatSettings);
    // A style's style:font-name refers to a face by name, so the faces are read before the styles
    // that use them.
    reader->ReadFontFaces(doc.first_child().child("office:font-face-decls"));
    reader->ReadStyles(doc.first_child().child("office:styles"));
  }
  const TsCellFormat& Style(const char* name) {
    // A negative index means that no style has this name. That is recorded as a failure, and style
    // 0 then stands in so that a reference can still be returned and the test goes on.
    const int32_t k = reader->FindCellStyle(name);
    EXPECT_GE(k, 0) << name;
    return reader->CellStyle(k < 0 ? 0 : k);
  }
  // The index is looked up in this struct's own workbook; the same number in the writer's workbook
  // may be another font.
  const TsFont& FontOf(const char* name) { return *wb.GetFont(Style(name).FontIndex); }
};

TEST(OdsCellStyles, WriterXML) {
  TsWorkbook wb;
  TsOdsNumFormatNames names;
  names.Build(wb);
  // An untouched format still states its protection, and index 0 gives the name "ce0". The
  // comparison is exact, down to the two spaces before style:cell-protect.
  EXPECT_EQ(OdsCellStyleXML(wb, 0, TsCellFormat{}, names),
            "<style:style style:name=\"ce0\" style:family=\"table-cell\" "
            "style:parent-style-name=\"Default\"><style:table-cell-properties  "
            "style:cell-protect=\"protected\"/></style:style>");

  TsCellFormat border;
  // A border takes three settings: the used-field flag, the side in Border, and the line for that
  // side in BorderStyles.
  border.UsedFormattingFields.Include(uffBorder);
  border.Border.Include(cbEast);
  border.BorderStyles[cbEast] = {lsDouble, scBlack};
  const std::string b = StyleOf(wb, border);
  EXPECT_NE(b.find("fo:border-right=\"0.74pt double-thin #000000\" "
                   "style:border-linewidth-right=\"0.002cm 0.035cm 0.002cm\""),
            std::string::npos)
      << b;
  // Sides that are not set are written out as "none" and not left out.
  for (const char* side : {"bottom", "left", "top"})
    EXPECT_NE(b.find(std::string("fo:border-") + side + "=\"none\""), std::string::npos) << b;

  TsCellFormat grey;
  grey.UsedFormattingFields.Include(uffBackground);
  // The pattern is flattened to one colour: half black (0) and half white (255) is 127.5, written
  // as 80 hex, which is 128, in each channel.
  grey.Background = {fsGray50, scBlack, scWhite};
  EXPECT_NE(StyleOf(wb, grey).find("fo:background-color=\"#808080\""), std::string::npos);
}

TEST(OdsCellStyles, FontFacesEscapedAndFolded) {
  TsOdsFontFaces faces;
  faces.Add("A&B <C>");
  faces.Add("Arial");
  faces.Add("ARIAL");
  // Names differing only in case count as one face: "Arial" and "ARIAL" share an entry, which
  // leaves two of the three.
  EXPECT_EQ(faces.Names().size(), 2u);
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string((std::string("<r") + kNs + ">" + faces.XML() + "</r>").c_str()));
  // The style's reference is escaped by hand and the face by XML(). pugixml decodes both on
  // loading, so they meet again as the plain name.
  TReadBack rb(faces.XML(), "<style:style style:name=\"ce1\" style:family=\"table-cell\">"
                            "<style:text-properties style:font-name=\"A&amp;B &lt;C&gt;\"/>"
                            "</style:style>");
  EXPECT_EQ(rb.FontOf("ce1").FontName, "A&B <C>");
}

// Formats written as a cell style read back with the same fields.
TEST(OdsCellStyles, RoundTrip) {
  TsWorkbook wb;
  // What labels failures. Set changes a default format and must also include the flag of each
  // field it sets, since the flags are compared too.
  struct TCase {
    const char* What;
    std::function<void(TsCellFormat&)> Set;
  };
  auto font = [&wb](const char* name, float size, TsFontStyles st, TsColor col,
                    TsFontPosition pos = fpNormal) {
    // The arguments are captured by value because the setter runs long after font() has returned.
    // AddFont therefore runs when the case is tested, not when the list is built.
    return [=, &wb](TsCellFormat& f) {
      f.FontIndex = wb.AddFont(name, size, st, col, pos);
      f.UsedFormattingFields.Include(uffFont);
    };
  };
  std::vector<TCase> cases = {
      {"font", font("Courier New", 14, {fssBold, fssItalic}, 0x0000FF)},
      {"underline strike", font("Arial", 9, {fssUnderline, fssStrikeOut}, scBlack)},
      {"superscript", font("Arial", 10, {}, scBlack, fpSuperscript)},
      {"subscript", font("Arial", 10, {}, 0x00FF00, fpSubscript)},
      {"solid fill", [](TsCellFormat& f) {
         f.UsedFormattingFields.Include(uffBackground);
         // Both colours are the same because the file holds a single background colour, while the
         // whole fill is compared after reading.
         f.Background = {fsSolidFill, 0x00FFFF, 0x00FFFF};
       }},
      {"wrap, centre, top", [](TsCellFormat& f) {
         f.UsedFormattingFields.Include(uffWordWrap);
         f.UsedFormattingFields.Include(uffHorAlign);
         f.UsedFormattingFields.Include(uffVertAlign);
         f.HorAlignment = haCenter;
         f.VertAlignment = vaTop;
       }},
      {"right, middle", [](TsCellFormat& f) {
         f.UsedFormattingFields.Include(uffHorAlign);
         f.UsedFormattingFields.Include(uffVertAlign);
         f.HorAlignment = haRight;
         f.VertAlignment = vaCenter;
       }},
      {"left, bottom, rtl", [](TsCellFormat& f) {
         f.UsedFormattingFields.Include(uffHorAlign);
         f.UsedFormattingFields.Include(uffVertAlign);
         f.UsedFormattingFields.Include(uffBiDi);
         f.HorAlignment = haLeft;
         f.VertAlignment = vaBottom;
         f.BiDiMode = bdRTL;
       }},
      {"ltr", [](TsCellFormat& f) {
         f.UsedFormattingFields.Include(uffBiDi);
         f.BiDiMode = bdLTR;
       }},
  };
  for (TsTextRotation r : {rt90DegreeClockwiseRotation, rt90DegreeCounterClockwiseRotation, rtStacked})
    cases.push_back({"rotation", [r](TsCellFormat& f) {
                       // The loop variable is captured by value, as the setter runs after this
                       // loop has ended.
                       f.UsedFormattingFields.Include(uffTextRotation);
                       f.TextRotation = r;
                     }});
  for (TsCellProtections p : {TsCellProtections{}, TsCellProtections{cpHideFormulas},
                              TsCellProtections{cpLockCell, cpHideFormulas}})
    cases.push_back({"protection", [p](TsCellFormat& f) {
                       f.UsedFormattingFields.Include(uffProtection);
                       f.Protection = p;
                     }});
  // Sets nothing: the writer states the protection even so, and reading it back must not change
  // which fields count as used.
  cases.push_back({"default protection", [](TsCellFormat&) {}});

  for (const TCase& c : cases) {
    TsCellFormat fmt;
    // Must come before the faces are collected: a font case adds its font to the workbook here,
    // and its name has to be among the declared faces.
    c.Set(fmt);
    TsOdsFontFaces faces;
    for (int32_t i = 0; i < wb.GetFontCount(); ++i) faces.Add(wb.GetFont(i)->FontName);
    // The written style names "Default" as its parent. An empty one is supplied, so what is read
    // comes from the style under test.
    TReadBack rb(faces.XML(), "<style:style style:name=\"Default\" style:family=\"table-cell\"/>" +
                                  StyleOf(wb, fmt));
    const TsCellFormat& got = rb.Style("ce1");
    // Comparing the flags also catches a field that the reader marks without the format having it.
    EXPECT_EQ(got.UsedFormattingFields, fmt.UsedFormattingFields) << c.What;
    EXPECT_EQ(got.Protection, fmt.Protection) << c.What;
    EXPECT_EQ(got.HorAlignment, fmt.HorAlignment) << c.What;
    EXPECT_EQ(got.VertAlignment, fmt.VertAlignment) << c.What;
    EXPECT_EQ(got.TextRotation, fmt.TextRotation) << c.What;
    EXPECT_EQ(got.BiDiMode, fmt.BiDiMode) << c.What;
    EXPECT_EQ(got.Background, fmt.Background) << c.What;
    if (fmt.UsedFormattingFields.Contains(uffFont)) {
      const TsFont& a = *wb.GetFont(fmt.FontIndex);
      const TsFont& b = *rb.wb.GetFont(got.FontIndex);
      EXPECT_EQ(b.FontName, a.FontName) << c.What;
      EXPECT_EQ(b.Size, a.Size) << c.What;
      EXPECT_EQ(b.Style, a.Style) << c.What;
      EXPECT_EQ(b.Color, a.Color) << c.What;
      EXPECT_EQ(b.Position, a.Position) << c.What;
    }
  }
}

TEST(OdsCellStyles, LineStylesRoundTrip) {
  TsWorkbook wb;
  // Steps through the enum by number, so it relies on the line styles from lsThin to
  // lsSlantDashDot being consecutive.
  for (int ls = lsThin; ls <= lsSlantDashDot; ++ls) {
    for (TsCellBorder side : {cbNorth, cbWest, cbEast, cbSouth, cbDiagUp, cbDiagDown}) {
      TsCellFormat fmt;
      fmt.UsedFormattingFields.Include(uffBorder);
      fmt.Border.Include(side);
      fmt.BorderStyles[side] = {static_cast<TsLineStyle>(ls), 0x3366CC};
      TReadBack rb("", StyleOf(wb, fmt));
      const TsCellFormat& got = rb.Style("ce1");
      // One side is set at a time, so this also shows that the line did not spread to other sides
      // or diagonals.
      EXPECT_EQ(got.Border, fmt.Border) << ls << " " << side;
      // A slanted dash-dot line comes back as a medium dash-dot one; the other styles must return
      // unchanged.
      const TsLineStyle want = ls == lsSlantDashDot ? lsMediumDashDot : static_cast<TsLineStyle>(ls);
      EXPECT_EQ(got.BorderStyles[side].LineStyle, want) << ls << " " << side;
      EXPECT_EQ(got.BorderStyles[side].Color, TsColor{0x3366CC}) << ls << " " << side;
    }
  }
}

TEST(OdsCellStyles, Reader) {
  TReadBack rb(
      "<style:font-face style:name=\"Arial\" svg:font-family=\"Arial\"/>"
      "<style:font-face style:name=\"Liberation Sans\" svg:font-family=\"'Liberation Sans'\"/>",
      "<style:style style:name=\"Default\" style:family=\"table-cell\"><style:text-properties "
      "style:font-name=\"Arial\" fo:font-size=\"10pt\" fo:font-weight=\"bold\"/></style:style>"
      "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:parent-style-name="
      "\"Default\"><style:text-properties fo:font-style=\"italic\"/></style:style>"
      "<style:style style:name=\"lib\" style:family=\"table-cell\"><style:text-properties "
      "style:font-name=\"Liberation Sans\"/></style:style>"
      "<style:style style:name=\"gnm\" style:family=\"table-cell\"><style:text-properties "
      "fo:font-family=\"DejaVu Sans\"/></style:style>"
      "<style:style style:name=\"b1\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:border=\"0.06pt solid #000000\"/></style:style>"
      "<style:style style:name=\"b2\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:border-top=\"2.5pt solid #ff0000\" fo:border-left=\"1.6pt dashed\" "
      "fo:border-right=\"0.03in solid\" fo:border-bottom=\"0.000cm none #c7c7c7\" "
      "style:diagonal-bl-tr=\"0.000cm none #c7c7c7\"/></style:style>"
      "<style:style style:name=\"fill\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:background-color=\"transparent\"/></style:style>"
      "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
      "fo:font-weight=\"bold\"/></style:style>");
  // The name and bold come from the parent "Default", italic from the style itself: inherited font
  // properties are added to, not replaced.
  const TsFont& f = rb.FontOf("ce1");
  EXPECT_EQ(f.FontName, "Arial");
  EXPECT_EQ(f.Style, (TsFontStyles{fssBold, fssItalic}));
  // The quotes around the family name in the font face are not part of the name.
  EXPECT_EQ(rb.FontOf("lib").FontName, "Liberation Sans");
  // This style names its family directly, with no font face declared for it.
  EXPECT_EQ(rb.FontOf("gnm").FontName, "DejaVu Sans");

  const TsCellFormat& b1 = rb.Style("b1");
  // The fo:border shorthand sets the four sides but neither diagonal.
  EXPECT_EQ(b1.Border, (TsCellBorders{cbNorth, cbWest, cbEast, cbSouth}));
  EXPECT_EQ(b1.BorderStyles[cbSouth], (TsCellBorderStyle{lsThin, scBlack}));
  const TsCellFormat& b2 = rb.Style("b2");
  // The bottom side and the diagonal are given as "none", so they do not count as borders although
  // they carry a colour.
  EXPECT_EQ(b2.Border, (TsCellBorders{cbNorth, cbWest, cbEast}));
  EXPECT_EQ(b2.BorderStyles[cbNorth], (TsCellBorderStyle{lsThick, scRed}));
  EXPECT_EQ(b2.BorderStyles[cbWest].LineStyle, lsMediumDash);
  // Widths are compared across units: 0.03in is 0.03 * 72 = 2.16pt, which reads as medium, while
  // 2.5pt on the top side reads as thick.
  EXPECT_EQ(b2.BorderStyles[cbEast].LineStyle, lsMedium);
  EXPECT_FALSE(rb.Style("fill").UsedFormattingFields.Contains(uffBackground));

  // A bold-only text style takes the rest of each cell's own font.
  const TsOdsTextFont* t1 = rb.reader->FindTextStyle("T1");
  ASSERT_NE(t1, nullptr);
  const int32_t arial = rb.wb.AddFont("Arial", 10, {}, scBlack);
  const int32_t courier = rb.wb.AddFont("Courier", 14, {}, scBlack);
  // The run's font is the cell's font with the text style laid over it, so one text style gives
  // two fonts: Arial 10 bold and Courier 14 bold.
  const TsFont* r1 = rb.wb.GetFont(rb.reader->RunFontIndex(*t1, arial));
  const TsFont* r2 = rb.wb.GetFont(rb.reader->RunFontIndex(*t1, courier));
  EXPECT_EQ(r1->FontName, "Arial");
  EXPECT_EQ(r1->Size, 10);
  EXPECT_EQ(r1->Style, TsFontStyles{fssBold});
  EXPECT_EQ(r2->FontName, "Courier");
  EXPECT_EQ(r2->Size, 14);
  EXPECT_EQ(r2->Style, TsFontStyles{fssBold});
}

// A long chain of parents costs one copy per style.
TEST(OdsCellStyles, DeepParentChain) {
  std::string xml = "<style:style style:name=\"s0\" style:family=\"table-cell\">"
                    "<style:table-cell-properties fo:wrap-option=\"wrap\"/></style:style>";
  // Only s0 sets wrapping, and every later style names the one before it. Walking up the chain
  // anew for each style would take 1 + 2 + ... + 9999 = 49,995,000 steps.
  for (int i = 1; i < 10000; ++i)
    xml += "<style:style style:name=\"s" + std::to_string(i) +
           "\" style:family=\"table-cell\" style:parent-style-name=\"s" + std::to_string(i - 1) +
           "\"/>";
  TReadBack rb("", xml);
  // The last style has wrapping only if it was handed down through all 9,999 links.
  EXPECT_TRUE(rb.Style("s9999").UsedFormattingFields.Contains(uffWordWrap));
}

}  // namespace
}  // namespace orla
