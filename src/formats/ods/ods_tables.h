// Tables in .ods files: named table:database-range elements with their header row, filter
// buttons, filter conditions and sort keys. The column names are the header cells' texts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace orla {
class TsWorkbook;
}

namespace orla::ods {

// Most columns of all the tables read from one file (each column holds a few texts): the
// ranges past it are not read as tables.
inline constexpr size_t kMaxOdsTableColumns = 262144;

// Lines of the database ranges a reader does not keep as tables: the first ones each, the rest
// counted in one line by Finish (a file may hold thousands).
class TOdsTableReadLog {
 public:
  explicit TOdsTableReadLog(TsWorkbook& book) : book_(book) {}
  void Add(std::string line);
  void Finish();

 private:
  TsWorkbook& book_;
  size_t count_ = 0;
};

// The named database range as a table of the workbook (its filter and sort too): true when
// added; false with the reason in why when it is no valid table (no header row, a bad or
// taken name, an overlap, a range outside the sheet), and nothing is added. Conditions and
// keys the model cannot hold are logged. columns counts the table columns read so far.
bool ReadTableRange(const pugi::xml_node& range, TsWorkbook& book, size_t& columns,
                    std::string& why);

// The column names of a table whose header cells show these texts: an empty one becomes
// "Column<n>" (n its place from 1), a repeated one gets a number after it ("Qty2"); unique
// without regard to case.
std::vector<std::string> TableColumnNames(const std::vector<std::string>& headers);

// The table:database-range elements of the workbook's tables; a table the format cannot
// carry whole is logged.
std::string TablesDatabaseRangesXML(TsWorkbook& book);

}  // namespace orla::ods
