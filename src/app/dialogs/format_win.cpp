#include "orla/app/dialogs/format_win.h"

#include <ctime>

#include "orla/document/format_commands.h"
#include "orla/gui/dialog.h"
#include "orla/app/widgets/button_row.h"
#include "orla/gui/group.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"
#include "orla/platform/graphics.h"
#include "orla/platform/panel.h"

namespace orla {

std::string CurrencySymbol = "$";

const char* const TFormatWin::CategoryNames[9] = {"Fixed",       "Percentage", "Currency", "Date", "Time",
                                                  "Exponential", "Fractional", "Custom",   "Text"};
const TsNumberFormat TFormatWin::CategoryFormats[9] = {nfFixed, nfPercentage, nfCurrency, nfLongDate, nfLongTime,
                                                       nfExp,   nfFraction,   nfCustom,   nfText};

namespace {

std::vector<std::string> CodesOf(TsNumberFormat kind) {
  switch (kind) {
    case nfFixed:
      return {"", "0", "0.00", "#,##0", "#,##0.00", "#,###.00", "#,##0_);(#,##0)", "#,##0.00_);(#,##0.00)"};
    case nfPercentage: return {"0%", "0.00%"};
    case nfCurrency:
      return {"#,##0 [$-407];-#,##0 [$-407]",
              "#,##0.00 [$-407];-#,##0.00 [$-407]",
              "#,##0 [$-407];[RED]-#,##0 [$-407]",
              "#,##0.00 [$-407];[RED]-#,##0.00 [$-407]",
              "#,##0.-- [$-407];[RED]-#,##0.-- [$-407]",
              "#,##0.00 [$];-#,##0.00 [$]",
              "#,##0.00 [$];[RED]-#,##0.00 [$]"};
    case nfLongDate:
      return {"DD/MM/YY",    "DD.MM.YY",      "MM/DD/YY",     "DD/MM/YYYY",      "DD.MM.YYYY",
              "MM/DD/YYYY",  "YY-MM-DD",      "YYYY-MM-DD",   "D MMM YY",        "DD MMM YYYY",
              "D MMMM YYYY", "NN D MMM YY",   "NNNND MMMM YYYY", "YYYY-MM-DD HH:MM:SS"};
    case nfLongTime: return {"HH:MM", "HH:MM:SS", "HH:MM AM/PM", "HH:MM:SS AM/PM"};
    case nfExp: return {"0.00E+000", "0.00E+00", "0.0000E+00", "##0.00E+00"};
    // "\?" keeps "??/" from reading as a trigraph.
    case nfFraction:
      return {"# ?/?", "# ?\?/?\?", "# ?\?\?/?\?\?", "# ?/2", "# ?/4", "# ?/10", "# ?\?/100", "# ?\?\?/1000"};
    case nfText: return {"@"};
    default: return {" "};
  }
}

int32_t CategoryOf(TsNumberFormat kind) {
  switch (kind) {
    case nfGeneral: case nfFixed: case nfFixedTh: return 0;
    case nfPercentage: return 1;
    case nfCurrency: case nfCurrencyRed: return 2;
    case nfShortDateTime: case nfShortDate: case nfLongDate: case nfDayMonth: case nfMonthYear: return 3;
    case nfShortTime: case nfLongTime: case nfShortTimeAM: case nfLongTimeAM: case nfTimeInterval: return 4;
    case nfExp: return 5;
    case nfFraction: return 6;
    case nfText: return 8;
    default: return 7;
  }
}

// Serial date of the present local time (days since 1899-12-30).
double NowSerial() { return static_cast<double>(tk::CurrentClock().NowMs()) / 86400000.0; }

std::string CellName(uint32_t row, uint32_t col) { return GetColString(col) + std::to_string(uint64_t{row} + 1); }

TMUIStringGrid* OneColumnList(TMUIGroup* parent) {
  auto* g = new TMUIStringGrid;
  g->SetNumColumns(1);
  g->SetShowLines(false);
  g->SetShowTitle(false);
  g->SetParent(parent);
  return g;
}

}  // namespace

TFormatWin::TFormatWin() {
  static bool localeRead = false;
  if (!localeRead) {
    localeRead = true;
    const std::string sym = tk::LocaleCurrencySymbol();
    if (!sym.empty()) CurrencySymbol = sym;
  }
  auto* lists = new TMUIGroup;
  lists->SetHoriz(true);
  lists->SetParent(this);
  CategoryList = OneColumnList(lists);
  CategoryList->OnClick = [this](TObject* s) { CategoryClick(s); };
  CategoryList->OnDoubleClick = [this](TObject* s) { CategoryClick(s); };
  CategoryList->SetQuiet(true);
  CategoryList->SetNumRows(9);
  for (int32_t i = 0; i < 9; ++i) CategoryList->SetCell(0, i, CategoryNames[i]);
  CategoryList->SetQuiet(false);
  CodeList = OneColumnList(lists);
  CodeList->OnClick = [this](TObject* s) { CodeClick(s); };
  CodeList->OnDoubleClick = [this](TObject* s) { CodeClick(s); };

  auto* preview = new TMUIGroup;
  preview->SetHoriz(true);
  preview->SetParent(this);
  (new TMUIRectangle)->SetParent(preview);
  PreviewBuffer = std::make_unique<TDrawBuffer>(200, 20, 8, nullptr);
  PreviewBuffer->Clear(2);
  Preview = new TMUIBitmap;
  Preview->SetFixWidth(200);
  Preview->SetFixHeight(20);
  Preview->SetBitmapWidth(200);
  Preview->SetBitmapHeight(20);
  Preview->SetBitmap(PreviewBuffer->BitMap);
  Preview->SetParent(preview);
  (new TMUIRectangle)->SetParent(preview);

  auto* edit = new TMUIGroup;
  edit->SetHoriz(true);
  edit->SetParent(this);
  FormatEdit = new TMUIString;
  FormatEdit->OnAcknowledge = [this](TObject* s) { UpdatePreview(s); };
  FormatEdit->SetParent(edit);

  AddOkCancelRow(
      this, "OK", [this](TObject* s) { OKClick(s); }, [this](TObject* s) { CancelClick(s); });
}

TFormatWin::~TFormatWin() {
  // The gadgets go first: the bitmap gadget must not outlive the buffer it shows.
  FreeChilds();
}

bool TFormatWin::ShowFormat() {
  if (!Grid || !Document || !Document->Sheet()) return false;
  TsWorksheet* sheet = Document->Sheet();
  CellCol = Grid->CurrentCol;
  CellRow = Grid->CurrentRow;
  const int32_t fc = Grid->FixedCols, fr = Grid->FixedRows;
  int64_t c1 = CellCol - fc, c2 = c1, r1 = CellRow - fr, r2 = r1;
  for (int32_t i = 0; i < Grid->SelectionCount(); ++i) {
    const TPoint p = Grid->GetSelection(i);
    c1 = std::min<int64_t>(c1, p.X - fc);
    c2 = std::max<int64_t>(c2, p.X - fc);
    r1 = std::min<int64_t>(r1, p.Y - fr);
    r2 = std::max<int64_t>(r2, p.Y - fr);
  }
  c1 = std::max<int64_t>(c1, 0);
  r1 = std::max<int64_t>(r1, 0);
  c2 = std::max(c2, c1);
  r2 = std::max(r2, r1);
  Range = {TsCellRange{uint32_t(r1), uint32_t(c1), uint32_t(r2), uint32_t(c2)}};
  const TsCellRange& r = Range[0];
  if (r.Row1 == r.Row2 && r.Col1 == r.Col2)
    SetTitle("Format for " + CellName(r.Row1, r.Col1));
  else
    SetTitle("Format for " + CellName(r.Row1, r.Col1) + ":" + CellName(r.Row2, r.Col2));
  const uint32_t row = uint32_t(std::max(CellRow - 1, 0)), col = uint32_t(std::max(CellCol - 1, 0));
  const TCell* shown = sheet->FindCell(row, col);
  CellValue = CellDay = sheet->ReadAsNumber(shown);
  // In a workbook of another date base a number is a serial there and a date cell holds its
  // day, as the sheet's text shows them.
  const TsWorkbook& book = *Document->Workbook();
  if (const double offset = NullDateOffset(book.NullDate); offset != 0.0 && shown) {
    if (shown->ContentType == ctDateTime)
      CellValue = book.DateCellSerial(*shown);
    else
      CellDay = CellValue + offset;
  }
  CellText = sheet->ReadAsText(shown);
  // The lists answer and keep their rows only once they exist: the window opens first.
  Show();
  try {
    // The cell's own format; an empty position's is the one a cell there would get. Looking
    // adds no cell.
    const TCell* cell = sheet->FindCell(row, col);
    const TsCellFormat fmt =
        Document->Workbook()->GetCellFormat(cell ? cell->FormatIndex : sheet->GetPositionFormatIndex(row, col));
    // The workbook keeps a cell's number format as an entry of its format list.
    const TsNumFormatParams* params =
        fmt.NumberFormatIndex >= 0 ? Document->Workbook()->GetNumberFormat(fmt.NumberFormatIndex) : nullptr;
    CategoryList->SetRow(CategoryOf(params ? params->GetNumFormat() : nfGeneral));
    CategoryClick(nullptr);
    FormatEdit->SetContents(params ? params->GetNumFormatStr() : std::string());
  } catch (const std::exception&) {
    // The window opens all the same, with what was read.
  }
  UpdatePreview(nullptr);
  return true;
}

void TFormatWin::CategoryClick(TObject*) {
  const int32_t r = CategoryList->GetRow();
  if (r < 0 || r >= 9) return;
  NumFormat = CategoryFormats[r];
  Codes = CodesOf(NumFormat);
  CodeList->SetNumRows(static_cast<int32_t>(Codes.size()));
  CodeList->SetQuiet(true);
  if (NumFormat == nfText || NumFormat == nfCustom) {
    CodeList->SetCell(0, 0, Codes[0]);
  } else {
    for (size_t i = 0; i < Codes.size(); ++i) {
      std::string code;
      for (char ch : Codes[i]) {
        code += ch;
        if (ch == '$') code += CurrencySymbol;
      }
      Codes[i] = code;
      std::string sample;
      FormatSample(sample, code, true);
      CodeList->SetCell(0, static_cast<int32_t>(i), sample);
    }
  }
  CodeList->SetQuiet(false);
  CodeList->SetRow(0);
  CodeClick(nullptr);
}

void TFormatWin::CodeClick(TObject*) {
  const int32_t i = CodeList->GetRow();
  if (i < 0 || i >= static_cast<int32_t>(Codes.size())) return;
  FormatEdit->SetContents(Codes[static_cast<size_t>(i)]);
  UpdatePreview(nullptr);
}

void TFormatWin::FormatSample(std::string& AText, const std::string& AFormat, bool ASample) {
  AText.clear();
  const TFormatSettings settings =
      Document && Document->Sheet() ? Document->Sheet()->GetFormatSettings() : DefaultFormatSettings();
  TsNumFormatParser parser(AFormat, settings);
  if (parser.Status() != nfsOK) throw EReVuriradedoz("Invalid number format: " + AFormat);
  const bool dateTime = parser.IsDateTimeFormat();
  TsNumFormatParams params(parser.TakeSections());
  if (ASample) {
    AText = FormatValueWithParams(dateTime ? NowSerial() : -123.456, &params, settings);
    if (AFormat.find("RED") != std::string::npos) AText = "\x1b" "b" + AText;
  } else if (!std::isnan(CellValue)) {
    const bool days = dateTime && !IsTimeIntervalFormatParams(&params);
    AText = FormatValueWithParams(days ? CellDay : CellValue, &params, settings);
  } else {
    AText = CellText;
  }
}

void TFormatWin::UpdatePreview(TObject*) {
  const std::string format = FormatEdit->Contents();
  std::string text;
  FormatSample(text, format, false);
  PreviewBuffer->Clear(2);
  tk::ColorMap* cm = tk::ScreenColorMap();
  int32_t pen = -1;
  if (format.find("RED") != std::string::npos) pen = tk::ObtainBestPenA(cm, 0xFF000000u, 0, 0, nullptr);
  PreviewBuffer->SetAPen(pen >= 0 ? uint32_t(pen) : 1);
  tk::SetDrMd(PreviewBuffer->RastPort, 0);
  PreviewBuffer->TextOut(5, 12, text);
  if (pen >= 0) tk::ReleasePen(cm, uint32_t(pen));
  if (Preview->HasObj()) tk::MUI_Redraw(Preview->MUIObj, tk::MADF_DRAWOBJECT);
}

void TFormatWin::OKClick(TObject*) {
  if (!Grid || !Document || !Document->Sheet() || Range.empty()) return;
  const std::string format = FormatEdit->Contents();
  std::string probe;
  FormatSample(probe, format, true);  // a rejected string stops here, nothing written
  Written.clear();
  const TsCellRange r = Range[0];
  TsSelection sel;
  sel.Sheet = Document->Sheet();
  sel.Row = r.Row1;
  sel.Col = r.Col1;
  sel.Ranges = {r};
  SetNumberFormat(*Document, sel, NumFormat, format);
  for (uint32_t c = r.Col1; c <= r.Col2; ++c)
    for (uint32_t row = r.Row1; row <= r.Row2; ++row) Written.emplace_back(row, c);
  Grid->RedrawAll();
  Close();
}

void TFormatWin::CancelClick(TObject*) { Close(); }

}  // namespace orla
