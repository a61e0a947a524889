// Other workbooks the formulas refer to: the externalLink parts listed in the workbook's
// externalReferences (read before the sheets, so that "[1]Sheet1!A1" resolves), and written
// back as such parts with their relationships.
#include <charconv>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/addresses.h"
#include "orla/model/external_links.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ooxml;

namespace {

// The value of an attribute named local in any namespace prefix ("r:id" and the like).
std::string PrefixedAttr(const pugi::xml_node& node, std::string_view local) {
  // An attribute without a prefix is passed over even if its name matches, so a plain "id" is not
  // mistaken for "r:id". The result is empty when nothing matches.
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (LocalName(a.name()) == local && std::string_view(a.name()) != local) return a.value();
  return {};
}

// A cached cell of an external sheet ("cell" of "sheetData"); false when it is unusable.
bool ReadCachedCell(const pugi::xml_node& c, TsExternalCell& out) {
  // Without a readable position the cell cannot be placed, so it is refused before its value is
  // looked at.
  if (!ParseA1(c.attribute("r").value(), out.Row, out.Col)) return false;
  pugi::xml_node v = Child(c, "v");
  // A missing value element counts as empty text. That is still a valid empty string for the
  // string types, but makes an untyped cell unusable.
  std::string text = v ? v.text().get() : "";
  std::string_view t = c.attribute("t").value();
  if (t == "str" || t == "s" || t == "inlineStr") {
    out.Kind = evString;
    DecodeXEscapes(text);
    out.Text = std::move(text);
  } else if (t == "b") {
    out.Kind = evBoolean;
    out.Number = text == "1" || text == "true" ? 1.0 : 0.0;
  } else if (t == "e") {
    out.Kind = evError;
    // An unknown error text does not discard the cell; it stays an error, with errArgError as its
    // value.
    if (!TryStrToErrorValue(text, out.Error)) out.Error = errArgError;
  } else if (!text.empty()) {
    double d = 0;
    // from_chars does not skip leading blanks, and trailing ones would fail the check for full use
    // of the text, so both ends are trimmed first: " 12 " is parsed from offset 1 to 2.
    size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) return false;
    auto r = std::from_chars(text.data() + b, text.data() + e + 1, d);
    // The whole trimmed text must be a number in range. "12abc" stops early and "1e999" overflows,
    // and both are refused.
    if (r.ec != std::errc() || r.ptr != text.data() + e + 1) return false;
    out.Kind = evNumber;
    out.Number = d;
  } else {
    return false;
  }
  return true;
}

// Cached cells beyond this many (in all the links of a file) are not kept.
constexpr size_t kMaxCachedCells = 1000000;

}  // namespace

// Follows each reference through two sets of relationships: the workbook's lead to the link part,
// and that part's own lead to the target document. Sheet names are read before the cached cells,
// because the cells are accepted only for a sheet position that already exists. A reference that
// fails on the way keeps its entry with an empty target.
void TsSpreadOOXMLReader::ReadExternalLinks(
    const pugi::xml_node& workbookRoot,
    const absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& wbRels) {
  pugi::xml_node refs = Child(workbookRoot, "externalReferences");
  if (!refs) return;
  TsExternalLinks& links = FWorkbook->ExternalLinks();
  // Declared outside the loop, since the limit applies to all links together.
  size_t cachedCells = 0;
  for (pugi::xml_node ref = refs.first_child(); ref; ref = ref.next_sibling()) {
    if (ref.type() != pugi::node_element || LocalName(ref.name()) != "externalReference") continue;
    // Each reference takes its place in the list, also one that cannot be read: formulas
    // name the documents by position.
    int32_t d = links.Add("");
    // No place could be had for this reference, so the later ones could not keep their positions
    // either, and reading stops.
    if (d < 0) {
      FWorkbook->NoteDropped("external links");
      break;
    }
    auto it = wbRels.find(PrefixedAttr(ref, "id"));
    pugi::xml_document doc;
    // The order of the tests matters: the iterator may be dereferenced only once it is known not
    // to be the end, and the part is loaded only for the right relationship type.
    if (it == wbRels.end() || it->second.first != "externalLink" ||
        !LoadPart(*FUnzip, it->second.second, doc)) {
      FWorkbook->NoteDropped("external links");
      continue;
    }
    const std::string part = it->second.second;
    pugi::xml_node book = Child(doc.document_element(), "externalBook");
    if (!book) {  // links to other kinds of source (DDE, OLE)
      FWorkbook->NoteDropped("external links");
      continue;
    }
    absl::flat_hash_map<std::string, std::pair<std::string, std::string>> rels;
    bool haveRels = false;
    ReadRelationships(part, rels, haveRels);
    auto target = rels.find(PrefixedAttr(book, "id"));
    // Without a matching relationship the target stays empty, but sheets, names and cells are
    // still read.
    if (target != rels.end()) links.SetTarget(d, target->second.second);
    if (pugi::xml_node names = Child(book, "sheetNames")) {
      for (pugi::xml_node n = names.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element || LocalName(n.name()) != "sheetName") continue;
        TsExternalDocument* ed = links.Document(d);
        // Cached data for sheets beyond this limit finds no position below and is skipped.
        if (ed->Sheets.size() >= TsExternalLinks::kMaxSheets) break;
        // Positions matter (the cached data names sheets by them): equal names stay apart.
        ed->Sheets.push_back(TsExternalSheet{n.attribute("val").value(), {}});
      }
    }
    if (pugi::xml_node names = Child(book, "definedNames")) {
      for (pugi::xml_node n = names.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element || LocalName(n.name()) != "definedName") continue;
        TsExternalDocument* ed = links.Document(d);
        if (ed->Names.size() >= TsExternalLinks::kMaxNames) break;
        std::string name = n.attribute("name").value();
        if (name.empty() || name.size() > 255) continue;
        ed->Names.push_back(TsExternalName{std::move(name), n.attribute("refersTo").value()});
      }
    }
    pugi::xml_node dataSet = Child(book, "sheetDataSet");
    for (pugi::xml_node sd = dataSet.first_child(); sd; sd = sd.next_sibling()) {
      if (sd.type() != pugi::node_element || LocalName(sd.name()) != "sheetData") continue;
      // from_chars leaves the value alone when it cannot parse, so a missing or malformed id stays
      // -1 and is caught by the range check.
      int64_t id = -1;
      std::string_view ids = sd.attribute("sheetId").value();
      std::from_chars(ids.data(), ids.data() + ids.size(), id);
      TsExternalDocument* ed = links.Document(d);
      // The id is a position in the sheet list just read, counted from 0; with two sheets only 0
      // and 1 are accepted.
      if (id < 0 || static_cast<size_t>(id) >= ed->Sheets.size()) continue;
      std::vector<TsExternalCell>& cells = ed->Sheets[static_cast<size_t>(id)].Cells;
      for (pugi::xml_node row = sd.first_child(); row; row = row.next_sibling()) {
        if (row.type() != pugi::node_element || LocalName(row.name()) != "row") continue;
        for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
          if (c.type() != pugi::node_element || LocalName(c.name()) != "cell") continue;
          // The break leaves only the current row. Later rows come back here and stop at their
          // first cell, so nothing more is stored.
          if (cachedCells >= kMaxCachedCells) {
            FWorkbook->NoteDropped("external links");
            break;
          }
          TsExternalCell cell;
          // Unusable cells do not count towards the limit.
          if (!ReadCachedCell(c, cell)) continue;
          cells.push_back(std::move(cell));
          ++cachedCells;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Works byte by byte, which is sound for UTF-8 because the bytes of multi-byte characters never
// equal these ASCII ones. The quote is escaped because most callers place the text inside a quoted
// attribute.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

namespace {

// The id rId1 is fixed because the part has a single relationship, which ExternalLinkRelsXml
// writes under the same id. Sheet names, defined names and cached data follow in the order the
// schema requires, and each group is left out when empty.
std::string ExternalLinkPartXml(const TsExternalDocument& doc) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<externalLink xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<externalBook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships\" r:id=\"rId1\">";
  if (!doc.Sheets.empty()) {
    out += "<sheetNames>";
    for (const TsExternalSheet& s : doc.Sheets) {
      out += "<sheetName val=\"";
      AppendEscaped(out, s.Name);
      out += "\"/>";
    }
    out += "</sheetNames>";
  }
  if (!doc.Names.empty()) {
    out += "<definedNames>";
    for (const TsExternalName& n : doc.Names) {
      out += "<definedName name=\"";
      AppendEscaped(out, n.Name);
      out += '"';
      if (!n.RefersTo.empty()) {
        out += " refersTo=\"";
        AppendEscaped(out, n.RefersTo);
        out += '"';
      }
      out += "/>";
    }
    out += "</definedNames>";
  }
  if (!doc.Sheets.empty()) {
    out += "<sheetDataSet>";
    for (size_t i = 0; i < doc.Sheets.size(); ++i) {
      const std::vector<TsExternalCell>& cells = doc.Sheets[i].Cells;
      // Every sheet gets an element, even one without cells. The id is the sheet's position, which
      // ReadExternalLinks uses to find the sheet again.
      out += "<sheetData sheetId=\"" + std::to_string(i) + "\"";
      if (cells.empty()) {
        out += "/>";
        continue;
      }
      out += '>';
      // Rows as the cells come, a new row element whenever the row changes.
      for (size_t k = 0; k < cells.size(); ++k) {
        const TsExternalCell& c = cells[k];
        // Only neighbouring cells are compared, so the cells must already be grouped by row. Rows
        // 0, 0 and 2 give one element with r="1" holding two cells and one with r="3" holding one.
        if (k == 0 || cells[k - 1].Row != c.Row) {
          if (k > 0) out += "</row>";
          // Widened before the addition, so the highest row value cannot wrap round to 0.
          out += "<row r=\"" + std::to_string(uint64_t{c.Row} + 1) + "\">";
        }
        out += "<cell r=\"" + GetCellString(c.Row, c.Col, {rfRow, rfCol}) + "\"";
        // The cell's start tag is still open here. Each case adds its type if it has one, closes
        // the tag and opens the value element; the shared line after the switch closes both.
        switch (c.Kind) {
          case evNumber: out += "><v>"; AppendDouble(out, c.Number); break;
          case evString: out += " t=\"str\"><v>"; AppendEscaped(out, c.Text); break;
          case evBoolean: out += " t=\"b\"><v>"; out += c.Number != 0 ? "1" : "0"; break;
          case evError: out += " t=\"e\"><v>"; out += GetErrorValueStr(c.Error); break;
          // Written with an empty value, which ReadCachedCell refuses, so such a cell does not
          // come back on reading.
          case evEmpty: out += "><v>"; break;
        }
        out += "</v></cell>";
      }
      // A row is certainly open here, because sheets without cells were dealt with above.
      out += "</row></sheetData>";
    }
    out += "</sheetDataSet>";
  }
  out += "</externalBook></externalLink>";
  return out;
}

// Holds only the path to the other workbook. The external mode marks the target as lying outside
// the package, so it is not looked up as a part.
std::string ExternalLinkRelsXml(const TsExternalDocument& doc) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/externalLinkPath\" Target=\"";
  AppendEscaped(out, doc.Target);
  out += "\" TargetMode=\"External\"/></Relationships>";
  return out;
}

}  // namespace

// Relationship ids of the workbook part: after the sheets, styles and shared strings.
std::string TsSpreadOOXMLWriter::ExternalLinkRelID(int32_t index) const {
  // With three sheets, ids 1 to 3 are the sheets and 4 and 5 the two fixed parts, so link 0 gets
  // rId6. The relationships and the references both take their ids from here and so agree.
  return "rId" + std::to_string(FWorkbook->GetWorksheetCount() + 3 + index);
}

void TsSpreadOOXMLWriter::AppendExternalLinkTypes(std::string& out) const {
  // Counts from 1 because only part names are needed; the other loops count from 0 and add 1 for
  // the name.
  for (int32_t k = 1; k <= FWorkbook->ExternalLinks().Count(); ++k)
    out += "<Override PartName=\"/xl/externalLinks/externalLink" + std::to_string(k) +
           ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
           "externalLink+xml\" />\n";
}

void TsSpreadOOXMLWriter::AppendExternalLinkRels(std::string& out) const {
  // The ids use the index from 0 and the file names the index plus 1, matching the names that
  // WriteExternalLinks gives the parts.
  for (int32_t k = 0; k < FWorkbook->ExternalLinks().Count(); ++k)
    out += "  <Relationship Id=\"" + ExternalLinkRelID(k) + "\" Target=\"externalLinks/externalLink" +
           std::to_string(k + 1) + ".xml\" Type=\"" + std::string(kNsDocRels) +
           "/externalLink\" />\n";
}

void TsSpreadOOXMLWriter::AppendExternalReferences(std::string& out) const {
  const int32_t n = FWorkbook->ExternalLinks().Count();
  // Without links the element is omitted altogether rather than written empty.
  if (n == 0) return;
  out += "<externalReferences>";
  // The order must be that of the link list, since formulas name the documents by their position
  // here.
  for (int32_t k = 0; k < n; ++k)
    out += "<externalReference r:id=\"" + ExternalLinkRelID(k) + "\" />";
  out += "</externalReferences>";
}

// Writes two parts for each link, the link itself and its relationships, the latter under the same
// file name with ".rels" added. The names must stay in step with those in the content types and
// the workbook's relationships, or the links cannot be found.
void TsSpreadOOXMLWriter::WriteExternalLinks() {
  const TsExternalLinks& links = FWorkbook->ExternalLinks();
  for (int32_t k = 0; k < links.Count(); ++k) {
    const std::string part = "externalLink" + std::to_string(k + 1) + ".xml";
    BeginPart("xl/externalLinks/" + part);
    FOut += ExternalLinkPartXml(*links.Document(k));
    EndPart();
    BeginPart("xl/externalLinks/_rels/" + part + ".rels");
    FOut += ExternalLinkRelsXml(*links.Document(k));
    EndPart();
  }
}

}  // namespace orla
