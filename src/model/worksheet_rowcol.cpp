// Inserting and deleting whole rows and columns of a sheet.
#include "base/exceptions.h"
#include "model/worksheet.h"

namespace orla {

namespace {
[[noreturn]] void NotYet() {
  throw EReVuriradedoz("Inserting and deleting rows and columns is not available yet.");
}
}  // namespace

void TsWorksheet::InsertRows(uint32_t, uint32_t) { NotYet(); }
void TsWorksheet::DeleteRows(uint32_t, uint32_t) { NotYet(); }
void TsWorksheet::InsertCols(uint32_t, uint32_t) { NotYet(); }
void TsWorksheet::DeleteCols(uint32_t, uint32_t) { NotYet(); }

}  // namespace orla
