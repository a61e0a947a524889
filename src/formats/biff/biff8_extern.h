// The external books (SUPBOOK) and external sheets (EXTERNSHEET) of a BIFF8 workbook, through
// which 3D references and built-in names point at sheets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orla {

enum TBiff8ExternBookKind : int32_t {
  ebkExternal = 0,  // another workbook
  ebkInternal = 1,  // this workbook
  ebkAddIn = 2,     // add-in functions
  ebkOLE = 3,       // OLE or DDE link
};

struct TsBIFF8ExternBook {
  TBiff8ExternBookKind Kind = ebkExternal;
  std::string FileName;    // empty for the internal book
  std::string SheetNames;  // UTF-8, names separated by the character code 1
  int32_t LinkIndex = -1;  // read: the document's index in the workbook's external links
};

class TsBIFF8ExternBookList {
 public:
  // An empty file name gives the internal book.
  int32_t AddBook(const std::string& fileName, const std::vector<std::string>& sheetNames);
  int32_t AddInternalBook();
  // Appends a book as read from a file.
  int32_t Append(TsBIFF8ExternBook book);
  int32_t IndexOfBook(const std::string& fileName) const;
  int32_t IndexOfInternalBook() const;
  // nullptr outside the list.
  const TsBIFF8ExternBook* GetItem(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(books_.size()); }

 private:
  std::vector<TsBIFF8ExternBook> books_;
};

struct TsBIFF8ExternSheet {
  uint16_t ExternBookIndex = 0;
  uint16_t FirstSheetIndex = 0;
  uint16_t LastSheetIndex = 0;
  bool operator==(const TsBIFF8ExternSheet&) const = default;
};

class TsBIFF8ExternSheetList {
 public:
  explicit TsBIFF8ExternSheetList(TsBIFF8ExternBookList& books) : books_(books) {}
  // Sheets of this workbook.
  int32_t AddSheets(int32_t firstSheet, int32_t lastSheet);
  // An equal entry is reused; a last sheet of -1 means the first; the pair is kept ascending.
  int32_t Add(const std::string& fileName, const std::vector<std::string>& sheetNames,
              int32_t firstSheet, int32_t lastSheet);
  int32_t IndexOf(const std::string& fileName, int32_t firstSheet, int32_t lastSheet) const;
  const TsBIFF8ExternSheet* GetItem(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(sheets_.size()); }

 private:
  TsBIFF8ExternBookList& books_;
  std::vector<TsBIFF8ExternSheet> sheets_;
};

// The file name of another workbook as SUPBOOK stores it (an encoded path: character 1 starts
// it, 1 + letter a drive, 2 the root, 3 a separator, 4 the parent folder, 5 + length a URL) to
// the target the workbook keeps ("file:///dir/b.xls", "dir/b.xls", a URL), and back.
std::string DecodeBiff8BookPath(std::string_view stored);
std::string EncodeBiff8BookPath(std::string_view target);

// A sheet of another workbook as a BIFF5 EXTERNSHEET entry stores it after its 0x01: the
// encoded path with the file name in brackets, then the sheet ("\x02dir\x03[b.xls]Sheet1").
// Split also reads the sheet after the last 0x03 when there are no brackets.
bool SplitBiff5ExternalSheet(std::string_view stored, std::string& target, std::string& sheet);
std::string EncodeBiff5ExternalSheet(std::string_view target, std::string_view sheet);

// What a 3D token's extern-sheet index stands for: sheets of this workbook, or -1/-1 for an
// external, unknown or out-of-range reference.
void ResolveBiff8ExternSheet(const TsBIFF8ExternBookList& books,
                             const std::vector<TsBIFF8ExternSheet>& sheets, int32_t index,
                             int32_t& firstSheet, int32_t& lastSheet);

}  // namespace orla
