/*
 * Keeps the two tables through which 3D references find their sheets, and translates the names of
 * other workbooks between their stored, encoded form and the targets the model keeps. A sheet
 * entry holds the position of its book in the book list, and entries are only appended, so an
 * index handed out earlier stays valid. The sheet list works on a book list it holds by reference,
 * which must therefore outlive it. Adding a sheet range looks for an equal entry first, then finds
 * or creates the book. The path functions keep no state.
 */
#include "orla/formats/biff/biff8_extern.h"

#include <algorithm>
#include <utility>

namespace orla {

// A name already listed returns its existing index, and the sheet names passed with it are then
// ignored. The separator goes only between names, so "A" and "B" are stored as "A\x01B".
int32_t TsBIFF8ExternBookList::AddBook(const std::string& fileName,
                                       const std::vector<std::string>& sheetNames) {
  if (fileName.empty()) return AddInternalBook();
  if (int32_t i = IndexOfBook(fileName); i >= 0) return i;
  TsBIFF8ExternBook book;
  book.FileName = fileName;
  for (size_t i = 0; i < sheetNames.size(); ++i) {
    if (i) book.SheetNames.push_back('\x01');
    book.SheetNames += sheetNames[i];
  }
  return Append(std::move(book));
}

int32_t TsBIFF8ExternBookList::AddInternalBook() {
  if (int32_t i = IndexOfInternalBook(); i >= 0) return i;
  TsBIFF8ExternBook book;
  book.Kind = ebkInternal;
  return Append(std::move(book));
}

// Does no search for duplicates, so books read from a file keep their record order, on which the
// book indexes of the sheet entries depend.
int32_t TsBIFF8ExternBookList::Append(TsBIFF8ExternBook book) {
  books_.push_back(std::move(book));
  return Count() - 1;
}

// Only external books are compared, by exact and case-sensitive name. An add-in or OLE book with
// the same name is passed over.
int32_t TsBIFF8ExternBookList::IndexOfBook(const std::string& fileName) const {
  if (fileName.empty()) return IndexOfInternalBook();
  for (int32_t i = 0; i < Count(); ++i)
    if (books_[i].Kind == ebkExternal && books_[i].FileName == fileName) return i;
  return -1;
}

int32_t TsBIFF8ExternBookList::IndexOfInternalBook() const {
  for (int32_t i = 0; i < Count(); ++i)
    if (books_[i].Kind == ebkInternal) return i;
  return -1;
}

const TsBIFF8ExternBook* TsBIFF8ExternBookList::GetItem(int32_t index) const {
  return index >= 0 && index < Count() ? &books_[index] : nullptr;
}

namespace {
// Brings a pair into the form in which entries are stored and compared: (3, -1) becomes (3, 3) and
// (5, 2) becomes (2, 5). The -1 must be replaced before the comparison, or the swap would move it
// to the front.
void Order(int32_t& first, int32_t& last) {
  if (last == -1) last = first;
  if (last < first) std::swap(first, last);
}
}  // namespace

int32_t TsBIFF8ExternSheetList::AddSheets(int32_t firstSheet, int32_t lastSheet) {
  return Add({}, {}, firstSheet, lastSheet);
}

int32_t TsBIFF8ExternSheetList::Add(const std::string& fileName,
                                    const std::vector<std::string>& sheetNames,
                                    int32_t firstSheet, int32_t lastSheet) {
  // IndexOf orders its own copies, so the pair here is still as the caller gave it and needs
  // ordering before it is stored.
  if (int32_t i = IndexOf(fileName, firstSheet, lastSheet); i >= 0) return i;
  Order(firstSheet, lastSheet);
  int32_t book = books_.IndexOfBook(fileName);
  if (book < 0) book = books_.AddBook(fileName, sheetNames);
  // The three indexes are narrowed to 16 bits, so they must lie in 0..65535.
  sheets_.push_back({static_cast<uint16_t>(book), static_cast<uint16_t>(firstSheet),
                     static_cast<uint16_t>(lastSheet)});
  return Count() - 1;
}

int32_t TsBIFF8ExternSheetList::IndexOf(const std::string& fileName, int32_t firstSheet,
                                        int32_t lastSheet) const {
  Order(firstSheet, lastSheet);
  const int32_t book = books_.IndexOfBook(fileName);
  if (book < 0) return -1;
  for (int32_t i = 0; i < Count(); ++i) {
    const TsBIFF8ExternSheet& e = sheets_[i];
    if (e.ExternBookIndex == book && e.FirstSheetIndex == firstSheet &&
        e.LastSheetIndex == lastSheet)
      return i;
  }
  return -1;
}

const TsBIFF8ExternSheet* TsBIFF8ExternSheetList::GetItem(int32_t index) const {
  return index >= 0 && index < Count() ? &sheets_[index] : nullptr;
}

std::string DecodeBiff8BookPath(std::string_view stored) {
  if (stored.empty() || stored[0] != '\x01') return std::string(stored);
  std::string path;
  bool absolute = false;
  for (size_t i = 1; i < stored.size(); ++i) {
    const char c = stored[i];
    switch (c) {
      case '\x01':  // a drive letter, "@" for a network share
        if (i + 1 < stored.size()) {
          ++i;
          if (stored[i] == '@') {
            path += "//";
          } else {
            path += "/";
            path += stored[i];
            path += ":/";
          }
          absolute = true;
        }
        break;
      case '\x02':
        path += '/';
        absolute = true;
        break;
      case '\x03': path += '/'; break;
      case '\x04': path += "../"; break;
      case '\x05':  // the rest is a URL of the given length
        // Skips the code and its length byte and takes everything after them. The length itself is
        // not used.
        if (i + 1 < stored.size()) return std::string(stored.substr(i + 2));
        return path;
      case '\x06':
      case '\x07':
      case '\x08': break;  // folders of the installation: not kept
      default: path += c;
    }
  }
  return absolute ? "file://" + path : path;
}

std::string EncodeBiff8BookPath(std::string_view target) {
  std::string out = "\x01";
  std::string_view path = target;
  if (target.substr(0, 8) == "file:///") {
    path = target.substr(8);
    if (path.size() >= 2 && path[1] == ':') {  // "C:/dir/b.xls"
      out += '\x01';
      out += path[0];
      // Removes the drive, colon and slash. The limit matters for a bare "C:", where removing
      // three characters from two would be undefined behaviour.
      path.remove_prefix(std::min<size_t>(path.size(), 3));
    } else {
      out += '\x02';
    }
  } else if (target.substr(0, 7) == "file://") {  // a network share
    out += "\x01@";
    path = target.substr(7);
  } else if (target.find("://") != std::string_view::npos) {
    out += '\x05';
    // The length has one byte, hence the ceiling of 255, while the URL is written in full.
    // DecodeBiff8BookPath does not rely on the count, so a longer URL still reads back whole.
    out += static_cast<char>(std::min<size_t>(target.size(), 255));
    out += target;
    return out;
  }
  // A parent folder is not turned into code 4: "../b.xls" becomes "..\x03b.xls", which decodes to
  // the same target.
  for (char c : path) {
    if (c == '/' || c == '\\')
      out += '\x03';
    else
      out += c;
  }
  return out;
}

// An EXTERNSHEET entry of another workbook ("\x01" stripped): the encoded path of the
// document, then its sheet after "]" ("\x02dir\x03[b.xls]Sheet1") or after the last 0x03.
bool SplitBiff5ExternalSheet(std::string_view stored, std::string& target, std::string& sheet) {
  // The last "]" divides document and sheet. Dropping each "[" before it turns "\x02dir\x03[b.xls"
  // into "\x02dir\x03b.xls", a plain encoded path.
  size_t cut = stored.rfind(']');
  std::string doc;
  if (cut != std::string_view::npos) {
    for (char ch : stored.substr(0, cut))
      if (ch != '[') doc += ch;
  } else {
    cut = stored.rfind('\x03');
    if (cut == std::string_view::npos) return false;
    doc.assign(stored.substr(0, cut));
  }
  sheet.assign(stored.substr(cut + 1));
  // On failure the target keeps its old value, but the sheet may already have been overwritten.
  if (doc.empty() || sheet.empty()) return false;
  // The leading code 1 is put back because the decoder would otherwise return the text undecoded.
  target = DecodeBiff8BookPath("\x01" + doc);
  return !target.empty();
}

std::string EncodeBiff5ExternalSheet(std::string_view target, std::string_view sheet) {
  std::string path = EncodeBiff8BookPath(target).substr(1);
  // The file name goes in brackets after its folders, the sheet after it.
  size_t folder = path.rfind('\x03');
  if (!path.empty() && path[0] == '\x05') folder = std::string::npos;  // a URL as a whole
  std::string out = folder == std::string::npos ? "[" + path : path.substr(0, folder + 1) + "[" +
                                                                  path.substr(folder + 1);
  out += ']';
  out += sheet;
  return out;
}

void ResolveBiff8ExternSheet(const TsBIFF8ExternBookList& books,
                             const std::vector<TsBIFF8ExternSheet>& sheets, int32_t index,
                             int32_t& firstSheet, int32_t& lastSheet) {
  // Set before the checks, so that each early return leaves -1/-1.
  firstSheet = lastSheet = -1;
  if (index < 0 || static_cast<size_t>(index) >= sheets.size()) return;
  const TsBIFF8ExternSheet& e = sheets[index];
  const TsBIFF8ExternBook* book = books.GetItem(e.ExternBookIndex);
  if (!book || book->Kind != ebkInternal) return;
  firstSheet = e.FirstSheetIndex;
  lastSheet = e.LastSheetIndex;
}

}  // namespace orla
