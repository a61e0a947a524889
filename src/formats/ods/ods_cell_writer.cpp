// One table:table-cell per cell: value type and value, the shown text, comment, hyperlink and
// merged span. Values are the shortest text that reads back to the same double.
#include <cmath>
#include <cstring>

#include "orla/formats/common/shared_tables.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/formula/formula.h"
#include "orla/formula/what_if.h"
#include "orla/formula/workbook_context.h"
#include "orla/io/codepage.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

using namespace ods;

namespace {

// Returns null when the cell's format index is unknown or its format sets no number format.
// FractionDigits takes null as no fraction digits and WriteNumber as a plain float, so neither
// needs a check of its own.
const TsNumFormatParams* NumFormatOf(const TsWorkbook* wb, const TCell* cell) {
  const TsCellFormat* fmt = wb->GetPointerToCellFormat(cell->FormatIndex);
  if (!fmt || !fmt->UsedFormattingFields.Contains(uffNumberFormat)) return nullptr;
  return wb->GetNumberFormat(fmt->NumberFormatIndex);
}

// Digits of the seconds' fraction the first section shows (0-3).
int FractionDigits(const TsNumFormatParams* p) {
  if (!p || p->Sections().empty()) return 0;
  // RoundMs is the step the first section rounds to, so a smaller step needs more digits: 1 gives
  // 3, 10 gives 2, 100 gives 1, and a larger step gives 0.
  const int32_t ms = p->Plan(0).RoundMs;
  return ms <= 1 ? 3 : ms <= 10 ? 2 : ms <= 100 ? 1 : 0;
}

// A date cell's day written as a number counts from the document's null date (the reader
// adds it back); a number is a serial of that base already.
double FloatOfCell(const TsWorkbook& book, const TCell* cell, double value) {
  const double offset = NullDateOffset(book.NullDate);
  // Values below 1 carry no day, only a time, so there is nothing to shift. The negated comparison
  // also lets NaN through unchanged.
  if (offset == 0 || !(value >= 1.0) || !CellHoldsDate(book, cell) ||
      cell->ContentType != ctDateTime)
    return value;
  return value - offset;
}

// Escaped paragraph text: blanks that XML readers of the format would collapse (leading or
// repeated) become text:s, tabs text:tab, a line feed starts a new paragraph. A carriage
// return is the text's own character: a reference keeps it (XML readers turn a literal one
// into a line feed).
void AppendParagraphText(std::string& out, std::string_view text) {
  // The blank handling starts afresh with each call. The text may hold line feeds, which close and
  // reopen text:p, so the caller must have opened a paragraph and must close the last one.
  bool atStart = true, prevBlank = false;
  size_t i = 0;
  while (i < text.size()) {
    char ch = text[i];
    if (ch == ' ') {
      size_t j = i;
      while (j < text.size() && text[j] == ' ') ++j;
      size_t n = j - i;
      // The first blank of a run stays literal unless it opens the paragraph, and text:s counts
      // the rest. Three blanks between words become one literal blank and a text:s with count 2;
      // three leading blanks become a text:s with count 3.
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
    } else if (ch == '\r') {
      out += "&#13;";
      ++i;
    } else if (ch == '\n') {
      // This closes only the paragraph. Any text:a or text:span still open here would end up
      // wrongly nested, which is why AppendTextPieces cuts its pieces at line feeds before
      // calling.
      out += "</text:p><text:p>";
      ++i;
      atStart = true;
      prevBlank = false;
      continue;
    } else {
      size_t j = i;
      // Ordinary characters are taken as one stretch up to the next blank, tab or line end and
      // escaped together.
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

// Repairs the UTF-8 first, then checks for characters XML does not allow. ValidXMLText stands
// first in the condition so that it also runs for callers that want no log entry; the message
// itself needs both log and a cell to name.
std::string TsSpreadOpenDocWriter::CleanText(const std::string& text, const TCell* cell, bool log) {
  std::string s = IsValidUTF8(text) ? text : SanitizeUTF8(text);
  if (!ValidXMLText(s, false) && log && cell)
    FWorkbook->AddErrorMsgFmt("Invalid character(s) in cell %s.", {GetCellString(cell->Row, cell->Col)});
  return s;
}

// FCellMapStyle, when set, wins over the cell's own format. Otherwise the style name is "ce" and
// the format index, so index 5 gives "ce5", which must match the name the style is declared under.
// An index of 0 or less, or a format without used fields, writes no attribute.
void TsSpreadOpenDocWriter::AppendCellStyleAttr(int32_t formatIndex) {
  if (FCellMapStyle) {
    FOut += " table:style-name=\"" + *FCellMapStyle + '"';
    return;
  }
  const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(formatIndex);
  if (formatIndex <= 0 || !fmt || fmt->UsedFormattingFields.Empty()) return;
  FOut += " table:style-name=\"ce";
  AppendUInt(FOut, static_cast<uint64_t>(formatIndex));
  FOut += '"';
}

// Only the base cell of a merged range carries the spans. For B2:D3 it writes 3 columns and 2
// rows, as both corners are included. The sum is widened to 64 bits so that adding 1 cannot wrap.
// The start tag must still be open.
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

// Writes the annotation as a child element, so callers close the start tag first, and they call
// this before the cell's text because the format puts the annotation ahead of the paragraphs. A
// cell without a comment adds nothing, so callers need no test.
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
  // A date of 0 stands for no date, and the element is left out.
  if (comment->Date != 0) {
    FOut += "<dc:date>";
    FOut += FormatIsoTimeStamp(comment->Date, false);
    FOut += "</dc:date>";
  }
  FOut += "<text:p>";
  AppendParagraphText(FOut, clean);
  FOut += "</text:p></office:annotation>";
}

// Turns a stored link into the href text, not yet escaped; AppendLinkStart does that. A link with
// only a bookmark becomes "#" and the bookmark, without a folder prefix.
std::string TsSpreadOpenDocWriter::LinkTarget(const std::string& link) const {
  std::string target, bookmark;
  SplitHyperlink(link, target, bookmark);
  std::string out;
  if (!target.empty()) {
    // A relative file name is taken from the package's own folder, one level up.
    size_t colon = target.find(':');
    // What precedes the colon counts as a scheme only if it has at least two characters, starts
    // with a letter and goes on with letters, digits, plus, minus or dot.
    bool scheme = colon != std::string::npos && colon >= 2;
    for (size_t i = 0; scheme && i < colon; ++i) {
      char c = target[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
        scheme = false;
    }
    // The target "docs\a.ods" has no scheme and becomes "../docs/a.ods", while one starting with
    // "https:" gets no prefix. Backslashes are turned into slashes in both cases.
    if (!scheme) out = "../";
    for (char c : target) out += c == '\\' ? '/' : c;
  }
  if (!bookmark.empty()) out += "#" + bookmark;
  return out;
}

// Leaves the text:a element open: the caller writes the link's text and the end tag.
void TsSpreadOpenDocWriter::AppendLinkStart(std::string& out, const std::string& target,
                                            const std::string& tooltip) {
  out += "<text:a xlink:href=\"";
  AppendXMLText(out, CleanText(LinkTarget(target), nullptr, false));
  out += "\" xlink:type=\"simple\"";
  if (!tooltip.empty()) {
    out += " office:title=\"";
    AppendXMLText(out, CleanText(tooltip, nullptr, false));
    out += '"';
  }
  out += ">";
}

// Writes to the given string rather than to FOut because WriteFormula needs the text before its
// start tag is complete. The link covers the whole text, and the text stays in one paragraph
// whatever it contains.
void TsSpreadOpenDocWriter::AppendShownText(std::string& out, const std::string& shown,
                                            const TCell* cell) {
  out += "<text:p>";
  const TsHyperlink* link = FWorksheet && cell && cell->Flags.Contains(cfHyperlink)
                                ? FWorksheet->FindHyperlink(cell)
                                : nullptr;
  if (link) AppendLinkStart(out, link->Target, link->Tooltip);
  AppendXMLText(out, CleanText(shown, nullptr, false));
  if (link) out += "</text:a>";
  out += "</text:p>";
}

// Expects text that CleanText has already been through, as WriteLabel passes it. A link over the
// whole cell without rich text runs is written directly, links on parts of the text or runs go
// through AppendTextPieces, and the rest is plain paragraph text.
void TsSpreadOpenDocWriter::AppendTextBody(const std::string& text, const TCell* cell) {
  FOut += "<text:p>";
  TsHyperlink* link = FWorksheet && cell && cell->Flags.Contains(cfHyperlink)
                          ? FWorksheet->FindHyperlink(cell)
                          : nullptr;
  const bool runs = cell && !cell->RichTextParams().empty();
  if (link && link->Spans.empty() && !runs) {
    AppendLinkStart(FOut, link->Target, link->Tooltip);
    // A link holds one paragraph: line ends inside it stay characters.
    AppendXMLText(FOut, text, true);
    FOut += "</text:a>";
  } else if (link || runs) {
    AppendTextPieces(text, cell, link);
  } else {
    AppendParagraphText(FOut, text);
  }
  FOut += "</text:p>";
}

// Cuts the text wherever a link, a font run or a paragraph begins or ends, and writes each piece
// inside the elements it needs. Links and runs count in characters, so both are first turned into
// byte offsets; one pass then walks the text. A text:span always lies within a text:a, never
// around it.
void TsSpreadOpenDocWriter::AppendTextPieces(const std::string& text, const TCell* cell,
                                             const TsHyperlink* link) {
  // Byte offsets of character positions, walked forward once.
  size_t byte = 0;
  uint64_t cp = 0;
  // Moves only forward, so positions must be asked for in ascending order. UTF-8 continuation
  // bytes are skipped: in "aéb" position 2 is byte 3, as "é" takes two bytes. A position past the
  // end gives the text's size.
  auto byteOf = [&](uint64_t pos) {
    while (cp < pos && byte < text.size()) {
      ++byte;
      while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
      ++cp;
    }
    return byte;
  };
  // The links as byte ranges in text order; spans that overlap the one before or lie past
  // the text (a cell edited behind the model's back) are left out.
  struct TPiece {
    size_t Begin, End;
    // Target and Tooltip are views of the hyperlink's own strings, so the hyperlink must stay
    // unchanged until the pieces are written.
    std::string_view Target;
    std::string_view Tooltip;
  };
  std::vector<TPiece> links;
  if (link && link->Spans.empty()) {
    links.push_back({0, text.size(), link->Target, link->Tooltip});
  } else if (link) {
    uint64_t next = 0;
    for (const TsHyperlinkSpan& sp : link->Spans) {
      if (sp.Length == 0 || sp.Start < next || sp.Target.empty()) continue;
      const size_t b = byteOf(sp.Start), e = byteOf(uint64_t{sp.Start} + sp.Length);
      // When the text ends before the span starts, the ones after it have no text either, so the
      // loop stops. A span that starts inside the text but reaches past it is cut at the end.
      if (cp < sp.Start || b >= text.size()) break;
      links.push_back({b, e, sp.Target, sp.Tooltip});
      next = uint64_t{sp.Start} + sp.Length;
    }
  }
  // Runs: their first bytes and fonts (positions count characters from 1).
  const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(cell ? cell->FormatIndex : 0);
  // Font 0 stands in when the cell's format sets no font. Runs in the cell's own font get no
  // text:span.
  const int32_t cellFont = fmt && fmt->UsedFormattingFields.Contains(uffFont) ? fmt->FontIndex : 0;
  std::vector<std::pair<size_t, int32_t>> runs;
  if (cell) {
    // The runs start again from the beginning of the text, and byteOf cannot go back, so its state
    // is reset.
    byte = 0;
    cp = 0;
    for (const TsRichTextParam& r : cell->RichTextParams())
      runs.emplace_back(byteOf(r.FirstIndex > 0 ? static_cast<uint64_t>(r.FirstIndex) - 1 : 0), r.FontIndex);
  }

  // li is the first link that ends after pos, ri the last run that starts at or before it. Both
  // only move forward together with pos.
  size_t li = 0, ri = 0, pos = 0;
  int64_t openLink = -1;
  int32_t openFont = -1;  // the font of the open text:span, -1 none
  auto closeSpan = [&] {
    if (openFont >= 0) FOut += "</text:span>";
    openFont = -1;
  };
  auto closeLink = [&] {
    // The span is the inner element and has to be closed before the link.
    closeSpan();
    if (openLink >= 0) FOut += "</text:a>";
    openLink = -1;
  };
  while (pos < text.size()) {
    if (text[pos] == '\n') {
      // A paragraph ends: links and spans go on in the next one.
      closeLink();
      FOut += "</text:p><text:p>";
      ++pos;
      continue;
    }
    while (li < links.size() && links[li].End <= pos) ++li;
    const bool inLink = li < links.size() && links[li].Begin <= pos;
    while (ri + 1 < runs.size() && runs[ri + 1].first <= pos) ++ri;
    // Text before the first run is in no run and takes the cell's font.
    const bool inRun = ri < runs.size() && runs[ri].first <= pos;
    const int32_t font = inRun ? runs[ri].second : cellFont;
    // The piece ends at the nearest line feed, link edge or run start. With 10 bytes, a link over
    // bytes 2 to 6 and a run from 4, the pieces are 0-2, 2-4, 4-6 and 6-10. Each bound lies after
    // pos, so the loop moves forward on every pass.
    size_t next = text.find('\n', pos);
    if (next == std::string::npos) next = text.size();
    if (li < links.size()) next = std::min(next, inLink ? links[li].End : links[li].Begin);
    if (ri < runs.size()) {
      const size_t runNext = inRun ? (ri + 1 < runs.size() ? runs[ri + 1].first : text.size())
                                   : runs[ri].first;
      if (runNext > pos) next = std::min(next, runNext);
    }
    const int64_t wantLink = inLink ? static_cast<int64_t>(li) : -1;
    // Changing the link also closes the span, so a run that goes on past the link's end is opened
    // anew by the font test below. The link therefore has to be handled before the font.
    if (wantLink != openLink) {
      closeLink();
      if (inLink) AppendLinkStart(FOut, std::string(links[li].Target), std::string(links[li].Tooltip));
      openLink = wantLink;
    }
    const int32_t wantFont = font == cellFont ? -1 : font;
    if (wantFont != openFont) {
      closeSpan();
      if (wantFont >= 0) {
        FOut += "<text:span text:style-name=\"";
        FOut += RichTextStyleName(wantFont);
        FOut += "\">";
      }
      openFont = wantFont;
    }
    // The piece contains no line feed, so no paragraph ends inside the open elements. Each piece
    // counts as a paragraph start for blanks, so a leading one becomes text:s even in mid-line,
    // which keeps it.
    AppendParagraphText(FOut, std::string_view(text).substr(pos, next - pos));
    pos = next;
  }
  closeLink();
}

// Leaves the start tag open so that the caller can add the value attributes and must write the
// closing bracket. A null valueType, used for blank cells, leaves out the type. WriteError and
// WriteFormula build their tags themselves, beginning with table:formula.
void TsSpreadOpenDocWriter::CellStart(const TCell* cell, const char* valueType) {
  FOut += "<table:table-cell";
  if (valueType) {
    FOut += " office:value-type=\"";
    FOut += valueType;
    FOut += '"';
  }
  const TsCellFormat* fmt = FWorkbook->GetPointerToCellFormat(cell->FormatIndex);
  // The same test as in AppendCellStyleAttr, repeated so that a cell for which that method would
  // write nothing reaches the column check.
  if (FCellMapStyle || (cell->FormatIndex > 0 && fmt && !fmt->UsedFormattingFields.Empty())) {
    AppendCellStyleAttr(cell->FormatIndex);
  } else if (FHasColFormats && FWorksheet) {
    // A cell without a style takes its column's default cell style when read: one of the
    // default format names the default style.
    const TCol* col = FWorksheet->FindCol(cell->Col);
    if (col && col->FormatIndex > 0) FOut += " table:style-name=\"Default\"";
  }
  if (FCellValidation) {
    FOut += " table:content-validation-name=\"";
    FOut += *FCellValidation;
    FOut += '"';
  }
  AppendSpans(cell);
}

// The element is closed at once unless a comment has to go inside it. A hyperlink needs text to
// hang on, so it is logged and dropped.
void TsSpreadOpenDocWriter::WriteBlank(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  if (FWorksheet && cell->Flags.Contains(cfHyperlink))
    FWorkbook->AddErrorMsgFmt("Cell %s: OpenDocument keeps no hyperlink on an empty cell.",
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

// The shown text is a fixed TRUE or FALSE; the cell's number format has no part in it.
void TsSpreadOpenDocWriter::WriteBool(TStream&, uint32_t, uint32_t, bool value, TCell* cell) {
  CellStart(cell, "boolean");
  FOut += value ? " office:boolean-value=\"true\">" : " office:boolean-value=\"false\">";
  AppendComment(cell);
  AppendShownText(FOut, value ? "TRUE" : "FALSE", cell);
  FOut += "</table:table-cell>";
}

void TsSpreadOpenDocWriter::WriteNumber(TStream& stream, uint32_t row, uint32_t col, double value,
                                        TCell* cell) {
  // NaN has no number text, so the cell becomes an error cell and the loss is logged. Infinities
  // are kept and get their own literals further down.
  if (std::isnan(value)) {
    FWorkbook->AddErrorMsgFmt("Non-finite number in cell %s written as #NUM!.", {GetCellString(row, col)});
    WriteError(stream, row, col, errOverflow, cell);
    return;
  }
  const char* type = "float";
  if (const TsNumFormatParams* p = NumFormatOf(FWorkbook, cell)) {
    const auto& secs = p->Sections();
    // Picks the section that applies to the value: the second for negatives if there are two or
    // more, the third for zero if there are three or more, else the first. With "0.00;0%" the
    // value -5 is a percentage and 5 a float.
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
    AppendDouble(FOut, FloatOfCell(*FWorkbook, cell, value));
  FOut += "\">";
  AppendComment(cell);
  if (FWorksheet) {
    // The text comes from the cell as the model shows it, so the null date offset taken off in
    // office:value does not affect it.
    AppendShownText(FOut, FWorksheet->ReadAsText(cell), cell);
  } else {
    FOut += "<text:p>";
    AppendDouble(FOut, value);
    FOut += "</text:p>";
  }
  FOut += "</table:table-cell>";
}

// The number format decides between a duration and a date. A null type marks a value that the
// formatter could not express, and nothing has been written by then, so WriteNumber can still
// write the whole cell.
void TsSpreadOpenDocWriter::WriteDateTime(TStream& stream, uint32_t row, uint32_t col, double value,
                                          TCell* cell) {
  const TsNumFormatParams* p = NumFormatOf(FWorkbook, cell);
  std::string v;
  const char* type;
  // Tested before the plain time format, so a format that passes both tests is written with 3
  // fraction digits and not with those its first section shows.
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
  CellStart(cell, type);
  // The attribute has to match the value type: time-value takes a duration, date-value a date.
  FOut += std::strcmp(type, "time") == 0 ? " office:time-value=\"" : " office:date-value=\"";
  FOut += v;
  FOut += "\">";
  AppendComment(cell);
  AppendShownText(FOut, FWorksheet ? FWorksheet->ReadAsText(cell) : std::string(), cell);
  FOut += "</table:table-cell>";
}

// The file format has no error type, so office:value-type says string with an empty value and
// calcext:value-type marks the error. The literal is written both as the formula and as the shown
// text.
void TsSpreadOpenDocWriter::WriteError(TStream&, uint32_t, uint32_t, TsErrorValue value,
                                       TCell* cell) {
  const std::string e = GetErrorValueStr(value);
  // An error literal as formula: both major readers show it, and it reads back as the error.
  FOut += "<table:table-cell table:formula=\"of:=";
  AppendXMLText(FOut, e);
  FOut += "\" office:value-type=\"string\"";
  AppendCellStyleAttr(cell->FormatIndex);
  AppendSpans(cell);
  FOut += " office:string-value=\"\" calcext:value-type=\"error\">";
  AppendComment(cell);
  AppendShownText(FOut, e, cell);
  FOut += "</table:table-cell>";
}

// Cleans the text with logging on, so that a message names the cell. AppendTextBody then relies on
// the cleaned text.
void TsSpreadOpenDocWriter::WriteLabel(TStream&, uint32_t, uint32_t, const std::string& value,
                                       TCell* cell) {
  CellStart(cell, "string");
  FOut += ">";
  AppendComment(cell);
  AppendTextBody(CleanText(value, cell, true), cell);
  FOut += "</table:table-cell>";
}

// Returns false when the record is no what-if table, and WriteFormula goes on to its other cases.
// True with f set gives the formula to write; true with f empty means the cell keeps its value
// alone.
bool TsSpreadOpenDocWriter::DataTableFormula(uint32_t row, uint32_t col, const TsFormula& record,
                                             std::string& f) {
  TsDataTableInputs in;
  // Sheet 0 serves only to find out whether this is a what-if table, which spares other formulas
  // the sheet lookup. The call below reads the inputs again with the real sheet index.
  if (record.IsKept() || !record.Parser || !DataTableInputs(*record.Parser, 0, in)) return false;
  const int32_t sheet = FWorkbook->GetWorksheetIndex(FWorksheet);
  DataTableInputs(*record.Parser, sheet, in);
  TsWorkbookCalcBook book(*FWorkbook);
  TsDataTableLayout t;
  f.clear();
  // The formula is written with references on the same sheet only, so an input cell on another
  // sheet leads to the values alone, as does a table whose layout cannot be found.
  if (!DataTableLayout(book, sheet, row, col, *record.Parser, t) ||
      (in.Has[0] && in.Sheet[0] != sheet) || (in.Has[1] && in.Sheet[1] != sheet)) {
    // Logged for the first such cell only, as a table may have many of them.
    if (!FTableValuesNoted)
      FWorkbook->AddErrorMsgFmt("What-if table cells without their table around them (the first "
                                "at \"%s!%s\") were written with their values only.",
                                {FWorksheet->GetName(), GetCellString(row, col)});
    FTableValuesNoted = true;
    return true;
  }
  // As LibreOffice writes them: the formula cell fixed but along the line of formulas of a
  // table of one input, the input cells fixed, the value cells along their line.
  auto ref = [](uint32_t r, uint32_t c, TsRelativeFlags flags) {
    return "[." + GetCellString(r, c, flags) + "]";
  };
  // With two inputs both flags stay unset and the formula cell is fixed in row and column.
  TsRelativeFlags formulaFlags;
  if (!in.Has[1]) formulaFlags = {rfRow};       // a row table: the formulas down the column
  else if (!in.Has[0]) formulaFlags = {rfCol};  // a column table: along the row
  // For cell B2 of a table with two inputs, formula in A1 and input cells F1 and F2, the result is
  // of:=MULTIPLE.OPERATIONS([.$A$1];[.$F$1];[.$A2];[.$F$2];[.B$1]).
  f = "of:=MULTIPLE.OPERATIONS(" + ref(t.FormulaRow, t.FormulaCol, formulaFlags);
  if (in.Has[1])
    f += ";" + ref(in.Row[1], in.Col[1], {}) + ";" + ref(t.ValueRow[1], t.ValueCol[1], {rfRow});
  if (in.Has[0])
    f += ";" + ref(in.Row[0], in.Col[0], {}) + ";" + ref(t.ValueRow[0], t.ValueCol[0], {rfCol});
  f += ")";
  return true;
}

// Picks the formula text first, then writes the attributes for the result by content type while
// the shown text is collected in body. The first matching case wins: what-if table, text kept as
// read, formulas left uninterpreted, and last the formula put into a dialect. It needs a
// worksheet.
void TsSpreadOpenDocWriter::WriteFormula(TStream&, uint32_t row, uint32_t col, TCell* cell) {
  std::string f;
  const TsFormula* record = FWorksheet->Formulas.FindFormula(cell);
  if (record && DataTableFormula(row, col, *record, f)) {
    // f is set, or empty for the value alone
  } else if (record && record->Kept == kfOpenDocument) {
    // As read, under the prefix of its namespace.
    const auto* ns = FWorkbook->FormulaNamespace(record->Namespace);
    // Namespace numbers count from 1, so the prefix is at Namespace - 1. A namespace without a
    // prefix falls back to "of:".
    const bool own = ns && record->Namespace <= FFormulaPrefixes.size();
    f = (own ? FFormulaPrefixes[record->Namespace - 1u] + ":" : std::string("of:")) + "=" +
        record->Text;
  } else if (FWorkbook->Options.Contains(boIgnoreFormulas)) {
    f = FWorksheet->ReadFormula(cell);
    // The stored text is only given its prefix: "A1" and "=A1" both become "of:=A1", and "of:=A1"
    // stays as it is.
    if (f.rfind("of:=", 0) != 0 && f.rfind("=", 0) != 0) f = "of:=" + f;
    else if (f.rfind("=", 0) == 0) f = "of:" + f;
  } else {
    // The namespace the formula was read with, in its notation; else OpenFormula's.
    const auto* ns = record ? FWorkbook->FormulaNamespace(record->Namespace) : nullptr;
    const bool own = ns && record->Namespace <= FFormulaPrefixes.size();
    // The dialect and the prefix must agree, so both depend on own; otherwise a reader would parse
    // the text by the wrong grammar.
    f = FWorksheet->ReadFormulaAsString(cell, own ? FormulaDialectOfNamespace(ns->Uri)
                                                  : fdOpenDocument);
    if (f.empty() || f[0] != '=') f = "=" + f;
    f = (own ? FFormulaPrefixes[record->Namespace - 1u] + ":" : std::string("of:")) + f;
  }
  // Only a what-if cell outside its table gets here with no formula, and it is written as a plain
  // value.
  if (f.empty()) {
    FOut += "<table:table-cell";
  } else {
    FOut += "<table:table-cell table:formula=\"";
    AppendXMLText(FOut, CleanText(f, nullptr, false));
    FOut += '"';
  }
  TsCellRange spill;
  // An array formula has its size stored. The spill range is looked up only for dynamic formulas
  // that are no array, and counts both ends: columns C to E make 3.
  if (record && record->IsArray())
    FOut += FormatText(
        " table:number-matrix-columns-spanned=\"%u\" table:number-matrix-rows-spanned=\"%u\"",
        {static_cast<uint32_t>(record->ArrayCols), record->ArrayRows});
  else if (record && record->Dynamic && FWorksheet->FindSpillRange(cell->Row, cell->Col, spill))
    // No spill here: an array formula over the range it spills to now (logged).
    FOut += FormatText(
        " table:number-matrix-columns-spanned=\"%u\" table:number-matrix-rows-spanned=\"%u\"",
        {spill.Col2 - spill.Col1 + 1, spill.Row2 - spill.Row1 + 1});
  // Collected apart because the style and span attributes and the comment still have to go into
  // FOut before the text.
  std::string body;
  switch (cell->ContentType) {
    case ctNumber:
      // A result that is not finite gets neither value nor text; the formula stays for the reader
      // to calculate.
      if (std::isfinite(cell->NumberValue)) {
        FOut += " office:value-type=\"float\" office:value=\"";
        AppendDouble(FOut, FloatOfCell(*FWorkbook, cell, cell->NumberValue));
        FOut += "\" calcext:value-type=\"float\"";
        AppendShownText(body, FWorksheet->ReadAsText(cell), cell);
      }
      break;
    case ctDateTime: {
      std::string v;
      const double d = cell->DateTimeValue;
      // A value with a day part is written as a date, while 0.25 has none and goes as a time. If
      // the date cannot be formatted, the duration is tried; the shown text is written in any
      // case.
      if (std::floor(d) != 0 && FormatISODateTime(d, 0, v)) {
        FOut += " office:value-type=\"date\" office:date-value=\"" + v + "\" calcext:value-type=\"date\"";
      } else if (FormatDuration(d, 0, v)) {
        FOut += " office:value-type=\"time\" office:time-value=\"" + v + "\" calcext:value-type=\"time\"";
      }
      AppendShownText(body, FWorksheet->ReadAsText(cell), cell);
      break;
    }
    case ctText: {
      const std::string t = CleanText(std::string(cell->TextValue()), nullptr, false);
      FOut += " office:value-type=\"string\" office:string-value=\"";
      AppendXMLText(FOut, t, true);
      FOut += "\" calcext:value-type=\"string\"";
      // A link must not be split across paragraphs, so linked text stays in one, while other text
      // gets a paragraph per line.
      if (cell->Flags.Contains(cfHyperlink)) {
        AppendShownText(body, t, cell);
      } else {
        body = "<text:p>";
        AppendParagraphText(body, t);
        body += "</text:p>";
      }
      break;
    }
    case ctBoolean:
      FOut += cell->BoolValue ? " office:value-type=\"boolean\" office:boolean-value=\"true\" calcext:value-type=\"boolean\""
                              : " office:value-type=\"boolean\" office:boolean-value=\"false\" calcext:value-type=\"boolean\"";
      AppendShownText(body, cell->BoolValue ? "TRUE" : "FALSE", cell);
      break;
    case ctError: {
      FOut += " office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"error\"";
      AppendShownText(body, GetErrorValueStr(cell->ErrorValue), cell);
      break;
    }
    default: break;
  }
  // The last attributes: they must come before the bracket that closes the start tag, and the
  // comment and body after it.
  AppendCellStyleAttr(cell->FormatIndex);
  AppendSpans(cell);
  FOut += ">";
  AppendComment(cell);
  FOut += body;
  FOut += "</table:table-cell>";
}

}  // namespace orla
