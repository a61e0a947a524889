// Pictures and charts of a sheet's drawing: each anchored xdr:pic (cell to cell, at a cell, or
// at a position) with its size, crop, description, link and the bytes of its media part, and
// each graphic frame holding a chart with its cells. What else a drawing holds (shapes,
// groups) is named in the loss log.
#include <algorithm>
#include <cmath>
#include <memory>

#include "orla/base/text.h"
#include "orla/formats/common/kept_pictures.h"
#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;

namespace {

// The content type [Content_Types].xml gives a part: its Override, else the Default of its
// extension; "" when it names none. Asked only for a picture of a kind ORLA cannot read.
std::string PartContentType(TStreamUnzipper& unzip, const std::string& part) {
  pugi::xml_document doc;
  try {
    if (!LoadPart(unzip, "[Content_Types].xml", doc)) return {};
  } catch (const EReVuriradedozReader&) {
    return {};
  }
  const std::string name = "/" + part;
  std::string ext = ExtractFileExt(part);
  if (!ext.empty()) ext.erase(0, 1);  // without its dot
  std::string byExtension;
  for (pugi::xml_node t : doc.document_element().children()) {
    if (t.type() != pugi::node_element) continue;
    const std::string_view kind = LocalName(t.name());
    if (kind == "Override" && SameText(t.attribute("PartName").value(), name)) return t.attribute("ContentType").value();
    if (kind == "Default" && !ext.empty() && SameText(t.attribute("Extension").value(), ext))
      byExtension = t.attribute("ContentType").value();
  }
  return byExtension;
}

// Larger media parts are not read (a forged size must not cost memory).
constexpr uint64_t kMaxPictureBytes = uint64_t{256} << 20;
// Pictures read per drawing; the rest are logged.
constexpr size_t kMaxPicturesPerDrawing = 10000;

// An integer attribute, 0 when missing or no number.
int64_t IntAttr(const pugi::xml_node& n, const char* name) {
  const char* v = n.attribute(name).value();
  int64_t out = 0;
  const char* end = v + std::char_traits<char>::length(v);
  if (std::from_chars(v, end, out).ec != std::errc()) return 0;
  return out;
}

int64_t IntChild(const pugi::xml_node& n, std::string_view name) {
  const std::string text = Child(n, name).text().get();
  int64_t out = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), out).ec != std::errc()) return 0;
  return out;
}

// The picture of an anchor: its xdr:pic, directly or as the chosen content of an alternate.
pugi::xml_node PictureOf(const pugi::xml_node& anchor) {
  if (pugi::xml_node pic = Child(anchor, "pic")) return pic;
  if (pugi::xml_node alt = Child(anchor, "AlternateContent"))
    for (pugi::xml_node c : alt.children())
      if (pugi::xml_node pic = Child(c, "pic")) return pic;
  return {};
}

// The chart a graphic frame shows: the id of its c:chart.
std::string ChartRelId(const pugi::xml_node& frame) {
  const pugi::xml_node data = Child(Child(frame, "graphic"), "graphicData");
  for (pugi::xml_node n : data.children()) {
    if (LocalName(n.name()) != "chart") continue;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      if (LocalName(a.name()) == "id") return a.value();
  }
  return {};
}

}  // namespace

bool TsSpreadOOXMLReader::ReadChartAnchor(
    const pugi::xml_node& anchor,
    const absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& rels) {
  pugi::xml_node frame = Child(anchor, "graphicFrame");
  if (!frame)
    if (pugi::xml_node alt = Child(anchor, "AlternateContent"))
      for (pugi::xml_node c : alt.children())
        if ((frame = Child(c, "graphicFrame"))) break;
  if (!frame) return false;
  const std::string id = ChartRelId(frame);
  if (id.empty()) return false;  // a frame of something else (a diagram, an object)
  TsWorksheet* sheet = FWorksheet;
  const std::string name = Child(Child(frame, "nvGraphicFramePr"), "cNvPr").attribute("name").value();
  const std::string where = "Sheet \"" + sheet->GetName() + "\": chart \"" + name + "\"";
  const auto rel = rels.find(id);
  if (rel == rels.end() || rel->second.first != "chart") {
    FWorkbook->AddErrorMsgFmt("%s names no chart part of its drawing: it was not read.", {where});
    return true;
  }
  if (sheet->Charts.Count() >= kMaxPicturesPerDrawing) {
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": charts beyond %d were not read.",
                              {sheet->GetName(), static_cast<int64_t>(kMaxPicturesPerDrawing)});
    return true;
  }
  TsChart chart;
  chart.Name = name;
  if (!ReadChartPart(rel->second.second, chart, where)) return true;

  const TsSizeUnits units = FWorkbook->Units;
  auto fromEMU = [&](int64_t emu) {
    return FWorkbook->ConvertUnits(static_cast<double>(emu) / 36000.0, suMillimeters, units);
  };
  const std::string_view kind = LocalName(anchor.name());
  TsChartAnchor& a = chart.Anchor;
  bool beyond = false;
  auto cell = [&](const pugi::xml_node& at, uint32_t& row, uint32_t& col, double& offX, double& offY) {
    const int64_t c = IntChild(at, "col"), r = IntChild(at, "row");
    beyond = beyond || c >= int64_t{kMaxCols} || r >= int64_t{kMaxRows};
    col = static_cast<uint32_t>(std::clamp<int64_t>(c, 0, kMaxCols - 1));
    row = static_cast<uint32_t>(std::clamp<int64_t>(r, 0, kMaxRows - 1));
    offX = std::max(0.0, fromEMU(IntChild(at, "colOff")));
    offY = std::max(0.0, fromEMU(IntChild(at, "rowOff")));
  };
  // The far corner of a size from a cell: the columns and rows walked, each walk bounded.
  auto walk = [&](double width, double height) {
    double w = width + a.OffsetX1, h = height + a.OffsetY1;
    uint32_t c = a.Col1, r = a.Row1;
    for (int n = 0; n < 10000 && c + 1 < kMaxCols; ++n, ++c) {
      const double cw = sheet->GetColWidth(c, units);
      if (w < cw || cw <= 0) break;
      w -= cw;
    }
    for (int n = 0; n < 100000 && r + 1 < kMaxRows; ++n, ++r) {
      const double rh = sheet->CalcRowHeight(r);
      if (h < rh || rh <= 0) break;
      h -= rh;
    }
    a.Col2 = c;
    a.Row2 = r;
    a.OffsetX2 = std::max(0.0, w);
    a.OffsetY2 = std::max(0.0, h);
  };
  const pugi::xml_node ext = Child(anchor, "ext");
  if (kind == "twoCellAnchor") {
    cell(Child(anchor, "from"), a.Row1, a.Col1, a.OffsetX1, a.OffsetY1);
    cell(Child(anchor, "to"), a.Row2, a.Col2, a.OffsetX2, a.OffsetY2);
    if (a.Row2 < a.Row1) a.Row2 = a.Row1;
    if (a.Col2 < a.Col1) a.Col2 = a.Col1;
  } else if (kind == "oneCellAnchor") {
    cell(Child(anchor, "from"), a.Row1, a.Col1, a.OffsetX1, a.OffsetY1);
    walk(fromEMU(IntAttr(ext, "cx")), fromEMU(IntAttr(ext, "cy")));
  } else {
    // At a position: found from the top-left corner of the sheet.
    const pugi::xml_node pos = Child(anchor, "pos");
    a.Row1 = a.Col1 = 0;
    a.OffsetX1 = a.OffsetY1 = 0;
    walk(std::max(0.0, fromEMU(IntAttr(pos, "x"))), std::max(0.0, fromEMU(IntAttr(pos, "y"))));
    a.Row1 = a.Row2, a.Col1 = a.Col2, a.OffsetX1 = a.OffsetX2, a.OffsetY1 = a.OffsetY2;
    walk(fromEMU(IntAttr(ext, "cx")), fromEMU(IntAttr(ext, "cy")));
  }
  if (beyond)
    FWorkbook->AddErrorMsgFmt("%s was anchored beyond the sheet's last row or column: it was "
                              "moved inside the sheet.", {where});
  sheet->Charts.Add(std::move(chart));
  return true;
}

void TsSpreadOOXMLReader::ReadDrawing(const std::string& part) {
  TsWorksheet* sheet = FWorksheet;
  const std::string& sheetName = sheet->GetName();
  pugi::xml_document doc;
  try {
    if (part.empty() || !LoadPart(*FUnzip, part, doc)) {
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\": its drawing part \"%s\" is missing: its pictures "
                                "were not read.", {sheetName, part});
      return;
    }
  } catch (const EReVuriradedozReader& e) {
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": its drawing part \"%s\" was not read: %s",
                              {sheetName, part, std::string(e.what())});
    return;
  }
  absl::flat_hash_map<std::string, std::pair<std::string, std::string>> rels;
  bool found = false;
  try {
    ReadRelationships(part, rels, found);
  } catch (const EReVuriradedozReader& e) {
    FWorkbook->AddErrorMsgFmt("Sheet \"%s\": the links of its drawing were not read: %s",
                              {sheetName, std::string(e.what())});
  }
  const TsSizeUnits units = FWorkbook->Units;
  auto fromEMU = [&](int64_t emu) {
    return FWorkbook->ConvertUnits(static_cast<double>(emu) / 36000.0, suMillimeters, units);
  };
  size_t count = 0;
  for (pugi::xml_node anchor : doc.document_element().children()) {
    if (anchor.type() != pugi::node_element) continue;
    const std::string_view kind = LocalName(anchor.name());
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor" && kind != "absoluteAnchor") continue;
    const pugi::xml_node pic = PictureOf(anchor);
    if (!pic) {
      if (!ReadChartAnchor(anchor, rels)) FWorkbook->NoteDropped("drawings");
      continue;
    }
    if (++count > kMaxPicturesPerDrawing) {
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\": pictures beyond %d were not read.",
                                {sheetName, static_cast<int64_t>(kMaxPicturesPerDrawing)});
      break;
    }
    const pugi::xml_node nv = Child(Child(pic, "nvPicPr"), "cNvPr");
    const std::string name = nv.attribute("name").value();
    const pugi::xml_node fill = Child(pic, "blipFill");
    const pugi::xml_node blip = Child(fill, "blip");
    std::string embed;
    for (pugi::xml_attribute a = blip.first_attribute(); a; a = a.next_attribute())
      if (LocalName(a.name()) == "embed") embed = a.value();
    const auto rel = rels.find(embed);
    if (embed.empty() || rel == rels.end() || rel->second.first != "image") {
      FWorkbook->AddErrorMsgFmt("Sheet \"%s\": picture \"%s\" names no image of its drawing: it "
                                "was not read.", {sheetName, name});
      continue;
    }
    const std::string& media = rel->second.second;
    int32_t index;
    if (auto known = FMediaIndex.find(media); known != FMediaIndex.end()) {
      index = known->second;
    } else {
      TMemoryStream data;
      bool have = false;
      try {
        have = !media.empty() && FUnzip->UnzipFile(media, data, kMaxPictureBytes);
      } catch (const EReVuriradedozReader& e) {
        FWorkbook->AddErrorMsgFmt("Sheet \"%s\": the image \"%s\" of picture \"%s\" was not read: %s",
                                  {sheetName, media, name, std::string(e.what())});
        FMediaIndex[media] = -1;
        continue;
      }
      if (!have) {
        FWorkbook->AddErrorMsgFmt("Sheet \"%s\": the image \"%s\" of picture \"%s\" is missing.",
                                  {sheetName, media, name});
        FMediaIndex[media] = -1;
        continue;
      }
      const size_t errors = FWorkbook->ErrorMsgList.size();
      // A kind ORLA cannot read is kept as it came, with the content type the package gives it.
      index = AddKeptPicture(*FWorkbook, data, media, PartContentType(*FUnzip, media));
      if (index < 0) {
        FWorkbook->ErrorMsgList.resize(errors);  // the line below says it better
        FWorkbook->AddErrorMsgFmt("Sheet \"%s\": the image \"%s\" of picture \"%s\" is empty or has "
                                  "no content type: it was not kept.", {sheetName, media, name});
      }
      FMediaIndex[media] = index;
    }
    if (index < 0) continue;
    const TsEmbeddedObj* obj = FWorkbook->GetEmbeddedObj(index);

    // Where: the from cell (or the position of an absolute anchor), and the size.
    const pugi::xml_node from = Child(anchor, "from");
    uint32_t row = 0, col = 0;
    double offX = 0.0, offY = 0.0;
    double width = 0.0, height = 0.0;
    const pugi::xml_node xfrm = Child(Child(pic, "spPr"), "xfrm");
    if (pugi::xml_node ext = Child(xfrm, "ext")) {
      width = fromEMU(IntAttr(ext, "cx"));
      height = fromEMU(IntAttr(ext, "cy"));
    }
    if (kind == "absoluteAnchor") {
      const pugi::xml_node pos = Child(anchor, "pos");
      if (pugi::xml_node ext = Child(anchor, "ext"); ext && (width <= 0 || height <= 0)) {
        width = fromEMU(IntAttr(ext, "cx"));
        height = fromEMU(IntAttr(ext, "cy"));
      }
      double sx, sy;
      sheet->CalcImageCell(index, std::max(0.0, fromEMU(IntAttr(pos, "x"))),
                           std::max(0.0, fromEMU(IntAttr(pos, "y"))), width, height, row, col,
                           offY, offX, sx, sy);
    } else {
      col = static_cast<uint32_t>(std::clamp<int64_t>(IntChild(from, "col"), 0, kMaxCols - 1));
      row = static_cast<uint32_t>(std::clamp<int64_t>(IntChild(from, "row"), 0, kMaxRows - 1));
      offX = std::max(0.0, fromEMU(IntChild(from, "colOff")));
      offY = std::max(0.0, fromEMU(IntChild(from, "rowOff")));
      if (kind == "oneCellAnchor" && (width <= 0 || height <= 0)) {
        const pugi::xml_node ext = Child(anchor, "ext");
        width = fromEMU(IntAttr(ext, "cx"));
        height = fromEMU(IntAttr(ext, "cy"));
      }
      if (kind == "twoCellAnchor" && (width <= 0 || height <= 0)) {
        // From the cells: the columns and rows between the two corners, each walk bounded.
        const pugi::xml_node to = Child(anchor, "to");
        const auto col2 = static_cast<uint32_t>(std::clamp<int64_t>(IntChild(to, "col"), col, col + 10000));
        const auto row2 = static_cast<uint32_t>(std::clamp<int64_t>(IntChild(to, "row"), row, row + 100000));
        double w = 0.0, h = 0.0;
        for (uint32_t c = col; c < col2 && c < kMaxCols; ++c) w += sheet->GetColWidth(c, units);
        for (uint32_t r = row; r < row2 && r < kMaxRows; ++r) h += sheet->CalcRowHeight(r);
        width = w - offX + fromEMU(IntChild(to, "colOff"));
        height = h - offY + fromEMU(IntChild(to, "rowOff"));
      }
    }
    // A picture of a kind ORLA cannot read has no size of its own: the size it is shown at
    // is its size.
    if (TsEmbeddedObj* kept = FWorkbook->GetEmbeddedObj(index);
        kept->ImageWidth <= 0 && width > 0 && height > 0) {
      kept->ImageWidth = width;
      kept->ImageHeight = height;
    }
    const int32_t at = sheet->WriteImage(row, col, index, offX, offY);
    TsImage* img = sheet->GetPointerToImage(at);
    if (width > 0 && obj->ImageWidth > 0) img->ScaleX = width / obj->ImageWidth;
    if (height > 0 && obj->ImageHeight > 0) img->ScaleY = height / obj->ImageHeight;
    img->AltText = nv.attribute("descr").value();
    if (pugi::xml_node crop = Child(fill, "srcRect")) {
      // Thousandths of a percent; a negative value (room added around) is not a crop.
      auto frac = [&](const char* side) {
        return std::clamp(static_cast<double>(IntAttr(crop, side)) / 100000.0, 0.0, 1.0);
      };
      img->CropLeft = frac("l");
      img->CropTop = frac("t");
      img->CropRight = frac("r");
      img->CropBottom = frac("b");
    }
    if (pugi::xml_node link = Child(nv, "hlinkClick")) {
      std::string id;
      for (pugi::xml_attribute a = link.first_attribute(); a; a = a.next_attribute())
        if (LocalName(a.name()) == "id") id = a.value();
      if (auto l = rels.find(id); l != rels.end() && l->second.first == "hyperlink") {
        std::string target = l->second.second;
        if (target.rfind("../", 0) == 0) target.erase(0, 3);  // the writer's own prefix
        img->HyperlinkTarget = target;
        img->HyperlinkToolTip = link.attribute("tooltip").value();
      }
    }
  }
}

}  // namespace orla
