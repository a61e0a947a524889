// orla-dump: prints a workbook as text, for comparing reader output with expected dumps.
//   orla-dump FILE               one line per stored cell, sheets in order, tab-separated: the
//                                sheet, the A1 address, the kind, the value, and for a formula
//                                cell "=" and the formula
//   orla-dump --shown FILE       the shown text (number format applied) in place of the value
//   orla-dump --detail FILE      one block per sheet: each cell with its value and the format
//                                fields that are set, then merged ranges and hyperlinks; the
//                                error log after the sheets
//   orla-dump --convert IN OUT   reads IN and writes OUT in the format of OUT's extension
// A file is read by its content and extension, or as format ID with "--format ID" first.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "model/addresses.h"
#include "model/conversions.h"
#include "model/helpers.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "numformat/nf_sections.h"

namespace {

using namespace orla;

void AppendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      default: out += ch;
    }
  }
}

// The shortest text that reads back to the same double.
void AppendShortest(std::string& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

const char* KindName(TCellContentType t) {
  switch (t) {
    case ctNumber: return "number";
    case ctText: return "text";
    case ctBoolean: return "bool";
    case ctError: return "error";
    case ctDateTime: return "datetime";
    default: return "empty";
  }
}

void AppendValue(std::string& out, const TCell& cell) {
  switch (cell.ContentType) {
    case ctNumber: AppendShortest(out, cell.NumberValue); break;
    case ctDateTime: AppendShortest(out, cell.DateTimeValue); break;
    case ctText: AppendEscaped(out, cell.TextValue()); break;
    case ctBoolean: out += cell.BoolValue ? "TRUE" : "FALSE"; break;
    case ctError: out += GetErrorValueStr(cell.ErrorValue); break;
    default: break;
  }
}

void Dump(TsWorkbook& book, bool shown) {
  std::string line;
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(i);
    for (TCell* cell : sheet->Cells.GetEnumerator()) {
      line.clear();
      AppendEscaped(line, sheet->GetName());
      line += '\t';
      line += GetCellString(cell->Row, cell->Col);
      line += '\t';
      line += KindName(cell->ContentType);
      line += '\t';
      if (shown)
        AppendEscaped(line, sheet->ReadAsText(cell));
      else
        AppendValue(line, *cell);
      const std::string formula = sheet->ReadFormula(cell);
      if (!formula.empty()) {
        line += "\t=";
        AppendEscaped(line, formula[0] == '=' ? std::string_view(formula).substr(1) : formula);
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  }
}

// The detailed form: values with the format fields that are set.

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

int Usage() {
  std::fprintf(stderr,
               "usage: orla-dump [--format ID] [--shown | --detail] FILE\n"
               "       orla-dump [--format ID] --convert IN OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int formatID = sfidUnknown;
  int i = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--format") {
    formatID = std::atoi(argv[2]);
    i = 3;
  }
  const std::string_view mode = i < argc && argv[i][0] == '-' ? argv[i++] : "";
  const bool convert = mode == "--convert";
  if ((mode != "" && mode != "--shown" && mode != "--detail" && !convert) ||
      argc - i != (convert ? 2 : 1))
    return Usage();
  try {
    TsWorkbook book;
    book.ReadFromFile(argv[i], formatID);
    if (convert) {
      book.WriteToFileByExtension(argv[i + 1], true);
      for (const auto& msg : book.ErrorMsgList) std::fprintf(stderr, "%s\n", msg.c_str());
    } else if (mode == "--detail") {
      std::printf("default font [%s]\n", FontText(book, 0).c_str());
      for (int32_t s = 0; s < book.GetWorksheetCount(); ++s)
        DumpSheet(book, *book.GetWorksheetByIndex(s));
      for (const std::string& msg : book.ErrorMsgList) std::printf("log %s\n", msg.c_str());
    } else {
      Dump(book, mode == "--shown");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orla-dump: %s\n", e.what());
    return 1;
  }
  return 0;
}
