// Pictures: the sheet's drawing with its anchored images and their links, the VML drawing of
// header/footer pictures, the relationship parts of both and the media entries.
#include <algorithm>
#include <array>
#include <cmath>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/helpers.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;

namespace {

// Turns a sheet's pictures into package parts: the drawing with its anchored images, the VML for
// header and footer pictures, a relationship part for both, and the image bytes. The parts meet
// only through numbered names: the embedded object at index j is stored as image j+1 plus its
// extension, and the relationships point to that name. Objects whose type yields no extension are
// passed over everywhere, so no picture refers to an absent media entry. The two drawing writers
// gather relationships in a local string while FOut takes the drawing, then write them as a second
// part.
constexpr const char* kNsDrawing = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr const char* kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Appends the name to the document relationship namespace, so "image" gives a type ending in
// "/image".
std::string RelType(const char* name) { return std::string(kNsDocRels) + "/" + name; }

// "scheme:" before anything else: letters, then letters, digits, "+", "-" or ".".
bool HasScheme(std::string_view s) {
  // Only the first colon counts, and everything before it must fit the scheme pattern: "mailto:x"
  // passes, while "docs/a:b" fails at the slash.
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;  // "C:" is a drive
  // The cast matters because isalpha and isalnum are undefined for negative values, which a plain
  // char holding a UTF-8 byte can have.
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Per section (left, centre, right): the letter when exactly one picture code stands in it
// over the three texts, a blank for none, "x" for more.
std::string ImageTags(const std::array<std::string, 3>& texts) {
  static constexpr char kLetters[] = {'L', 'C', 'R'};
  // The counts run over all three texts together, so one code in the left section of two different
  // texts already makes 2 and yields "x".
  int counts[3] = {0, 0, 0};
  for (const std::string& text : texts) {
    std::string sections[3];
    TsPageLayout::SplitHeaderFooterText(text, sections[0], sections[1], sections[2]);
    for (int s = 0; s < 3; ++s) {
      const std::string& t = sections[s];
      // Stops one short of the end because a code needs a following character; a lone "&" at the
      // end is ignored.
      for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '&') continue;
        // The character after "&" is consumed whatever it is. Thus "&&G" holds no picture code,
        // while "&&&G" holds one.
        if (t[i + 1] == 'G' || t[i + 1] == 'g') ++counts[s];
        ++i;  // "&&" is a literal ampersand
      }
    }
  }
  std::string tags;
  // The result is three characters long whatever the texts hold, so a section's index is also its
  // position. One code on the left and two on the right give "L x".
  for (int s = 0; s < 3; ++s) tags += counts[s] == 0 ? ' ' : counts[s] == 1 ? kLetters[s] : 'x';
  return tags;
}

// Accepts both kinds of slash. A path that ends in one gives an empty name, for which WriteDrawing
// substitutes "image".
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// SheetRels and WriteDrawing both ask this, so a drawing id is not reserved for images that would
// all be skipped. The index may lead to no object, hence the null test.
bool TsSpreadOOXMLWriter::ImageWritten(const TsImage& image) const {
  const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(image.Index);
  return obj && !GetImageTypeExt(obj->ImageType).empty();
}

// Hands out the sheet's relationship ids in a fixed order: drawing, header/footer VML, then links.
// With comments, ids 1 and 2 are left free. A sheet with comments, a picture and header images
// gets 3 for the drawing, 4 for the VML and 5 for the first link; without comments these are 1, 2
// and 3.
TsSpreadOOXMLWriter::TSheetRels TsSpreadOOXMLWriter::SheetRels(TsWorksheet* sheet) const {
  TSheetRels r;
  int next = sheet->Comments.Count() > 0 ? 3 : 1;
  bool images = false;
  for (const auto& img : sheet->Images) images = images || (img && ImageWritten(*img));
  // Charts share the drawing part with the images, so either is enough to claim the id.
  if (images || !sheet->Charts.Empty()) r.Drawing = next++;
  if (sheet->PageLayout.HasHeaderFooterImages()) r.HeaderVML = next++;
  r.FirstLink = next;
  return r;
}

void TsSpreadOOXMLWriter::WriteDrawing(TsWorksheet* sheet, int index) {
  BeginPart(FormatText("xl/drawings/drawing%d.xml", {index + 1}));
  FOut += "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
  FOut += FormatText("<xdr:wsDr xmlns:xdr=\"%s\" xmlns:a=\"%s\">", {kNsDrawing, kNsA});
  std::string rels = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
  rels += FormatText("<Relationships xmlns=\"%s\">\n", {kNsPkgRels});
  // The next free relationship id in this drawing. A linked image uses two, the link first and the
  // picture second: if the first image has a link it takes rId1 and rId2, and the next image
  // starts at rId3.
  int r = 1;
  const TsSizeUnits units = FWorkbook->Units;
  // Converts workbook units to EMU, 36000 to the millimetre, so 25.4 mm gives 914400. The variable
  // mm already holds EMU. Non-finite values become 0, and the clamp keeps the cast to an integer
  // within range, since converting an oversized double is undefined.
  auto emu = [&](double v) {
    const double mm = FWorkbook->ConvertUnits(v, units, suMillimeters) * 36000.0;
    return static_cast<long long>(std::isfinite(mm) ? std::nearbyint(std::clamp(mm, -1e15, 1e15)) : 0);
  };
  for (int32_t i = 0; i < sheet->GetImageCount(); ++i) {
    const TsImage* img = sheet->GetPointerToImage(i);
    // Skipped before any id is taken, so the relationship ids stay without gaps.
    if (!img || !ImageWritten(*img)) continue;
    const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(img->Index);
    uint32_t row1, col1, row2, col2;
    double rowOff1, colOff1, rowOff2, colOff2, x, y, w, h;
    sheet->CalcImageExtent(i, true, row1, col1, row2, col2, rowOff1, colOff1, rowOff2, colOff2, x, y, w, h);
    std::string descr = img->AltText.empty() ? BaseName(obj->FileName) : img->AltText;
    if (descr.empty()) descr = "image";
    // These ids come from the image's position in the sheet, not from r, so they stay distinct
    // among the images even when some are skipped.
    std::string attrs = FormatText("id=\"%d\" name=\"Graphic %d\" descr=\"", {i + 3, i + 2});
    AppendXMLText(attrs, CleanText(descr, nullptr, false), true);
    attrs += '"';
    std::string nv;
    if (!img->HyperlinkTarget.empty()) {
      nv = "<xdr:cNvPr " + attrs + ">" +
           FormatText("<a:hlinkClick xmlns:r=\"%s\" r:id=\"rId%d\" ", {kNsDocRels, r});
      if (!img->HyperlinkToolTip.empty()) {
        nv += "tooltip=\"";
        AppendXMLText(nv, CleanText(img->HyperlinkToolTip, nullptr, false), true);
        nv += "\" ";
      }
      nv += "/></xdr:cNvPr>";
      std::string address, bookmark;
      SplitHyperlink(img->HyperlinkTarget, address, bookmark);
      // A plain relative path such as "docs/a.htm" becomes "../docs/a.htm"; an address with a
      // scheme is written as it stands.
      if (address.find("file:") == std::string::npos && !HasScheme(address)) address = "../" + address;
      std::string target = bookmark.empty() ? address : address + "#" + bookmark;
      rels += FormatText("  <Relationship Id=\"rId%d\" Type=\"%s\" Target=\"", {r, RelType("hyperlink")});
      AppendXMLText(rels, CleanText(target, nullptr, false), true);
      rels += "\" TargetMode=\"External\"/>\n";
      // Must advance before the blip is written below, which takes the current r as the picture's
      // own id.
      ++r;
    } else {
      nv = "<xdr:cNvPr " + attrs + " />";
    }
    FOut += "<xdr:twoCellAnchor editAs=\"oneCell\">";
    FOut += FormatText("<xdr:from><xdr:col>%u</xdr:col><xdr:colOff>%d</xdr:colOff><xdr:row>%u</xdr:row><xdr:rowOff>%d</xdr:rowOff></xdr:from>",
                       {col1, emu(colOff1), row1, emu(rowOff1)});
    FOut += FormatText("<xdr:to><xdr:col>%u</xdr:col><xdr:colOff>%d</xdr:colOff><xdr:row>%u</xdr:row><xdr:rowOff>%d</xdr:rowOff></xdr:to>",
                       {col2, emu(colOff2), row2, emu(rowOff2)});
    FOut += "<xdr:pic><xdr:nvPicPr>" + nv + "<xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>";
    FOut += FormatText("<xdr:blipFill><a:blip xmlns:r=\"%s\" r:embed=\"rId%d\" cstate=\"print\"/>",
                       {kNsDocRels, r});
    // The crop element is left out when no side is cropped. A NaN side compares false here, and
    // part turns it into 0 if another side brings it in.
    if (img->CropLeft > 0 || img->CropTop > 0 || img->CropRight > 0 || img->CropBottom > 0) {
      auto part = [](double f) {  // thousandths of a percent
        // A crop fraction of 0.25 becomes 25000. Values outside 0 to 1 are clamped first, which
        // also keeps lround in range.
        return static_cast<int64_t>(std::lround(std::isfinite(f) ? std::clamp(f, 0.0, 1.0) * 100000.0 : 0.0));
      };
      FOut += FormatText("<a:srcRect l=\"%d\" t=\"%d\" r=\"%d\" b=\"%d\"/>",
                         {part(img->CropLeft), part(img->CropTop), part(img->CropRight), part(img->CropBottom)});
    }
    FOut += "<a:stretch><a:fillRect/></a:stretch></xdr:blipFill>";
    FOut += FormatText("<xdr:spPr><a:xfrm><a:off x=\"%d\" y=\"%d\"/><a:ext cx=\"%d\" cy=\"%d\"/></a:xfrm>",
                       {emu(x), emu(y), emu(w), emu(h)});
    FOut += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>";
    rels += FormatText("  <Relationship Id=\"rId%d\" Type=\"%s\" Target=\"../media/image%d.%s\"/>\n",
                       {r, RelType("image"), img->Index + 1, GetImageTypeExt(obj->ImageType)});
    ++r;
  }
  // Has to run before the root element is closed and before rels is written out. It gets r as the
  // first id the images left unused.
  AppendChartFrames(sheet, index, r, rels);
  FOut += "</xdr:wsDr>";
  EndPart();
  BeginPart(FormatText("xl/drawings/_rels/drawing%d.xml.rels", {index + 1}));
  // Assigned, not appended: the whole part is the text gathered above.
  FOut = rels + "</Relationships>";
  EndPart();
}

// The number names the part and its relationship part, while index only sets the range of shape
// ids. Both loops go header before footer and left to right, and a picture is written only if its
// section has exactly one picture code.
void TsSpreadOOXMLWriter::WriteHeaderFooterVML(TsWorksheet* sheet, int index, int number) {
  const TsPageLayout& pl = sheet->PageLayout;
  BeginPart(FormatText("xl/drawings/vmlDrawing%d.vml", {number}));
  FOut += "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" \n"
          "     xmlns:o=\"urn:schemas-microsoft-com:office:office\" \n"
          "     xmlns:x=\"urn:schemas-microsoft-com:office:excel\"> \n"
          "  <o:shapelayout v:ext=\"edit\">\n"
          "    <o:idmap v:ext=\"edit\" data=\"1\"/>\n"
          "  </o:shapelayout>\n"
          "  <v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\" \n"
          "               o:spt=\"75\" o:preferrelative=\"t\" \n"
          "               path=\"m@4@5l@4@11@9@11@9@5xe\" filled=\"f\" stroked=\"f\">\n"
          "    <v:stroke joinstyle=\"miter\"/>\n"
          "    <v:formulas>\n"
          "      <v:f eqn=\"if lineDrawn pixelLineWidth 0\"/>\n"
          "      <v:f eqn=\"sum @0 1 0\"/>\n"
          "      <v:f eqn=\"sum 0 0 @1\"/>\n"
          "      <v:f eqn=\"prod @2 1 2\"/>\n"
          "      <v:f eqn=\"prod @3 21600 pixelWidth\"/>\n"
          "      <v:f eqn=\"prod @3 21600 pixelHeight\"/>\n"
          "      <v:f eqn=\"sum @0 0 1\"/>\n"
          "      <v:f eqn=\"prod @6 1 2\"/>\n"
          "      <v:f eqn=\"prod @7 21600 pixelWidth\"/>\n"
          "      <v:f eqn=\"sum @8 21600 0\"/>\n"
          "      <v:f eqn=\"prod @7 21600 pixelHeight\"/>\n"
          "      <v:f eqn=\"sum @10 21600 0\"/>\n"
          "    </v:formulas>\n"
          "    <v:path o:extrusionok=\"f\" gradientshapeok=\"t\" o:connecttype=\"rect\"/>\n"
          "    <o:lock v:ext=\"edit\" aspectratio=\"t\"/>\n"
          " </v:shapetype>\n";
  std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  rels += FormatText("<Relationships xmlns=\"%s\">\n", {kNsPkgRels});
  // Counted here rather than by the page layout, which sees one code per section and text.
  const std::string headerTags = ImageTags(pl.Headers), footerTags = ImageTags(pl.Footers);
  // Each sheet gets its own block of 1024 shape ids: index 0 starts at 1025, index 1 at 2049. At
  // most six shapes are written per sheet, so blocks do not overlap.
  int shape = 1024 * (index + 1) + 1, r = 1;
  for (int part = 0; part < 2; ++part) {
    const bool header = part == 0;
    const std::string& tags = header ? headerTags : footerTags;
    for (int s = 0; s < 3; ++s) {
      const auto section = static_cast<TsHeaderFooterSectionIndex>(s);
      const int32_t image = (header ? pl.GetHeaderImage(section) : pl.GetFooterImage(section)).Index;
      // A negative index means that no picture is set for the section, which is no error and goes
      // unreported.
      if (image < 0) continue;
      const char code = static_cast<size_t>(s) < tags.size() ? tags[static_cast<size_t>(s)] : ' ';
      if (code == 'x') {
        FWorkbook->AddErrorMsgFmt("Only one image per %s section allowed.", {header ? "Header" : "Footer"});
        continue;
      }
      if (code == ' ') {
        FWorkbook->AddErrorMsgFmt("Incorrect position of %%G code in %s", {header ? "Header" : "Footer"});
        continue;
      }
      const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(image);
      // The same condition as in WriteMedia, so the relationship below has a media entry to point
      // to.
      if (!obj || GetImageTypeExt(obj->ImageType).empty()) continue;
      std::string title = obj->FileName;
      // Cuts the extension only if no slash follows the last dot: "a/logo.png" becomes "a/logo",
      // but "pics.old/logo" stays whole. A name like ".png" ends up empty and becomes "image".
      if (const size_t dot = title.find_last_of('.'); dot != std::string::npos && title.find_first_of("/\\", dot) == std::string::npos)
        title.resize(dot);
      if (title.empty()) title = "image";
      // The shape id joins section letter and part, such as "LH" for the left header or "CF" for
      // the centre footer. The type refers to the shapetype declared at the top of this part.
      FOut += FormatText(" <v:shape id=\"%s%s\" o:spid=\"_x0000_s%d\" type=\"#_x0000_t75\"\n",
                         {std::string(1, code), header ? "H" : "F", shape});
      FOut += FormatText("   style='position:absolute;margin-left:0;margin-top:0;width:12pt;height:12pt;z-index:%d'>\n", {r});
      FOut += FormatText("   <v:imagedata o:relid=\"rId%d\" o:title=\"", {r});
      AppendXMLText(FOut, CleanText(title, nullptr, false), true);
      FOut += "\"/>\n   <o:lock v:ext=\"edit\" rotation=\"t\" />\n </v:shape>\n";
      rels += FormatText("  <Relationship Id=\"rId%d\" Target=\"../media/image%d.%s\" Type=\"%s\" />",
                         {r, image + 1, GetImageTypeExt(obj->ImageType), RelType("image")});
      if (header) rels += "\n";
      ++shape;
      ++r;
    }
  }
  FOut += "</xml>";
  EndPart();
  BeginPart(FormatText("xl/drawings/_rels/vmlDrawing%d.vml.rels", {number}));
  FOut = rels + "</Relationships>";
  EndPart();
}

// Writes each usable object once, however many images share it. Skipped objects leave gaps in the
// numbering: if the second of three has no extension, image1 and image3 are written. Closing the
// gaps would break the targets, which are built from the object index.
void TsSpreadOOXMLWriter::WriteMedia() {
  for (int32_t j = 0; j < FWorkbook->GetEmbeddedObjCount(); ++j) {
    const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(j);
    const std::string ext = obj ? GetImageTypeExt(obj->ImageType) : std::string();
    if (ext.empty()) continue;
    BeginPart(FormatText("xl/media/image%d.%s", {j + 1, ext}));
    const auto bytes = obj->Bytes();
    // The explicit length keeps zero bytes inside the image data.
    FOut.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EndPart();
  }
}

}  // namespace orla
