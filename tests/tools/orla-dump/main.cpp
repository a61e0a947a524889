// orla-dump [--format ID] FILE: reads a workbook (by content and extension, or with the format
// id given) and prints it as text, for comparing reader output with expected dumps.
//
// One block per sheet: its name, then one line per cell in row-major order - address, content
// type, value and the format fields that are set - then its merged ranges and hyperlinks. The
// error log follows the sheets.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "model/addresses.h"
#include "model/conversions.h"
#include "model/helpers.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "numformat/nf_sections.h"

using namespace orla;

namespace {

std::string Quoted(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '\n') r += "\\n";
    else if (c == '\r') r += "\\r";
    else if (c == '\t') r += "\\t";
    else if (c == '"' || c == '\\') r += std::string("\\") + c;
    else r.push_back(c);
  }
  return r + "\"";
}

std::string FontText(const TsWorkbook& wb, int32_t index) {
  const TsFont* f = wb.GetFont(index);
  if (!f) return "?";
  std::string s = FormatText("%s %.2f", {f->FontName, static_cast<double>(f->Size)});
  if (f->Style.Contains(fssBold)) s += " bold";
  if (f->Style.Contains(fssItalic)) s += " italic";
  if (f->Style.Contains(fssUnderline)) s += " underline";
  if (f->Style.Contains(fssStrikeOut)) s += " strike";
  if (f->Position == fpSuperscript) s += " sup";
  if (f->Position == fpSubscript) s += " sub";
  if (f->Color != scBlack) s += " " + ColorToHTMLColorStr(f->Color);
  return s;
}

std::string FormatFields(const TsWorkbook& wb, const TsCellFormat& f) {
  const TsUsedFormattingFields& u = f.UsedFormattingFields;
  std::string s;
  if (u.Contains(uffFont)) s += " font=[" + FontText(wb, f.FontIndex) + "]";
  if (u.Contains(uffBackground))
    s += " fill=" + ColorToHTMLColorStr(f.Background.FgColor);
  if (u.Contains(uffHorAlign)) s += FormatText(" halign=%d", {static_cast<int>(f.HorAlignment)});
  if (u.Contains(uffVertAlign)) s += FormatText(" valign=%d", {static_cast<int>(f.VertAlignment)});
  if (u.Contains(uffWordWrap)) s += " wrap";
  if (u.Contains(uffBorder)) {
    s += " border=";
    const char* names[] = {"N", "W", "E", "S", "U", "D"};
    for (int b = 0; b < 6; ++b) {
      if (!f.Border.Contains(static_cast<TsCellBorder>(b))) continue;
      s += FormatText("%s%d%s", {names[b], static_cast<int>(f.BorderStyles[static_cast<size_t>(b)].LineStyle),
                                  ColorToHTMLColorStr(f.BorderStyles[static_cast<size_t>(b)].Color)});
    }
  }
  if (u.Contains(uffNumberFormat)) {
    const TsNumFormatParams* params = wb.GetNumberFormat(f.NumberFormatIndex);
    s += " numfmt=" + Quoted(params ? params->GetNumFormatStr() : f.NumberFormatStr);
  }
  return s;
}

void DumpSheet(TsWorkbook& wb, TsWorksheet& sheet) {
  std::printf("sheet %s\n", Quoted(sheet.GetName()).c_str());
  for (TCell* cell : sheet.Cells.GetEnumerator()) {
    std::string line = "  " + GetCellString(cell->Row, cell->Col) + " ";
    switch (cell->ContentType) {
      case ctEmpty: line += "empty"; break;
      case ctNumber: line += FormatText("number %g", {cell->NumberValue}); break;
      case ctDateTime: line += FormatText("datetime %g", {cell->DateTimeValue}); break;
      case ctBoolean: line += cell->BoolValue ? "bool TRUE" : "bool FALSE"; break;
      case ctError: line += "error " + GetErrorValueStr(cell->ErrorValue); break;
      case ctText: line += "text " + Quoted(cell->TextValue()); break;
      default: line += "formula"; break;
    }
    for (const TsRichTextParam& r : cell->RichTextParams())
      line += FormatText(" run@%d=[%s]", {r.FirstIndex, FontText(wb, r.FontIndex)});
    line += FormatFields(wb, *wb.GetPointerToCellFormat(cell->FormatIndex));
    std::printf("%s\n", line.c_str());
  }
  sheet.MergedCells.ForEach([](TsCellRange* r) {
    std::printf("  merge %s:%s\n", GetCellString(r->Row1, r->Col1).c_str(),
                GetCellString(r->Row2, r->Col2).c_str());
  });
  sheet.Hyperlinks.ForEach([](TsHyperlink* h) {
    std::printf("  link %s %s\n", GetCellString(h->Row, h->Col).c_str(), Quoted(h->Target).c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  int formatID = sfidUnknown;
  int i = 1;
  if (argc >= 3 && std::string(argv[1]) == "--format") {
    formatID = std::atoi(argv[2]);
    i = 3;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: orla-dump [--format ID] FILE\n");
    return 2;
  }
  TsWorkbook wb;
  try {
    if (formatID == sfidUnknown)
      wb.ReadFromFileAutoDetect(argv[i]);
    else
      wb.ReadFromFile(argv[i], formatID);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orla-dump: %s\n", e.what());
    return 1;
  }
  std::printf("default font [%s]\n", FontText(wb, 0).c_str());
  for (int32_t s = 0; s < wb.GetWorksheetCount(); ++s) DumpSheet(wb, *wb.GetWorksheetByIndex(s));
  for (const std::string& msg : wb.ErrorMsgList) std::printf("log %s\n", msg.c_str());
  return 0;
}
