// Pictures: the Pictures/ entries of the package, the frames of table:shapes and of cells
// (reader), and draw:frame elements with their links (writer).
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orla/formats/common/kept_pictures.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_reader_state.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;

namespace {

// Frames beyond this (in mm, about 1 km) are clamped: the anchor walk has its own bound.
constexpr double kMaxFrameMm = 1e6;

std::string MmText(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3fmm", std::isfinite(v) ? v : 0.0);
  return buf;
}

double AttrMm(const pugi::xml_node& n, const char* name) {
  const char* v = n.attribute(name).value();
  if (!*v) return 0;
  return std::clamp(OdsLengthToPts(v) * 0.35277777777777775, -kMaxFrameMm, kMaxFrameMm);
}

// The four lengths of fo:clip="rect(top, right, bottom, left)" in mm ("auto" is 0); false when
// the value is no rect.
bool ClipMm(std::string_view v, double (&mm)[4]) {
  const size_t open = v.find('('), close = v.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
  v = v.substr(open + 1, close - open - 1);
  for (double& side : mm) {
    while (!v.empty() && (v.front() == ' ' || v.front() == ',')) v.remove_prefix(1);
    size_t end = 0;
    while (end < v.size() && v[end] != ' ' && v[end] != ',') ++end;
    if (end == 0) return false;
    const std::string_view word = v.substr(0, end);
    side = word == "auto" ? 0.0 : OdsLengthToPts(word) * 0.35277777777777775;
    if (!std::isfinite(side)) side = 0;
    v.remove_prefix(end);
  }
  return true;
}

bool HasCrop(const TsImage& im) {
  return im.CropLeft > 0 || im.CropTop > 0 || im.CropRight > 0 || im.CropBottom > 0;
}

// The graphic style of a picture: "gr1", or one of its own for its image and crop.
std::string GraphicStyleName(const TsImage& im) {
  if (!HasCrop(im)) return "gr1";
  auto k = [](double f) { return static_cast<int64_t>(std::lround(std::clamp(f, 0.0, 1.0) * 100000)); };
  return FormatText("grc%d_%d_%d_%d_%d",
                    {im.Index, k(im.CropLeft), k(im.CropTop), k(im.CropRight), k(im.CropBottom)});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

void TsSpreadOpenDocReader::ReadPictures() {
  if (!FUnzip || FIsVirtualMode) return;
  // The media type the manifest gives each picture entry: a kind ORLA cannot read is kept
  // with it, as it came.
  absl::flat_hash_map<std::string, std::string> types;
  bool any = false;
  for (const std::string& name : FUnzip->EntryNames()) any = any || name.rfind("Pictures/", 0) == 0;
  if (!any) return;
  try {
    pugi::xml_document manifest;
    if (LoadPart(*FUnzip, "META-INF/manifest.xml", manifest))
      for (pugi::xml_node e : manifest.document_element().children()) {
        std::string path, type;
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
          const std::string_view n = a.name();
          if (n.ends_with("full-path")) path = a.value();
          else if (n.ends_with("media-type")) type = a.value();
        }
        if (path.rfind("Pictures/", 0) == 0) types[path] = type;
      }
  } catch (const EReVuriradedozReader& e) {
    FWorkbook->AddErrorMsgFmt("The manifest was not read (%s): pictures ORLA cannot read are not "
                              "kept.", {std::string(e.what())});
  }
  for (const std::string& name : FUnzip->EntryNames()) {
    if (name.rfind("Pictures/", 0) != 0 || name.size() <= 9 || name.back() == '/') continue;
    TMemoryStream data;
    if (!FUnzip->UnzipFile(name, data)) continue;
    data.SetPosition(0);
    const auto type = types.find(name);
    // Data of no content type that is no image is logged by the workbook and left out.
    AddKeptPicture(*FWorkbook, data, name.substr(9), type == types.end() ? std::string() : type->second);
  }
}

void TsSpreadOpenDocReader::ReadFrame(const pugi::xml_node& node, uint32_t row, uint32_t col) {
  if (FIsVirtualMode || !FWorksheet) return;
  TStyling& st = Styling();
  if (row == ROWCOL_NONE || col == ROWCOL_NONE) {
    // A frame of table:shapes: kept until the table's rows and columns exist.
    st.PendingShapes.append_copy(node);
    return;
  }
  PlaceFrame(node, row, col);
}

void TsSpreadOpenDocReader::PlaceFrame(const pugi::xml_node& node, uint32_t row, uint32_t col) {
  const std::string_view n = node.name();
  std::vector<std::pair<pugi::xml_node, std::string>> frames;
  if (n == "draw:frame") {
    frames.emplace_back(node, std::string());
  } else if (n == "draw:a" && AsciiLower(node.attribute("xlink:type").value()) == "simple") {
    for (pugi::xml_node f = node.child("draw:frame"); f; f = f.next_sibling("draw:frame"))
      frames.emplace_back(f, node.attribute("xlink:href").value());
  }
  for (const auto& [frame, link] : frames) {
    const double x = AttrMm(frame, "svg:x"), y = AttrMm(frame, "svg:y");
    const double w = AttrMm(frame, "svg:width"), h = AttrMm(frame, "svg:height");
    for (pugi::xml_node c = frame.first_child(); c; c = c.next_sibling()) {
      std::string_view href = c.attribute("xlink:href").value();
      if (href.empty()) continue;
      const size_t slash = href.find_last_of('/');
      const int32_t obj = FWorkbook->FindEmbeddedObj(slash == std::string_view::npos ? href : href.substr(slash + 1));
      if (obj < 0) continue;
      const TsSizeUnits u = FWorkbook->Units;
      auto units = [&](double mm) { return FWorkbook->ConvertUnits(mm, suMillimeters, u); };
      // A picture of a kind ORLA cannot read has no size of its own: its frame's is its size.
      if (TsEmbeddedObj* kept = FWorkbook->GetEmbeddedObj(obj); kept->ImageWidth <= 0 && w > 0 && h > 0) {
        kept->ImageWidth = units(w);
        kept->ImageHeight = units(h);
      }
      uint32_t r = row, k = col;
      double offX = units(x), offY = units(y), sx = 1, sy = 1;
      double rowOff = 0, colOff = 0;
      FWorksheet->CalcImageCell(obj, units(std::max(x, 0.0)), units(std::max(y, 0.0)), units(w),
                                units(h), r, k, rowOff, colOff, sx, sy);
      if (row == ROWCOL_NONE || col == ROWCOL_NONE) {
        offX = colOff;
        offY = rowOff;
      } else {
        r = row;
        k = col;
      }
      const int32_t i = FWorksheet->WriteImage(r, k, obj, offX, offY, sx, sy);
      TsImage* im = i >= 0 ? FWorksheet->GetPointerToImage(i) : nullptr;
      if (!im) continue;
      if (!link.empty()) im->HyperlinkTarget = link;
      // The description a screen reader says; a title alone stands in for it.
      if (pugi::xml_node d = frame.child("svg:desc")) im->AltText = d.text().get();
      else if (pugi::xml_node t = frame.child("svg:title")) im->AltText = t.text().get();
      // The crop: lengths of the image's own size cut away at each side.
      double clip[4];
      const auto style = FGraphicClips.find(frame.attribute("draw:style-name").value());
      const TsEmbeddedObj* e = FWorkbook->GetEmbeddedObj(obj);
      const double wmm = FWorkbook->ConvertUnits(e->ImageWidth, u, suMillimeters);
      const double hmm = FWorkbook->ConvertUnits(e->ImageHeight, u, suMillimeters);
      if (style != FGraphicClips.end() && ClipMm(style->second, clip) && wmm > 0 && hmm > 0) {
        im->CropTop = std::clamp(clip[0] / hmm, 0.0, 1.0);
        im->CropRight = std::clamp(clip[1] / wmm, 0.0, 1.0);
        im->CropBottom = std::clamp(clip[2] / hmm, 0.0, 1.0);
        im->CropLeft = std::clamp(clip[3] / wmm, 0.0, 1.0);
      }
    }
  }
}

void TsSpreadOpenDocReader::EndTableStyling(TsWorksheet* sheet) {
  if (!FStyling) return;
  TStyling& st = Styling();
  TsWorksheet* keep = FWorksheet;
  FWorksheet = sheet;
  for (pugi::xml_node c = st.PendingShapes.first_child(); c; c = c.next_sibling())
    PlaceFrame(c, ROWCOL_NONE, ROWCOL_NONE);
  st.PendingShapes.reset();
  FWorksheet = keep;
}

// ---------------------------------------------------------------------------------------------
// Writer

void TsSpreadOpenDocWriter::WriteImages(TsWorksheet* sheet) {
  if (sheet->GetImageCount() == 0) return;
  const TsSizeUnits u = FWorkbook->Units;
  auto mm = [&](double v) { return FWorkbook->ConvertUnits(v, u, suMillimeters); };
  std::string out;
  for (int32_t i = 0; i < sheet->GetImageCount(); ++i) {
    const TsImage im = sheet->GetImage(i);
    const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(im.Index);
    // Pictures of an unknown type are not in the package.
    if (!obj || obj->ImageType < 0) continue;
    uint32_t r1, c1, r2, c2;
    double ro1, co1, ro2, co2, x, y, w, h;
    sheet->CalcImageExtent(i, false, r1, c1, r2, c2, ro1, co1, ro2, co2, x, y, w, h);
    std::string frame = FormatText("<draw:frame draw:z-index=\"%d\" draw:name=\"Image %d\" "
                                   "draw:style-name=\"%s\" draw:text-style-name=\"P1\" ",
                                   {i, i + 1, GraphicStyleName(im)});
    frame += "svg:width=\"" + MmText(mm(w)) + "\" svg:height=\"" + MmText(mm(h)) + "\" svg:x=\"" +
             MmText(mm(x)) + "\" svg:y=\"" + MmText(mm(y)) + "\">";
    frame += FormatText("<draw:image xlink:href=\"Pictures/%d.%s\" xlink:type=\"simple\" "
                        "xlink:show=\"embed\" xlink:actuate=\"onLoad\"><text:p/></draw:image>",
                        {im.Index + 1, GetImageTypeExt(obj->ImageType)});
    if (!im.AltText.empty()) {
      frame += "<svg:desc>";
      AppendXMLText(frame, CleanText(im.AltText, nullptr, false));
      frame += "</svg:desc>";
    }
    frame += "</draw:frame>";
    if (!im.HyperlinkTarget.empty()) {
      out += "<draw:a xlink:type=\"simple\" xlink:href=\"";
      AppendXMLText(out, CleanText(im.HyperlinkTarget, nullptr, false));
      out += "\">" + frame + "</draw:a>";
    } else {
      out += frame;
    }
  }
  if (!out.empty()) FOut += "<table:shapes>" + out + "</table:shapes>";
}

// The graphic and paragraph styles the frames name, when some sheet has a picture; a cropped
// picture has a graphic style of its own whose clip is in lengths of the image's own size.
std::string TsSpreadOpenDocWriter::ImageStylesXML() const {
  auto graphic = [](const std::string& name, const std::string& clip) {
    return "<style:style style:name=\"" + name + "\" style:family=\"graphic\"><style:graphic-properties "
           "draw:stroke=\"none\" draw:fill=\"none\" draw:textarea-horizontal-align=\"center\" "
           "draw:textarea-vertical-align=\"middle\" draw:color-mode=\"standard\" "
           "draw:luminance=\"0%\" draw:contrast=\"0%\" draw:gamma=\"100%\" draw:red=\"0%\" "
           "draw:green=\"0%\" draw:blue=\"0%\" fo:clip=\"" + clip + "\" "
           "draw:image-opacity=\"100%\" style:mirror=\"none\"/></style:style>";
  };
  std::string out;
  absl::flat_hash_set<std::string> done;
  const TsSizeUnits u = FWorkbook->Units;
  for (int32_t i = 0; i < FWorkbook->GetWorksheetCount(); ++i) {
    const TsWorksheet* sheet = FWorkbook->GetWorksheetByIndex(i);
    for (int32_t k = 0; k < sheet->GetImageCount(); ++k) {
      const TsImage im = sheet->GetImage(k);
      const std::string name = GraphicStyleName(im);
      if (!done.insert(name).second) continue;
      if (name == "gr1") {
        out += graphic(name, "rect(0mm, 0mm, 0mm, 0mm)");
        continue;
      }
      if (im.Index < 0 || im.Index >= FWorkbook->GetEmbeddedObjCount()) continue;
      const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(im.Index);
      const double w = FWorkbook->ConvertUnits(obj->ImageWidth, u, suMillimeters);
      const double h = FWorkbook->ConvertUnits(obj->ImageHeight, u, suMillimeters);
      out += graphic(name, "rect(" + MmText(im.CropTop * h) + ", " + MmText(im.CropRight * w) + ", " +
                               MmText(im.CropBottom * h) + ", " + MmText(im.CropLeft * w) + ")");
    }
  }
  if (out.empty()) return {};
  // Frames name gr1 when their pictures are not cropped; keep it there for them all the same.
  if (!done.contains("gr1")) out += graphic("gr1", "rect(0mm, 0mm, 0mm, 0mm)");
  return out + "<style:style style:name=\"P1\" style:family=\"paragraph\">"
               "<style:paragraph-properties fo:text-align=\"center\"/></style:style>";
}

}  // namespace orla
