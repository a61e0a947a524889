// orla-dump: prints a workbook as text, for comparing reader output with expected dumps.
//   orla-dump FILE               one line per stored cell: sheet, A1 address, kind, value
//                                [, "=" formula], tab-separated, sheets in order
//   orla-dump --shown FILE       the shown text (number format applied) in place of the value
//   orla-dump --convert IN OUT   reads IN and writes OUT in the format of OUT's extension
// The format of a file read is chosen by its content and extension.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "model/addresses.h"
#include "model/conversions.h"
#include "model/workbook.h"
#include "model/worksheet.h"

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

int Usage() {
  std::fprintf(stderr,
               "usage: orla-dump FILE\n"
               "       orla-dump --shown FILE\n"
               "       orla-dump --convert IN OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  const bool convert = first == "--convert", shown = first == "--shown";
  if (convert ? argc != 4 : shown ? argc != 3 : argc != 2) return Usage();
  try {
    TsWorkbook book;
    book.ReadFromFile(argv[convert || shown ? 2 : 1]);
    if (convert) {
      book.WriteToFileByExtension(argv[3], true);
      for (const auto& msg : book.ErrorMsgList) std::fprintf(stderr, "%s\n", msg.c_str());
    } else {
      Dump(book, shown);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orla-dump: %s\n", e.what());
    return 1;
  }
  return 0;
}
