// The package walk: relationships, workbook, styles (number formats and cell formats),
// comments, hyperlinks and print names. Worksheets and shared strings: ooxml_sheet_reader.cpp.
#include <algorithm>
#include <charconv>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_metadata.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/formats/ooxml/ooxml_tables.h"
#include "orla/io/registry.h"
#include "orla/model/addresses.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

using namespace ooxml;

namespace {

bool IsTrueText(std::string_view s) { return s == "1" || SameText(s, "true"); }

std::string Attr(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

bool StrictInt(std::string_view s, int64_t& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

[[noreturn]] void Defective() {
  throw EReVuriradedozReader("Defective internal structure of xlsx file.");
}

}  // namespace

TsSpreadOOXMLReader::TsSpreadOOXMLReader(TsWorkbook* workbook) : TsSpreadXMLReader(workbook) {
  FLimitations.MaxRowCount = kMaxRows;
  FLimitations.MaxColCount = kMaxCols;
  FLimitations.MaxSheetNameLength = 31;
  FLimitations.MaxCharsInTextCell = 32767;
}

TsSpreadOOXMLReader::~TsSpreadOOXMLReader() {
  for (uint32_t id : FStringIds)
    if (id != TsSharedStrings::kNoText) FWorkbook->SharedStrings().Release(id);
}

bool TsSpreadOOXMLReader::CheckFileFormat(TStream& stream) { return HasZipHeader(stream); }

void TsSpreadOOXMLReader::AddBuiltinNumFormats() {
  AddBuiltinBiffFormats(FNumFormatList, FWorkbook ? FWorkbook->FormatSettings : DefaultFormatSettings());
}

std::string_view TsSpreadOOXMLReader::SharedString(uint32_t index) const {
  const uint32_t id = FStringIds[index];
  if (id == TsSharedStrings::kNoText) return {};
  return FWorkbook->SharedStrings().Get(id);
}

void TsSpreadOOXMLReader::ReadRelationships(
    const std::string& part,
    absl::flat_hash_map<std::string, std::pair<std::string, std::string>>& out, bool& found) {
  pugi::xml_document doc;
  found = LoadPart(*FUnzip, RelsPartOf(part), doc);
  if (!found) return;
  for (pugi::xml_node r : doc.document_element().children()) {
    if (r.type() != pugi::node_element || LocalName(r.name()) != "Relationship") continue;
    std::string type(RelTypeName(Attr(r, "Type")));
    std::string target = Attr(r, "Target");
    // External targets (hyperlinks) stay as written; package targets become package paths.
    if (Attr(r, "TargetMode") != "External") target = ResolveTarget(part, target);
    out.emplace(Attr(r, "Id"), std::make_pair(std::move(type), std::move(target)));
  }
}

void TsSpreadOOXMLReader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  FUnzip = std::make_unique<TStreamUnzipper>(stream);
  FIsVirtualMode = WorkbookIsVirtual();
  // _rels/.rels names the workbook part (without it the fixed name) and the properties parts.
  std::string corePart, customPart;
  {
    pugi::xml_document rels;
    if (LoadPart(*FUnzip, "_rels/.rels", rels)) {
      bool workbookFound = false;
      for (pugi::xml_node r : rels.document_element().children()) {
        if (r.type() != pugi::node_element) continue;
        const std::string typeText = Attr(r, "Type");
        const std::string_view type = RelTypeName(typeText);
        std::string part = ResolveTarget("", Attr(r, "Target"));
        if (type == "officeDocument" && !workbookFound) {
          workbookFound = true;
          if (!part.empty()) FWorkbookPart = part;
        } else if (type == "core-properties") {
          corePart = part;
        } else if (type == "custom-properties") {
          customPart = part;
        }
      }
    }
  }
  pugi::xml_document wbDoc;
  if (!LoadPart(*FUnzip, FWorkbookPart, wbDoc)) Defective();
  absl::flat_hash_map<std::string, std::pair<std::string, std::string>> wbRels;
  bool haveRels = false;
  ReadRelationships(FWorkbookPart, wbRels, haveRels);
  ReadWorkbook(wbDoc.document_element());
  ReadExternalLinks(wbDoc.document_element(), wbRels);

  std::string stylesPart = "xl/styles.xml", sstPart = "xl/sharedStrings.xml",
              themePart = "xl/theme/theme1.xml", vbaPart = "xl/vbaProject.bin",
              metadataPart = "xl/metadata.xml";
  bool vbaNamed = false;
  if (haveRels) {
    stylesPart.clear();
    sstPart.clear();
    themePart.clear();
    metadataPart.clear();
    NoteDroppedParts(wbRels);
    for (const auto& [id, rel] : wbRels) {
      if (rel.first == "styles") stylesPart = rel.second;
      if (rel.first == "sharedStrings") sstPart = rel.second;
      if (rel.first == "theme") themePart = rel.second;
      if (rel.first == "sheetMetadata") metadataPart = rel.second;
      if (rel.first == "vbaProject") {
        vbaPart = rel.second;
        vbaNamed = true;
      }
    }
  }
  ReadMacros(vbaPart, vbaNamed);
  for (size_t i = 0; i < FSheets.size(); ++i) {
    TSheetEntry& e = FSheets[i];
    if (!haveRels) {
      e.Part = FormatText("xl/worksheets/sheet%d.xml", {static_cast<int>(i + 1)});
      continue;
    }
    auto it = wbRels.find(e.RelID);
    if (it == wbRels.end()) continue;
    const std::string& type = it->second.first;
    e.IsWorksheet = type == "worksheet";
    e.Part = it->second.second;
    // Chart and macro sheets hold no cells of their own: they are left out, not made empty
    // worksheets; the file's sheet numbers (activeTab, localSheetId) keep counting them.
    if (type == "chartsheet") {
      e.Skipped = true;  // read into the workbook's chart sheets once the worksheets are
    } else if (type == "xlMacrosheet" || type == "xlIntlMacrosheet" || type == "dialogsheet") {
      e.Skipped = true;
      FWorkbook->NoteDroppedSheet("macro sheets", e.Name);
    }
  }
  for (TSheetEntry& e : FSheets) {
    if (e.Skipped) continue;
    e.Sheet = FWorkbook->AddWorksheet(e.Name, true);
    if (e.Hidden) e.Sheet->Options.Include(soHidden);
    if (e.VeryHidden) e.Sheet->Options.Include(soVeryHidden);
  }
  if (!themePart.empty()) {
    pugi::xml_document doc;
    if (LoadPart(*FUnzip, themePart, doc)) ReadTheme(doc.document_element());
  }
  if (!stylesPart.empty()) ReadStylesPart(stylesPart);
  if (!sstPart.empty()) {
    if (std::unique_ptr<TStream> sst = FUnzip->OpenMemberAhead(sstPart)) ReadSharedStrings(*sst, sstPart);
  }
  if (!metadataPart.empty()) {
    pugi::xml_document doc;
    if (LoadPart(*FUnzip, metadataPart, doc)) FDynamicCellMeta = ReadDynamicArrayMetadata(doc.document_element());
  }
  ReadTables();
  for (size_t i = 0; i < FSheets.size(); ++i) {
    TSheetEntry& e = FSheets[i];
    if (!e.Sheet) continue;
    FWorksheet = e.Sheet;
    // Without a width of its own a sheet's columns are 8 digits and the padding wide.
    FWorksheet->WriteDefaultColWidth(static_cast<float>(FWorkbook->BaseColWidthToUnits(8)), FWorkbook->Units);
    if (e.IsWorksheet && !e.Part.empty()) ReadSheet(e, i);
    if (FActiveTab == static_cast<int32_t>(i)) FWorkbook->SelectSheet(e.Sheet);
  }
  int32_t worksheetsBefore = 0;
  for (const TSheetEntry& e : FSheets) {
    if (e.Sheet) ++worksheetsBefore;
    else if (e.Skipped && !e.IsWorksheet && haveRels && wbRels.count(e.RelID) &&
             wbRels.at(e.RelID).first == "chartsheet")
      ReadChartSheet(e.Name, e.Part, worksheetsBefore, e.Hidden || e.VeryHidden);
  }
  if (pugi::xml_node names = Child(wbDoc.document_element(), "definedNames"))
    ReadDefinedNames(names);
  if (pugi::xml_node ext = Child(wbDoc.document_element(), "extLst")) NoteDroppedChild(ext);
  ReadDocProps(corePart, customPart);
  FUnzip.reset();
}

void TsSpreadOOXMLReader::ReadTables() {
  // Before any cell: a formula of any sheet may name a table of any sheet.
  bool full = false;
  for (TSheetEntry& e : FSheets) {
    if (!e.Sheet || !e.IsWorksheet || e.Part.empty()) continue;
    absl::flat_hash_map<std::string, std::pair<std::string, std::string>> rels;
    bool found = false;
    ReadRelationships(e.Part, rels, found);
    std::vector<std::pair<std::string_view, const std::string*>> parts;
    for (const auto& [id, rel] : rels)
      if (rel.first == "table") parts.emplace_back(id, &rel.second);
    if (parts.empty()) continue;
    // In the order of their ids ("rId2" before "rId10"): the same tables on every run.
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
      return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    const int32_t sheet = FWorkbook->GetWorksheetIndex(e.Sheet);
    for (const auto& [id, part] : parts) {
      if (FWorkbook->Tables().Count() >= kMaxTables) {
        if (!full)
          FWorkbook->AddErrorMsgFmt("The workbook has more than %d tables: the rest were not read.",
                                    {static_cast<int64_t>(kMaxTables)});
        full = true;
        return;
      }
      pugi::xml_document doc;
      try {
        if (part->empty() || !LoadPart(*FUnzip, *part, doc)) {
          FWorkbook->AddErrorMsgFmt("Table part \"%s\" of sheet \"%s\" is missing: the table was "
                                    "not read.", {*part, e.Name});
          continue;
        }
      } catch (const EReVuriradedozReader& err) {
        // A broken table part costs its table, not the workbook.
        FWorkbook->AddErrorMsgFmt("Table part \"%s\" of sheet \"%s\" was not read: %s",
                                  {*part, e.Name, std::string(err.what())});
        continue;
      }
      ReadTablePart(doc.document_element(), *FWorkbook, sheet, *part);
    }
  }
}

void TsSpreadOOXMLReader::ReadWorkbook(const pugi::xml_node& root) {
  if (pugi::xml_node pr = Child(root, "workbookPr")) {
    if (IsTrueText(AsciiLower(Attr(pr, "date1904")))) {
      FDateMode = dm1904;
      FWorkbook->NullDate = nd19040101;
    }
    FWorkbook->Macros.CodeName = CodeNameText(Attr(pr, "codeName"));
  }
  if (pugi::xml_node prot = Child(root, "workbookProtection")) ReadWorkbookProtection(prot);
  if (pugi::xml_node views = Child(root, "bookViews")) {
    if (pugi::xml_node v = Child(views, "workbookView")) {
      int64_t tab;
      if (StrictInt(Attr(v, "activeTab"), tab) && tab >= 0 && tab < INT32_MAX)
        FActiveTab = static_cast<int32_t>(tab);
    }
  }
  pugi::xml_node sheets = Child(root, "sheets");
  for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
    if (s.type() != pugi::node_element || LocalName(s.name()) != "sheet") continue;
    TSheetEntry e;
    e.Name = Attr(s, "name");
    const std::string state = Attr(s, "state");
    e.Hidden = state == "hidden" || state == "veryHidden";
    e.VeryHidden = state == "veryHidden";
    e.RelID = Attr(s, "r:id");
    if (e.RelID.empty()) {
      // Another prefix for the relationships namespace.
      for (pugi::xml_attribute a = s.first_attribute(); a; a = a.next_attribute())
        if (LocalName(a.name()) == "id" && std::string_view(a.name()) != "id") e.RelID = a.value();
    }
    FSheets.push_back(std::move(e));
  }
}

// ---------------------------------------------------------------------------------------------
// Comments, hyperlinks, print names

namespace {

// The text of an "si"-like element: "t" children and the "t" of runs, without "rPh".
std::string RichText(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = LocalName(c.name());
    if (name == "t") {
      text += c.text().get();
    } else if (name == "r") {
      if (pugi::xml_node t = Child(c, "t")) text += t.text().get();
    }
  }
  DecodeXEscapes(text);
  return text;
}

}  // namespace

void TsSpreadOOXMLReader::ReadComments(const pugi::xml_node& comments) {
  std::vector<std::string> authors;
  for (pugi::xml_node a = Child(Child(comments, "authors"), "author"); a; a = a.next_sibling()) {
    if (a.type() != pugi::node_element) continue;
    authors.emplace_back(a.text().get());
    DecodeXEscapes(authors.back());
  }
  for (pugi::xml_node c = Child(comments, "commentList").first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    uint32_t row, col;
    if (!ParseCellString(Attr(c, "ref"), row, col)) continue;
    std::string text = RichText(Child(c, "text"));
    if (row >= kMaxRows || col >= kMaxCols) continue;
    if (FIsVirtualMode) continue;
    if (text.empty()) {
      // A note without text is still a note (writing an empty comment would delete it).
      FWorksheet->Comments.AddComment(row, col, {});
      FWorksheet->GetCell(row, col)->Flags.Include(cfHasComment);
    } else {
      FWorksheet->WriteCommentAt(row, col, text);
    }
    const std::string id = Attr(c, "authorId");
    size_t author = 0;
    if (std::from_chars(id.data(), id.data() + id.size(), author).ec == std::errc() &&
        author < authors.size())
      if (TsComment* comment = FWorksheet->Comments.FindComment(row, col))
        comment->Author = authors[author];
  }
}

void TsSpreadOOXMLReader::ApplyHyperlinks() {
  for (const THyperlinkData& h : FHyperlinks) {
    std::string text;
    if (h.Target.empty())
      text = "#" + h.Location;
    else if (!h.Location.empty())
      text = h.Target + "#" + h.Location;
    else
      text = h.Target;
    if (text == "#") continue;
    uint32_t r1, c1, r2, c2;
    if (h.Ref.find(':') != std::string::npos) {
      if (!ParseCellRangeString(h.Ref, r1, c1, r2, c2)) continue;
    } else {
      if (!ParseCellString(h.Ref, r1, c1)) continue;
      r2 = r1;
      c2 = c1;
    }
    r1 = std::min(r1, kMaxRows - 1);
    r2 = std::min(r2, kMaxRows - 1);
    c1 = std::min(c1, kMaxCols - 1);
    c2 = std::min(c2, kMaxCols - 1);
    // The file gives each cell its own font and text: no hyperlink font is added, and an
    // empty cell stays empty.
    FWorksheet->WriteHyperlinkRange(r1, c1, r2, c2, text, h.ToolTip, false, false);
  }
  FHyperlinks.clear();
}

void TsSpreadOOXMLReader::ReadDefinedName(const pugi::xml_node& n, const std::string& name) {
  int32_t scope = -1;
  if (pugi::xml_attribute local = n.attribute("localSheetId")) {
    int64_t id;
    if (!StrictInt(local.value(), id) || id < 0 || id >= static_cast<int64_t>(FSheets.size())) {
      FWorkbook->AddErrorMsgFmt("Invalid localSheetId of the defined name \"%s\".", {name});
      return;
    }
    scope = static_cast<int32_t>(id);
  }
  try {
    FWorkbook->AddDefinedName(name, n.text().get(), scope, IsTrueText(AsciiLower(Attr(n, "hidden"))),
                              Attr(n, "comment"));
  } catch (const EReVuriradedoz& e) {
    FWorkbook->AddErrorMsg(e.what());
  }
}

void TsSpreadOOXMLReader::ReadDefinedNames(const pugi::xml_node& names) {
  for (pugi::xml_node n = names.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || LocalName(n.name()) != "definedName") continue;
    const std::string name = Attr(n, "name");
    const bool area = name == "_xlnm.Print_Area", titles = name == "_xlnm.Print_Titles";
    if (!area && !titles) {
      ReadDefinedName(n, name);
      continue;
    }
    TsWorksheet* sheet = nullptr;
    pugi::xml_attribute local = n.attribute("localSheetId");
    if (local) {
      int64_t id;
      if (!StrictInt(local.value(), id)) {
        FWorkbook->AddErrorMsg("Invalid localSheetID in \"definedName\" node");
        continue;
      }
      if (id >= 0 && id < static_cast<int64_t>(FSheets.size())) {
        if (FSheets[static_cast<size_t>(id)].Skipped) continue;  // a chart or macro sheet's
        sheet = FSheets[static_cast<size_t>(id)].Sheet;
      }
    }
    if (!sheet) {
      FWorkbook->AddErrorMsgFmt("No localSheetID found for defined name \"%s\"", {name});
      continue;
    }
    // Items are separated by "," outside quoted sheet names; the sheet part is dropped.
    const std::string text = n.text().get();
    std::vector<std::string> items;
    {
      std::string cur;
      bool quoted = false;
      for (char ch : text) {
        if (ch == '\'') quoted = !quoted;
        if (ch == ',' && !quoted) {
          items.push_back(cur);
          cur.clear();
        } else {
          cur += ch;
        }
      }
      if (!cur.empty()) items.push_back(cur);
    }
    for (std::string item : items) {
      size_t bang = std::string::npos;
      bool quoted = false;
      for (size_t i = 0; i < item.size(); ++i) {
        if (item[i] == '\'') quoted = !quoted;
        if (item[i] == '!' && !quoted) bang = i;
      }
      if (bang != std::string::npos) item.erase(0, bang + 1);
      if (titles) {
        size_t colon = item.find(':');
        std::string left = item.substr(0, colon), right = colon == std::string::npos ? left : item.substr(colon + 1);
        uint32_t a, b;
        if (ParseCellRowString(left, a) && ParseCellRowString(right, b))
          sheet->PageLayout.SetRepeatedRows(std::min(a, b), std::max(a, b));
        else if (ParseCellColString(left, a) && ParseCellColString(right, b))
          sheet->PageLayout.SetRepeatedCols(std::min(a, b), std::max(a, b));
      } else {
        size_t colon = item.find(':');
        uint32_t r1, c1, r2, c2;
        bool ok;
        TsRelativeFlags f;
        if (colon == std::string::npos) {
          ok = ParseCellStringFlags(item, r1, c1, f);
          r2 = r1;
          c2 = c1;
        } else {
          ok = ParseCellStringFlags(item.substr(0, colon), r1, c1, f) &&
               ParseCellStringFlags(item.substr(colon + 1), r2, c2, f);
        }
        if (!ok) {
          FWorkbook->AddErrorMsg("invalid cell range reference in \"definedName\" node");
          break;
        }
        sheet->PageLayout.AddPrintRange(r1, c1, r2, c2);
      }
    }
  }
}

}  // namespace orla
