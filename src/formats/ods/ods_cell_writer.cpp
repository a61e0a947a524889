// One table:table-cell per cell: value type and value, the shown text, comment, hyperlink and
// merged span. Values are the shortest text that reads back to the same double.
#include <cmath>
#include <cstring>

#include "formats/ods/ods.h"
#include "formats/ods/ods_common.h"
#include "formats/ods/ods_util.h"
#include "formula/formula.h"
#include "io/codepage.h"
#include "model/addresses.h"
#include "model/helpers.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "numformat/nf_classify.h"
#include "numformat/nf_sections.h"

namespace orla {

using namespace ods;

namespace {

const TsNumFormatParams* NumFormatOf(const TsWorkbook* wb, const TCell* cell) {
  const TsCellFormat* fmt = wb->GetPointerToCellFormat(cell->FormatIndex);
  if (!fmt || !fmt->UsedFormattingFields.Contains(uffNumberFormat)) return nullptr;
  return wb->GetNumberFormat(fmt->NumberFormatIndex);
}

// Digits of the seconds' fraction the first section shows (0-3).
int FractionDigits(const TsNumFormatParams* p) {
  if (!p || p->Sections().empty()) return 0;
  const int32_t ms = p->Plan(0).RoundMs;
  return ms <= 1 ? 3 : ms <= 10 ? 2 : ms <= 100 ? 1 : 0;
}

// Escaped paragraph text: blanks that XML readers of the format would collapse (leading or
// repeated) become text:s, tabs text:tab, line ends start a new paragraph.
void AppendParagraphText(std::string& out, std::string_view text) {
  bool atStart = true, prevBlank = false;
  size_t i = 0;
  while (i < text.size()) {
    char ch = text[i];
    if (ch == ' ') {
      size_t j = i;
      while (j < text.size() && text[j] == ' ') ++j;
      size_t n = j - i;
      if (!atStart && !prevBlank) {
        out += ' ';
        --n;
      }
      if (n == 1) {
        out += "<text:s/>";
      } else if (n > 1) {
        out += "<text:s text:c=\"";
        AppendUInt(out, n);
        out += "\"/>";
      }
      i = j;
      prevBlank = true;
      atStart = false;
      continue;
    }
    if (ch == '\t') {
      out += "<text:tab/>";
      ++i;
    } else if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "</text:p><text:p>";
      ++i;
      atStart = true;
      prevBlank = false;
      continue;
    } else {
      size_t j = i;
      while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' &&
             text[j] != '\n')
        ++j;
      AppendXMLText(out, text.substr(i, j - i));
      i = j;
    }
    atStart = false;
    prevBlank = false;
  }
}

}  // namespace

std::string TsSpreadOpenDocWriter::CleanText(const std::string& text, const TCell* cell, bool log) {
  std::string s = IsValidUTF8(text) ? text : SanitizeUTF8(text);
  if (!ValidXMLText(s, false) && log && cell)
    FWorkbook->AddErrorMsgFmt("Invalid character(s) in cell %s.", {GetCellString(cell->Row, cell->Col)});
  return s;
}

void TsSpreadOpenDocWriter::AppendCellStyleAttr(int32_t formatIndex) {
  const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(formatIndex);
  if (formatIndex <= 0 || !fmt || fmt->UsedFormattingFields.Empty()) return;
  FOut += " table:style-name=\"ce";
  AppendUInt(FOut, static_cast<uint64_t>(formatIndex));
  FOut += '"';
}

void TsSpreadOpenDocWriter::AppendSpans(const TCell* cell) {
  if (!FWorksheet || !cell->Flags.Contains(cfMerged) || !FWorksheet->IsMergeBase(cell)) return;
  uint32_t r1, c1, r2, c2;
  if (!FWorksheet->FindMergedRange(cell, r1, c1, r2, c2)) return;
  FOut += " table:number-columns-spanned=\"";
  AppendUInt(FOut, uint64_t{c2} - c1 + 1);
  FOut += "\" table:number-rows-spanned=\"";
  AppendUInt(FOut, uint64_t{r2} - r1 + 1);
  FOut += '"';
}

void TsSpreadOpenDocWriter::AppendComment(const TCell* cell) {
  if (!FWorksheet || !CellHasComment(cell)) return;
  const TsComment* comment = FWorksheet->FindComment(cell);
  if (!comment) return;
  const std::string& text = comment->Text;
  std::string clean = IsValidUTF8(text) ? text : SanitizeUTF8(text);
  if (!ValidXMLText(clean, false))
    FWorkbook->AddErrorMsgFmt("Invalid character(s) in cell comment \"%s\".", {text});
  FOut += "<office:annotation office:display=\"false\">";
  if (!comment->Author.empty()) {
    FOut += "<dc:creator>";
    OdsAppendXMLText(FOut, comment->Author);
    FOut += "</dc:creator>";
  }
  if (comment->Date != 0) {
    FOut += "<dc:date>";
    FOut += FormatIsoTimeStamp(comment->Date, false);
    FOut += "</dc:date>";
  }
  FOut += "<text:p>";
  AppendParagraphText(FOut, clean);
  FOut += "</text:p></office:annotation>";
}

std::string TsSpreadOpenDocWriter::LinkTarget(const std::string& link) const {
  std::string target, bookmark;
  SplitHyperlink(link, target, bookmark);
  std::string out;
  if (!target.empty()) {
    // A relative file name is taken from the package's own folder, one level up.
    size_t colon = target.find(':');
    bool scheme = colon != std::string::npos && colon >= 2;
    for (size_t i = 0; scheme && i < colon; ++i) {
      char c = target[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
        scheme = false;
    }
    if (!scheme) out = "../";
    for (char c : target) out += c == '\\' ? '/' : c;
  }
  if (!bookmark.empty()) out += "#" + bookmark;
  return out;
}

void TsSpreadOpenDocWriter::AppendTextBody(const std::string& text, const TCell* cell) {
  FOut += "<text:p>";
  TsHyperlink* link = FWorksheet && cell && cell->Flags.Contains(cfHyperlink)
                          ? FWorksheet->FindHyperlink(cell)
                          : nullptr;
  if (link) {
    FOut += "<text:a xlink:href=\"";
    AppendXMLText(FOut, CleanText(LinkTarget(link->Target), nullptr, false));
    FOut += "\" xlink:type=\"simple\"";
    if (!link->Tooltip.empty()) {
      FOut += " office:title=\"";
      AppendXMLText(FOut, CleanText(link->Tooltip, nullptr, false));
      FOut += '"';
    }
    FOut += ">";
    // A link holds one paragraph: line ends inside it stay characters.
    AppendXMLText(FOut, text, true);
    FOut += "</text:a>";
  } else if (cell && !cell->RichTextParams().empty()) {
    AppendRichText(text, cell);
  } else {
    AppendParagraphText(FOut, text);
  }
  FOut += "</text:p>";
}

// Runs in another font than the cell's become spans of their text style.
void TsSpreadOpenDocWriter::AppendRichText(const std::string& text, const TCell* cell) {
  const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(cell->FormatIndex);
  const int32_t cellFont = fmt && fmt->UsedFormattingFields.Contains(uffFont) ? fmt->FontIndex : 0;
  const TsRichTextParams& runs = cell->RichTextParams();
  // Byte offset of each run's first character (positions count code points from 1).
  size_t byte = 0;
  int64_t cp = 1;
  auto advanceTo = [&](int64_t pos) {
    while (cp < pos && byte < text.size()) {
      ++byte;
      while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
      ++cp;
    }
    return byte;
  };
  size_t start = advanceTo(runs.front().FirstIndex);
  if (start > 0) AppendParagraphText(FOut, std::string_view(text).substr(0, start));
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t end = i + 1 < runs.size() ? advanceTo(runs[i + 1].FirstIndex) : text.size();
    if (end <= start) continue;
    const std::string_view part = std::string_view(text).substr(start, end - start);
    if (runs[i].FontIndex == cellFont) {
      AppendParagraphText(FOut, part);
    } else {
      FOut += "<text:span text:style-name=\"";
      FOut += RichTextStyleName(runs[i].FontIndex);
      FOut += "\">";
      AppendParagraphText(FOut, part);
      FOut += "</text:span>";
    }
    start = end;
  }
}

void TsSpreadOpenDocWriter::CellStart(const TCell* cell, const char* valueType) {
  FOut += "<table:table-cell";
  if (valueType) {
    FOut += " office:value-type=\"";
    FOut += valueType;
    FOut += '"';
  }
  const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(cell->FormatIndex);
  if (cell->FormatIndex > 0 && fmt && !fmt->UsedFormattingFields.Empty()) {
    AppendCellStyleAttr(cell->FormatIndex);
  } else if (FHasColFormats && FWorksheet) {
    // A cell without a style takes its column's default cell style when read: one of the
    // default format names the default style.
    const TCol* col = FWorksheet->FindCol(cell->Col);
    if (col && col->FormatIndex > 0) FOut += " table:style-name=\"Default\"";
  }
  AppendSpans(cell);
}

void TsSpreadOpenDocWriter::WriteBlank(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  if (FWorksheet && cell->Flags.Contains(cfHyperlink))
    FWorkbook->AddErrorMsgFmt("Cell %s: OpenDocument supports hyperlinks for text cells only.",
                              {GetCellString(row, col)});
  CellStart(cell, nullptr);
  if (FWorksheet && CellHasComment(cell)) {
    FOut += ">";
    AppendComment(cell);
    FOut += "</table:table-cell>";
  } else {
    FOut += " />";
  }
}

void TsSpreadOpenDocWriter::WriteBool(TStream&, uint32_t row, uint32_t col, bool value, TCell* cell) {
  if (FWorksheet && cell->Flags.Contains(cfHyperlink))
    FWorkbook->AddErrorMsgFmt("Cell %s: OpenDocument supports hyperlinks for text cells only.",
                              {GetCellString(row, col)});
  CellStart(cell, "boolean");
  FOut += value ? " office:boolean-value=\"true\">" : " office:boolean-value=\"false\">";
  AppendComment(cell);
  FOut += value ? "<text:p>TRUE</text:p>" : "<text:p>FALSE</text:p>";
  FOut += "</table:table-cell>";
}

void TsSpreadOpenDocWriter::WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value,
                                        TCell* cell) {
  if (std::isnan(value)) {
    FWorkbook->AddErrorMsgFmt("Non-finite number in cell %s written as #NUM!.", {GetCellString(row, col)});
    WriteError(stream, row, col, errOverflow, cell);
    return;
  }
  if (FWorksheet && cell->Flags.Contains(cfHyperlink))
    FWorkbook->AddErrorMsgFmt("Cell %s: OpenDocument supports hyperlinks for text cells only.",
                              {GetCellString(row, col)});
  const char* type = "float";
  if (const TsNumFormatParams* p = NumFormatOf(FWorkbook, cell)) {
    const auto& secs = p->Sections();
    size_t s = 0;
    if (value < 0 && secs.size() >= 2) s = 1;
    else if (value == 0 && secs.size() >= 3) s = 2;
    if (s < secs.size()) {
      if (secs[s].Kind.Contains(skPercent)) type = "percentage";
      else if (secs[s].Kind.Contains(skCurrency)) type = "currency";
    }
  }
  CellStart(cell, type);
  FOut += " office:value=\"";
  if (std::isinf(value))
    FOut += value > 0 ? "1.#INF" : "-1.#INF";
  else
    AppendDouble(FOut, value);
  FOut += "\">";
  AppendComment(cell);
  FOut += "<text:p>";
  if (FWorksheet)
    AppendXMLText(FOut, CleanText(FWorksheet->ReadAsText(cell), nullptr, false));
  else
    AppendDouble(FOut, value);
  FOut += "</text:p></table:table-cell>";
}

void TsSpreadOpenDocWriter::WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value,
                                          TCell* cell) {
  const TsNumFormatParams* p = NumFormatOf(FWorkbook, cell);
  std::string v;
  const char* type;
  if (IsTimeIntervalFormatParams(p)) {
    type = "time";
    if (!FormatDuration(value, 3, v)) type = nullptr;
  } else if (IsTimeFormatParams(p)) {
    // Total hours, as a duration: the date is kept.
    type = "time";
    if (!FormatDuration(value, FractionDigits(p), v)) type = nullptr;
  } else {
    type = "date";
    if (!FormatISODateTime(value, FractionDigits(p), v)) type = nullptr;
  }
  if (!type) {
    // A serial outside the calendar goes as its number.
    WriteNumber(stream, row, col, value, cell);
    return;
  }
  if (FWorksheet && cell->Flags.Contains(cfHyperlink))
    FWorkbook->AddErrorMsgFmt("Cell %s: OpenDocument supports hyperlinks for text cells only.",
                              {GetCellString(row, col)});
  CellStart(cell, type);
  FOut += std::strcmp(type, "time") == 0 ? " office:time-value=\"" : " office:date-value=\"";
  FOut += v;
  FOut += "\">";
  AppendComment(cell);
  FOut += "<text:p>";
  if (FWorksheet) AppendXMLText(FOut, CleanText(FWorksheet->ReadAsText(cell), nullptr, false));
  FOut += "</text:p></table:table-cell>";
}

void TsSpreadOpenDocWriter::WriteError(TStream&, uint32_t row, uint32_t col, TsErrorValue value,
                                       TCell* cell) {
  if (FWorksheet && cell->Flags.Contains(cfHyperlink))
    FWorkbook->AddErrorMsgFmt("Cell %s: OpenDocument supports hyperlinks for text cells only.",
                              {GetCellString(row, col)});
  const std::string e = GetErrorValueStr(value);
  // An error literal as formula: both major readers show it, and it reads back as the error.
  FOut += "<table:table-cell table:formula=\"of:=";
  AppendXMLText(FOut, e);
  FOut += "\" office:value-type=\"string\"";
  AppendCellStyleAttr(cell->FormatIndex);
  AppendSpans(cell);
  FOut += " office:string-value=\"\" calcext:value-type=\"error\">";
  AppendComment(cell);
  FOut += "<text:p>";
  AppendXMLText(FOut, e);
  FOut += "</text:p></table:table-cell>";
}

void TsSpreadOpenDocWriter::WriteLabel(TStream&, uint32_t, uint32_t, const std::string& value,
                                       TCell* cell) {
  CellStart(cell, "string");
  FOut += ">";
  AppendComment(cell);
  AppendTextBody(CleanText(value, cell, true), cell);
  FOut += "</table:table-cell>";
}

void TsSpreadOpenDocWriter::WriteFormula(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  std::string f;
  const TsFormula* record = FWorksheet->Formulas.FindFormula(cell);
  if (FWorkbook->Options.Contains(boIgnoreFormulas)) {
    f = FWorksheet->ReadFormula(cell);
    if (f.rfind("of:=", 0) != 0 && f.rfind("=", 0) != 0) f = "of:=" + f;
    else if (f.rfind("=", 0) == 0) f = "of:" + f;
  } else {
    // The namespace the formula was read with, in its notation; else OpenFormula's.
    const auto* ns = record ? FWorkbook->FormulaNamespace(record->Namespace) : nullptr;
    const bool own = ns && record->Namespace <= FFormulaPrefixes.size();
    f = FWorksheet->ReadFormulaAsString(cell, own ? FormulaDialectOfNamespace(ns->Uri)
                                                  : fdOpenDocument);
    if (f.empty() || f[0] != '=') f = "=" + f;
    f = (own ? FFormulaPrefixes[record->Namespace - 1u] + ":" : std::string("of:")) + f;
  }
  if (cell->Flags.Contains(cfHyperlink))
    FWorkbook->AddErrorMsgFmt("Cell %s: OpenDocument supports hyperlinks for text cells only.",
                              {GetCellString(row, col)});
  FOut += "<table:table-cell table:formula=\"";
  AppendXMLText(FOut, CleanText(f, nullptr, false));
  FOut += '"';
  if (record && record->IsArray())
    FOut += FormatText(
        " table:number-matrix-columns-spanned=\"%u\" table:number-matrix-rows-spanned=\"%u\"",
        {static_cast<uint32_t>(record->ArrayCols), record->ArrayRows});
  std::string body;
  switch (cell->ContentType) {
    case ctNumber:
      if (std::isfinite(cell->NumberValue)) {
        FOut += " office:value-type=\"float\" office:value=\"";
        AppendDouble(FOut, cell->NumberValue);
        FOut += "\" calcext:value-type=\"float\"";
        body = "<text:p>";
        AppendXMLText(body, CleanText(FWorksheet->ReadAsText(cell), nullptr, false));
        body += "</text:p>";
      }
      break;
    case ctDateTime: {
      std::string v;
      const double d = cell->DateTimeValue;
      if (std::floor(d) != 0 && FormatISODateTime(d, 0, v)) {
        FOut += " office:value-type=\"date\" office:date-value=\"" + v + "\" calcext:value-type=\"date\"";
      } else if (FormatDuration(d, 0, v)) {
        FOut += " office:value-type=\"time\" office:time-value=\"" + v + "\" calcext:value-type=\"time\"";
      }
      body = "<text:p>";
      AppendXMLText(body, CleanText(FWorksheet->ReadAsText(cell), nullptr, false));
      body += "</text:p>";
      break;
    }
    case ctText: {
      const std::string t = CleanText(cell->TextValue(), nullptr, false);
      FOut += " office:value-type=\"string\" office:string-value=\"";
      AppendXMLText(FOut, t, true);
      FOut += "\" calcext:value-type=\"string\"";
      body = "<text:p>";
      AppendParagraphText(body, t);
      body += "</text:p>";
      break;
    }
    case ctBoolean:
      FOut += cell->BoolValue ? " office:value-type=\"boolean\" office:boolean-value=\"true\" calcext:value-type=\"boolean\""
                              : " office:value-type=\"boolean\" office:boolean-value=\"false\" calcext:value-type=\"boolean\"";
      body = cell->BoolValue ? "<text:p>TRUE</text:p>" : "<text:p>FALSE</text:p>";
      break;
    case ctError: {
      FOut += " office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"";
      body = "<text:p>";
      AppendXMLText(body, GetErrorValueStr(cell->ErrorValue));
      body += "</text:p>";
      break;
    }
    default: break;
  }
  AppendCellStyleAttr(cell->FormatIndex);
  AppendSpans(cell);
  FOut += ">";
  AppendComment(cell);
  FOut += body;
  FOut += "</table:table-cell>";
}

}  // namespace orla
