// The package walk: pictures, styles.xml, content.xml (streamed), settings.xml, then the
// formulas (every sheet exists by then) and the active sheet.
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formula/parser.h"
#include "orla/formula/workbook_context.h"
#include "orla/model/addresses.h"
#include "orla/model/cell_format_list.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ods;

TsSpreadOpenDocReader::TsSpreadOpenDocReader(TsWorkbook* workbook) : TsSpreadXMLReader(workbook) {
  FLimitations.MaxRowCount = kMaxRows;
  FLimitations.MaxColCount = kMaxCols;
  FLimitations.MaxCharsInTextCell = 65535;
}

TsSpreadOpenDocReader::~TsSpreadOpenDocReader() = default;

namespace {

// Peeks at the four signature bytes and puts the position back, so the next check or the real read
// starts where the caller left the stream. A stream shorter than four bytes is no package.
bool IsZip(TStream& stream) {
  const int64_t pos = stream.GetPosition();
  char head[4] = {};
  const int64_t n = stream.Read(head, 4);
  stream.SetPosition(pos);
  return n == 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
}

}  // namespace

bool TsSpreadOpenDocReader::CheckFileFormat(TStream& stream) {
  return IsZip(stream) || StreamXMLSpreadsheetKind(stream) == xskFlatOpenDocument;
}

void TsSpreadOpenDocReader::AddBuiltinNumFormats() {
  FNumFormatList.clear();
  // Entries have the form name:format. This one has the name N0 and nothing after the colon, and
  // sits at index 0.
  FNumFormatList.push_back("N0:");
}

int32_t TsSpreadOpenDocReader::FindCellStyle(std::string_view name) const {
  if (name.empty()) return -1;
  auto it = FCellStyleIndex.find(absl::string_view(name.data(), name.size()));
  return it == FCellStyleIndex.end() ? -1 : it->second;
}

size_t TsSpreadOpenDocReader::TStyleContentHash::operator()(int32_t i) const {
  // The set of shareable styles holds indexes, and hash and equality look the formats up through
  // them. An index must therefore be in the vector before it is hashed or compared.
  return CellFormatContentHash((*styles)[static_cast<size_t>(i)]);
}

bool TsSpreadOpenDocReader::TStyleContentEq::operator()(int32_t a, int32_t b) const {
  return SameCellFormatContent((*styles)[static_cast<size_t>(a)], (*styles)[static_cast<size_t>(b)]);
}

int32_t TsSpreadOpenDocReader::AddCellStyle(TsCellFormat fmt, bool shareable) {
  int32_t index = static_cast<int32_t>(FCellStyles.size());
  // The name is copied before fmt is moved away, because the index at the end still needs it.
  std::string name = fmt.Name;
  // Appended before the duplicate check, since the set compares by index. If style 1 has the same
  // content as the new style 2, the insert finds 1, the new entry is popped again and the new name
  // leads to 1.
  FCellStyles.push_back(std::move(fmt));
  // Style 0 reads as the workbook's default format: it is never shared.
  if (shareable && index > 0) {
    const auto [it, added] = FShareableStyles.insert(index);
    if (!added) {
      FCellStyles.pop_back();
      index = *it;
    }
  }
  // try_emplace leaves an existing entry alone, so the first style of a repeated name stays the
  // one that is found.
  FCellStyleIndex.try_emplace(std::move(name), index);
  return index;
}

int32_t TsSpreadOpenDocReader::FindColStyleByName(std::string_view name) const {
  for (size_t i = 0; i < FColumnStyles.size(); ++i)
    if (FColumnStyles[i].Name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t TsSpreadOpenDocReader::FindRowStyleByName(std::string_view name) const {
  for (size_t i = 0; i < FRowStyles.size(); ++i)
    if (FRowStyles[i].Name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t TsSpreadOpenDocReader::FindTableStyleByName(std::string_view name) const {
  for (size_t i = 0; i < FTableStyles.size(); ++i)
    if (FTableStyles[i].Name == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t TsSpreadOpenDocReader::FindNumFormatByName(std::string_view name) const {
  for (size_t i = 0; i < FNumFormatList.size(); ++i) {
    const std::string& e = FNumFormatList[i];
    // The colon must follow the name directly, otherwise N1 would also match an entry that begins
    // with N10.
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == ':')
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TsSpreadOpenDocReader::FormatOfStyle(int32_t styleIndex) {
  // Style 0 and the -1 of a failed lookup both give format 0, the workbook's default, without
  // adding anything.
  if (styleIndex <= 0 || FCellStyles.empty()) return 0;
  if (static_cast<size_t>(styleIndex) >= FCellStyles.size()) styleIndex = 0;
  auto it = FStyleFormats.find(static_cast<uint64_t>(styleIndex));
  if (it != FStyleFormats.end()) return it->second;
  // A style enters the workbook's format list when it is first used; FStyleFormats remembers the
  // result, so later cells of that style skip the content lookup.
  const int32_t result = FWorkbook->AddCellFormat(FCellStyles[static_cast<size_t>(styleIndex)]);
  FStyleFormats.emplace(static_cast<uint64_t>(styleIndex), result);
  return result;
}

void TsSpreadOpenDocReader::ReadDateMode(std::string_view nullDate) {
  // The mode number is cast to TsNullDate below, so 0, 1 and 2 have to stay in step with that
  // enum. A missing date counts as 1899-12-30.
  if (nullDate.empty() || nullDate == "1899-12-30") FDateMode = 0;
  else if (nullDate == "1900-01-01") FDateMode = 1;
  else if (nullDate == "1904-01-01") FDateMode = 2;
  else
    throw EReVuriradedozReader(FormatText(
        "Spreadsheet file corrupt: cannot handle null-date format %s", {std::string(nullDate)}));
  FWorkbook->NullDate = static_cast<TsNullDate>(FDateMode);
}

// An array formula's range; one reaching past the sheet is a formula of its cell.
void TsSpreadOpenDocReader::MarkArrayRange(TsWorksheet& sheet, TsFormula* record,
                                           const TPendingFormula& p) {
  // Zero rows or columns mark a plain formula. Leaving here also keeps the "- 1" below from
  // running under zero.
  if (!record || p.ArrayRows == 0 || p.ArrayCols == 0) return;
  // Compares the last row and column covered: 3 array rows starting at row 10 end at row 12.
  if (p.Row + p.ArrayRows - 1 <= kMaxArrayRow && p.Col + p.ArrayCols - 1 <= kMaxArrayCol)
    sheet.Formulas.MarkArray(record, static_cast<uint32_t>(p.ArrayRows),
                             static_cast<uint32_t>(p.ArrayCols));
  else
    FWorkbook->AddErrorMsgFmt(
        "The array formula of cell \"%s!%s\" exceeds the sheet: read as a formula of the cell.",
        {sheet.GetName(), GetCellString(p.Row, p.Col)});
}

void TsSpreadOpenDocReader::ApplyPendingFormulas() {
  if (FPendingFormulas.empty()) return;
  TsWorkbookFormulaContext context(*FWorkbook);
  const TsFormulaEngine& engine = FormulaEngine();
  // The lock spans the whole loop, and both ways out, the normal end and the outer catch, release
  // it.
  FWorkbook->LockFormulas();
  try {
    for (TPendingFormula& p : FPendingFormulas) {
      TsWorksheet* sheet = p.Sheet;
      TCell* cell = sheet->FindCell(p.Row, p.Col);
      if (!cell) continue;
      TsFormulaEnv env = SheetFormulaEnv(*sheet, &context);
      const auto* ns = FWorkbook->FormulaNamespace(p.Namespace);
      env.Dialect = ods::FormulaDialectOfNamespace(ns ? std::string_view(ns->Uri) : "");
      // The separator has to fit the dialect before parsing, as the same text splits into other
      // arguments under the wrong one.
      env.ListSeparator = env.Dialect == fdOpenDocument ? ';' : ',';
      try {
        std::shared_ptr<TsCompiledFormula> parsed = ParseFormula(p.Text, env);
        // Taken from the parsed formula now, because the next statement moves parsed into the
        // formula list.
        cell->Flags.Set(cf3dFormula, engine.Has3DLinks(*parsed));
        // Printed when first asked for (TsWorksheet::ReadFormula), not all at the load.
        TsFormula* record =
            sheet->Formulas.AddFormula(p.Row, p.Col, std::string(), std::move(parsed));
        record->Namespace = p.Namespace;
        cell->Flags.Include(cfHasFormula);
        MarkArrayRange(*sheet, record, p);
      } catch (const EReVuriradedozReader&) {
        // The reader's own exceptions end the load. Other exceptions concern the one formula: they
        // are logged and the loop goes on.
        throw;
      } catch (const std::exception& e) {
        FWorkbook->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s",
                                  {sheet->GetName(), GetCellString(p.Row, p.Col), e.what()});
        // Kept as written with the values read, an array formula over its range.
        MarkArrayRange(*sheet,
                       sheet->KeepFormula(cell, kfOpenDocument, std::move(p.Text), p.Namespace),
                       p);
      }
    }
  } catch (...) {
    FWorkbook->UnlockFormulas();
    throw;
  }
  FWorkbook->UnlockFormulas();
  FPendingFormulas.clear();
}

void TsSpreadOpenDocReader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  FIsVirtualMode = WorkbookIsVirtual();
  FRepeatCellsUsed = 0;
  FStream = &stream;
  stream.SetPosition(0);
  if (!IsZip(stream)) {
    // A flat document: every part is an element of the one document, read as it streams.
    if (stream.GetSize() == 0) throw EReVuriradedozReader("The file is empty.");
    // Set before ReadContent, which in a flat document meets the styles and settings as well.
    FFlat = true;
    ReadContent();
    ApplyPendingFormulas();
    ApplyPendingNames();
    ApplyStyleMaps();
    // The settings were put aside in FFlatSettings and are applied after the content, because they
    // find their sheets by name. The copy is released right after use.
    if (pugi::xml_node s = FFlatSettings.first_child()) ReadSettings(s);
    FFlatSettings.reset();
    SelectActiveSheet();
    return;
  }
  FUnzip = std::make_unique<TStreamUnzipper>(stream);
  ReadPictures();
  NoteDroppedParts();
  ReadMacros();
  {
    // The block ends the life of this tree before content.xml is read, so the two are not held in
    // memory together.
    pugi::xml_document doc;
    if (LoadPart(*FUnzip, "styles.xml", doc)) {
      pugi::xml_node root = doc.document_element();
      // Fonts and number formats come before the styles that refer to them by name, and page
      // layouts before the master pages that name them.
      ReadFontFaces(Child(root, "office:font-face-decls"));
      if (pugi::xml_node styles = Child(root, "office:styles")) {
        ReadNumFormats(styles);
        ReadStyles(styles);
      }
      ReadPageLayouts(Child(root, "office:automatic-styles"));
      ReadMasterPages(Child(root, "office:master-styles"));
    }
  }
  ReadContent();
  ApplyPendingFormulas();
  ApplyPendingNames();
  ApplyStyleMaps();
  {
    // Read after the content: ReadOdsSettings skips entries whose sheet does not exist yet, so an
    // earlier call would lose cursor, panes and zoom.
    pugi::xml_document doc;
    if (LoadPart(*FUnzip, "settings.xml", doc))
      if (pugi::xml_node s = Child(doc.document_element(), "office:settings")) ReadSettings(s);
  }
  ReadMeta();
  SelectActiveSheet();
}

// Needs ReadSettings to have run, which fills FActiveSheet. Without a name the first sheet is
// taken; a name that matches no sheet selects nothing here.
void TsSpreadOpenDocReader::SelectActiveSheet() {
  TsWorksheet* active = nullptr;
  if (!FActiveSheet.empty())
    active = FWorkbook->GetWorksheetByName(FActiveSheet);
  else if (FWorkbook->GetWorksheetCount() > 0)
    active = FWorkbook->GetWorksheetByIndex(0);
  if (active) FWorkbook->SelectSheet(active);
}

}  // namespace orla
