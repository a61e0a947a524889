// Loads a workbook, recalculates every formula and saves it as OpenDocument (.ods). What the
// reader or writer had to leave out is listed on stderr.
//   recalc_to_ods IN OUT.ods
#include <cstdio>
#include <exception>
#include <string>

#include <orla/model/workbook.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: recalc_to_ods IN OUT.ods\n");
    return 2;
  }
  orla::TsWorkbook book;
  book.Options.Include(orla::boReadFormulas);  // keep the formulas, not only their saved values
  try {
    book.ReadFromFile(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  // Saving starts a new log, so the reader's lines go out first.
  for (const std::string& msg : book.ErrorMsgList) std::fprintf(stderr, "%s\n", msg.c_str());
  book.CalcFormulas();
  try {
    book.WriteToFile(argv[2], orla::sfidOpenDocument, /*overwrite=*/true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[2], e.what());
    return 3;
  }
  for (const std::string& msg : book.ErrorMsgList) std::fprintf(stderr, "%s\n", msg.c_str());
  return 0;
}
