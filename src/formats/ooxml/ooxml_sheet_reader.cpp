// Worksheets and shared strings, streamed through expat: cells are read as their elements
// end, with one reused buffer per text; every other child of the worksheet element is handed,
// as a small DOM, to its reader when it ends. The cells of sheetData, most of a sheet's bytes,
// go through a scanner of their few element forms instead; it hands the part back to expat
// at the first thing it does not know, so expat stays the judge of odd and malformed XML.
#include <expat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

#include "orla/formats/common/expat_run.h"
#include "orla/formats/common/scan_buffer.h"
#include "orla/formats/common/xml_scan.h"
#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_autofilter.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/addresses.h"
#include "orla/model/formula_engine.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

using namespace ooxml;
namespace xs = xml_scan;

namespace {

// Deeper elements of a worksheet child are dropped from its DOM.
constexpr int kMaxSubtreeDepth = 64;

std::atomic<bool> gScannerEnabled{true};
std::atomic<uint64_t> gScannedCells{0};

// A cell reference word ("B3", "$B$3", "b$3") as column, row and their "$" flags; false for
// anything else or a position outside the sheet.
bool A1Word(std::string_view w, uint32_t& col, uint32_t& row, bool& absCol, bool& absRow) {
  size_t i = 0;
  absCol = i < w.size() && w[i] == '$';
  if (absCol) ++i;
  uint64_t c = 0;
  const size_t letters = i;
  for (; i < w.size() && i - letters < 4; ++i) {
    const char ch = static_cast<char>(w[i] & ~0x20);
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<uint64_t>(ch - 'A' + 1);
  }
  if (i == letters || c > kMaxCols) return false;
  absRow = i < w.size() && w[i] == '$';
  if (absRow) ++i;
  uint64_t r = 0;
  const size_t digits = i;
  for (; i < w.size() && w[i] >= '0' && w[i] <= '9' && r <= kMaxRows; ++i)
    r = r * 10 + static_cast<uint64_t>(w[i] - '0');
  if (i == digits || i != w.size() || r == 0 || r > kMaxRows) return false;
  col = static_cast<uint32_t>(c - 1);
  row = static_cast<uint32_t>(r - 1);
  return true;
}

void AppendA1(std::string& out, uint32_t col, uint32_t row, bool absCol, bool absRow) {
  if (absCol) out += '$';
  char letters[4];
  int n = 0;
  for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) out += letters[--n];
  if (absRow) out += '$';
  out += std::to_string(row + 1);
}

// The text of a shared formula kept as read (its master's formula did not parse) as it reads
// in a cell (dRow, dCol) away: the relative parts of its cell references move, while strings,
// quoted names and bracketed parts (structured references, other workbooks) stay as they are.
// False when a reference would leave the sheet or a whole-row or whole-column range is met:
// the cell then keeps its value alone.
bool MoveKeptSharedFormula(std::string_view f, int64_t dRow, int64_t dCol, std::string& out) {
  out.clear();
  auto wordChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$' || c == '\\' || c == '?' || static_cast<unsigned char>(c) >= 0x80;
  };
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      // A string or a quoted sheet name; a doubled quote stays inside.
      size_t j = i + 1;
      for (; j < f.size(); ++j) {
        if (f[j] != c) continue;
        if (j + 1 < f.size() && f[j + 1] == c) {
          ++j;
          continue;
        }
        break;
      }
      if (j >= f.size()) return false;
      out.append(f.substr(i, j + 1 - i));
      i = j + 1;
    } else if (c == '[') {
      // Nested brackets of a structured reference, where "'" escapes the next character; or
      // a quoted workbook ("['file:///b.xlsx']Sheet1!A1").
      size_t j = i, depth = 0;
      if (i + 1 < f.size() && f[i + 1] == '\'') {
        for (j = i + 2; j < f.size(); ++j) {
          if (f[j] != '\'') continue;
          if (j + 1 < f.size() && f[j + 1] == '\'') {
            ++j;
            continue;
          }
          break;
        }
        ++j;
        if (j >= f.size() || f[j] != ']') return false;
        depth = 1;
      }
      for (; j < f.size(); ++j) {
        if (f[j] == '\'') {
          ++j;
        } else if (f[j] == '[') {
          ++depth;
        } else if (f[j] == ']' && --depth == 0) {
          break;
        }
      }
      if (j >= f.size()) return false;
      out.append(f.substr(i, j + 1 - i));
      i = j + 1;
    } else if (wordChar(c)) {
      size_t j = i;
      while (j < f.size() && wordChar(f[j])) ++j;
      const std::string_view w = f.substr(i, j - i);
      const char next = j < f.size() ? f[j] : '\0';
      const char prev = i > 0 ? f[i - 1] : '\0';
      uint32_t col, row;
      bool absCol, absRow;
      if (next != '(' && next != '!' && next != '[' && A1Word(w, col, row, absCol, absRow)) {
        const int64_t r = absRow ? row : int64_t{row} + dRow;
        const int64_t k = absCol ? col : int64_t{col} + dCol;
        if (r < 0 || r >= kMaxRows || k < 0 || k >= kMaxCols) return false;
        AppendA1(out, static_cast<uint32_t>(k), static_cast<uint32_t>(r), absCol, absRow);
      } else {
        // A whole column or row ("A:C", "2:5") would need its own moving.
        static constexpr std::string_view kLetters =
            "$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        const bool ranged = next == ':' || prev == ':';
        if (ranged && w.find_first_not_of("$0123456789") == std::string_view::npos) return false;
        if (ranged && w.size() <= 4 && w.find_first_not_of(kLetters) == std::string_view::npos)
          return false;
        out.append(w);
      }
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return true;
}

// The "rPr" element of run properties collected as text (see the shared-string reader).
pugi::xml_node RunPropertiesNode(std::string_view key, pugi::xml_document& doc) {
  doc.reset();
  pugi::xml_node rPr = doc.append_child("rPr");
  while (!key.empty()) {
    const size_t end = key.find('\1');
    std::string_view element = key.substr(0, end);
    key.remove_prefix(end == std::string_view::npos ? key.size() : end + 1);
    size_t zero = element.find('\0');
    pugi::xml_node c = rPr.append_child(std::string(element.substr(0, zero)).c_str());
    while (zero != std::string_view::npos) {
      element.remove_prefix(zero + 1);
      const size_t z2 = element.find('\0');
      const std::string attr(element.substr(0, z2));
      element.remove_prefix(z2 == std::string_view::npos ? element.size() : z2 + 1);
      zero = element.find('\0');
      c.append_attribute(attr.c_str()).set_value(std::string(element.substr(0, zero)).c_str());
    }
  }
  return rPr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared strings

void TsSpreadOOXMLReader::ReadSharedStrings(TStream& stream, const std::string& part) {
  struct TState {
    TsSpreadOOXMLReader* self;
    TExpatRun* run;
    int depth = 0;
    int siDepth = -1;       // depth of the open "si"
    int skipDepth = -1;     // inside "rPh"
    bool inT = false;
    std::string t;
    std::string si;         // the text of the open "si" so far
    uint64_t total = 0;     // text bytes of all strings so far
    uint64_t budget;        // pool bytes allowed
    uint32_t chars = 0;     // characters of the open "si" so far
    uint32_t firstRun = 0;  // its first entry in FRuns
    int rPrDepth = -1;      // inside a run's "rPr"
    // The run properties as text (element and attribute names and values, separated by 0
    // and 1 bytes): equal properties are read once.
    std::string rPrKey;
    absl::flat_hash_map<std::string, int32_t> rPrFonts;
    pugi::xml_document rPr;
  } st{this, nullptr, 0, -1, -1, false, {}, {}, 0, 0, 0, 0, -1, {}, {}, {}};
  TExpatRun run(part);
  st.run = &run;
  const int64_t size = stream.GetSize();
  st.budget = static_cast<uint64_t>(size > 0 ? size : 0);
  XML_SetUserData(run.Parser(), &st);
  // The declared count reserves at most what the part could hold.
  XML_SetElementHandler(
      run.Parser(),
      [](void* ud, const XML_Char* name, const XML_Char** atts) {
        auto* s = static_cast<TState*>(ud);
        ++s->depth;
        std::string_view n = LocalName(name);
        if (s->depth == 1) {
          if (const char* c = AttrOf(atts, "uniqueCount")) {
            uint64_t count;
            if (StrictUInt(c, count)) {
              s->self->FStringIds.reserve(std::min<uint64_t>(count, s->budget / 8 + 16));
              // A distinct text takes at least "<si><t>x</t></si>" of the part.
              s->self->FWorkbook->SharedStrings().Reserve(std::min<uint64_t>(count, s->budget / 16 + 16));
            }
          }
        } else if (s->depth == 2 && n == "si") {
          s->siDepth = 2;
          s->chars = 0;
          s->firstRun = static_cast<uint32_t>(s->self->FRuns.size());
          if (!s->self->FRunStarts.empty()) s->self->FRunStarts.push_back(s->firstRun);
          // Interned when the "si" ends: one copy of each text, in the workbook's table.
          s->self->FStringIds.push_back(TsSharedStrings::kNoText);
          s->si.clear();
        } else if (s->rPrDepth > 0) {
          if (s->depth == s->rPrDepth + 1) {
            s->rPrKey += name;
            for (const XML_Char** a = atts; *a; a += 2) {
              s->rPrKey += '\0';
              s->rPrKey += a[0];
              s->rPrKey += '\0';
              s->rPrKey += a[1];
            }
            s->rPrKey += '\1';
          }
        } else if (s->siDepth > 0 && s->skipDepth < 0) {
          if (n == "rPr" && s->depth == 4) {
            s->rPrDepth = s->depth;
            s->rPrKey.clear();
          } else if (n == "rPh") {
            s->skipDepth = s->depth;
          } else if (n == "t" && (s->depth == 3 || s->depth == 4)) {
            s->inT = true;
            s->t.clear();
          }
        }
      },
      [](void* ud, const XML_Char* name) {
        auto* s = static_cast<TState*>(ud);
        if (s->skipDepth == s->depth) {
          s->skipDepth = -1;
        } else if (s->rPrDepth == s->depth) {
          s->rPrDepth = -1;
          TsSpreadOOXMLReader& r = *s->self;
          auto [it, added] = s->rPrFonts.try_emplace(s->rPrKey, 0);
          if (added) it->second = r.WorkbookFont(r.ReadFont(RunPropertiesNode(s->rPrKey, s->rPr), true));
          const int32_t font = it->second;
          if (r.FRuns.size() > s->firstRun && r.FRuns.back().FirstIndex == static_cast<int32_t>(s->chars) + 1)
            r.FRuns.back().FontIndex = font;  // a run without text
          else
            r.FRuns.push_back({static_cast<int32_t>(s->chars) + 1, font, -1});
        } else if (s->inT && LocalName(name) == "t") {
          s->inT = false;
          DecodeXEscapes(s->t);
          s->chars += static_cast<uint32_t>(Utf8Length(s->t));
          s->si += s->t;
          s->total += s->t.size();
          if (s->total > 0xFFFFFFF0u) {
            s->run->Stop("The shared strings of the workbook exceed 4 GiB.");
          }
        } else if (s->depth == s->siDepth) {
          s->siDepth = -1;
          TsSpreadOOXMLReader& r = *s->self;
          if (!s->si.empty()) r.FStringIds.back() = r.FWorkbook->SharedStrings().Intern(s->si);
          // From the first string with runs on, every string notes where its runs begin.
          if (r.FRuns.size() > s->firstRun && r.FRunStarts.empty())
            r.FRunStarts.assign(r.FStringIds.size(), s->firstRun);
        }
        --s->depth;
      });
  XML_SetCharacterDataHandler(run.Parser(), [](void* ud, const XML_Char* text, int len) {
    auto* s = static_cast<TState*>(ud);
    if (s->inT && s->skipDepth < 0) s->t.append(text, static_cast<size_t>(len));
  });
  // The DOCTYPE handler needs the run as its user data: route through the state.
  XML_SetStartDoctypeDeclHandler(run.Parser(), [](void* ud, const XML_Char*, const XML_Char*,
                                                 const XML_Char*, int) {
    auto* s = static_cast<TState*>(ud);
    s->run->Stop(FormatText("Error in %s at line %d: DOCTYPE is not allowed",
                            {s->run->Part(), static_cast<int>(XML_GetCurrentLineNumber(s->run->Parser()))}));
  });
  run.Run(stream);
}

// ---------------------------------------------------------------------------------------------
// Worksheet

// The attributes of a what-if table's "f" element.
struct TTableAttrs {
  std::string Ref, Input[2];
  bool TwoInputs = false, RowTable = false, Deleted[2] = {false, false};
};

class TOOXMLSheetParser {
 public:
  TOOXMLSheetParser(TsSpreadOOXMLReader& reader, TExpatRun& run)
      : r_(reader), run_(run), wb_(reader.FWorkbook), sheet_(reader.FWorksheet) {
    readFormulas_ = wb_->Options.Contains(boReadFormulas) && !r_.FIsVirtualMode;
  }
  ~TOOXMLSheetParser() { gScannedCells.fetch_add(scanned_, std::memory_order_relaxed); }

  static void OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* p = static_cast<TOOXMLSheetParser*>(ud);
    try {
      p->Start(name, atts);
    } catch (...) {
      p->run_.StopWith(std::current_exception());
    }
  }
  static void OnEnd(void* ud, const XML_Char* name) {
    auto* p = static_cast<TOOXMLSheetParser*>(ud);
    try {
      p->End(name);
    } catch (...) {
      p->run_.StopWith(std::current_exception());
    }
  }
  static void OnText(void* ud, const XML_Char* text, int len) {
    auto* p = static_cast<TOOXMLSheetParser*>(ud);
    if (p->collect_) {
      p->collect_->append(text, static_cast<size_t>(len));
    } else if (p->capture_ && p->captureSkip_ == 0) {
      pugi::xml_node last = p->node_.last_child();
      if (last && last.type() == pugi::node_pcdata)
        last.set_value((std::string(last.value()) + std::string(text, static_cast<size_t>(len))).c_str());
      else
        p->node_.append_child(pugi::node_pcdata).set_value(std::string(text, static_cast<size_t>(len)).c_str());
    }
  }
  static void OnDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* p = static_cast<TOOXMLSheetParser*>(ud);
    p->run_.Stop(FormatText("Error in %s at line %d: DOCTYPE is not allowed",
                            {p->run_.Part(), static_cast<int>(XML_GetCurrentLineNumber(p->run_.Parser()))}));
  }

  // Reads the part: expat up to and including the sheetData start tag, the scanner over the
  // cells, then expat again from the sheetData end tag, or from the first thing the scanner
  // does not read itself (expat then has the rest of the part).
  void Read(TStream& in) {
    in_ = &in;
    if (!gScannerEnabled.load(std::memory_order_relaxed)) return FeedRest(0);
    // The start tag of sheetData, found in the raw bytes and confirmed by expat.
    size_t searchFrom = 0, tagAt = 0;
    const char* close = nullptr;
    for (;;) {
      const size_t found = FindSheetData(searchFrom);
      if (found != std::string_view::npos) {
        tagAt = found;
        close = static_cast<const char*>(std::memchr(buf_.get() + tagAt, '>', len_ - tagAt));
        if (close) break;
      }
      // The part before the cells is small; a sheet without them needs no scanner.
      if (len_ > kMaxPrefix || !More()) return FeedRest(0);
    }
    const size_t tagEnd = static_cast<size_t>(close - buf_.get()) + 1;
    if (!Utf8Declared(std::string_view(buf_.get(), tagAt)) || close[-1] == '/')
      return FeedRest(0);
    run_.Feed(buf_.get(), tagAt, false);
    run_.Feed(buf_.get() + tagAt, tagEnd - tagAt, false);
    if (sheetDataAt_ != static_cast<XML_Index>(tagAt) || state_ != sSheetData || depth_ != 2)
      return FeedRest(tagEnd);
    pos_ = lineFrom_ = tagEnd;
    scanning_ = true;
    for (;;) {
      const xs::TScan r = ScanUnit();
      if (r == xs::kDone) continue;
      if (r == xs::kMore && More()) continue;
      break;
    }
    // Expat goes on where the scanner stopped, on the same line and inside the open row.
    const uint64_t lines = lines_ + Lines(buf_.get() + lineFrom_, buf_.get() + pos_);
    const std::string breaks(static_cast<size_t>(std::min<uint64_t>(lines, 1 << 16)), '\n');
    for (uint64_t left = lines; left > 0; left -= std::min<uint64_t>(left, breaks.size()))
      run_.Feed(breaks.data(), static_cast<size_t>(std::min<uint64_t>(left, breaks.size())), false);
    if (inRow_) {
      resumeRow_ = true;
      const std::string tag = "<" + rowName_ + ">";
      run_.Feed(tag.data(), tag.size(), false);
    }
    FeedRest(pos_);
  }

 private:
  static constexpr size_t kStep = size_t{1} << 18;
  static constexpr size_t kMaxPrefix = size_t{64} << 20;
  // An encoding other than UTF-8 is read by expat alone.
  static bool Utf8Declared(std::string_view prefix) {
    if (prefix.substr(0, 3) == "\xEF\xBB\xBF") prefix.remove_prefix(3);
    if (prefix.substr(0, 5) != "<?xml") return true;
    std::string_view decl = prefix.substr(0, prefix.find("?>"));
    const size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return true;
    decl.remove_prefix(at + 8);
    const size_t q = decl.find_first_of("\"'");
    if (q == std::string_view::npos) return false;
    const size_t q2 = decl.find(decl[q], q + 1);
    return q2 != std::string_view::npos && SameText(decl.substr(q + 1, q2 - q - 1), "UTF-8");
  }

  static uint64_t Lines(const char* b, const char* e) { return xml_scan::ExpatLineBreaks(b, e); }

  // Appends the next piece of the part to the buffer, first dropping what was scanned.
  bool More() {
    if (inEof_) return false;
    if (scanning_ && pos_ > 0) {
      lines_ += Lines(buf_.get() + lineFrom_, buf_.get() + pos_);
      std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = lineFrom_ = 0;
    }
    if (xml_scan::ReadNextPiece(*in_, buf_, len_, cap_, kStep)) return true;
    inEof_ = true;
    return false;
  }

  // Feeds the buffer from `from` and the rest of the stream to expat.
  void FeedRest(size_t from) {
    if (len_ > from) run_.Feed(buf_.get() + from, len_ - from, false);
    scanning_ = false;
    pos_ = len_ = 0;
    while (More()) {
      run_.Feed(buf_.get(), len_, false);
      len_ = 0;
    }
    run_.Feed(nullptr, 0, true);
  }

  // The offset of "<sheetData" or "<prefix:sheetData" from searchFrom on, npos when not in
  // the buffer yet (searchFrom then moves on).
  size_t FindSheetData(size_t& searchFrom) {
    static constexpr std::string_view kName = "sheetData";
    std::string_view text(buf_.get(), len_);
    for (size_t at = text.find(kName, searchFrom); at != std::string_view::npos;
         at = text.find(kName, at + 1)) {
      if (at + kName.size() >= len_) {
        searchFrom = at;
        return std::string_view::npos;
      }
      const char next = text[at + kName.size()];
      size_t lt = at;
      if (lt > 0 && text[lt - 1] == ':') {
        --lt;
        while (lt > 0 && xs::NameChar(text[lt - 1]) && text[lt - 1] != ':') --lt;
      }
      if (lt > 0 && text[lt - 1] == '<' && (xs::Space(next) || next == '>' || next == '/'))
        return lt - 1;
    }
    searchFrom = len_ > 64 ? len_ - 64 : 0;
    return std::string_view::npos;
  }

  // One unit of sheetData: whitespace, a row's start or end tag, or a whole cell.
  xs::TScan ScanUnit() {
    const char* p = buf_.get() + pos_;
    const char* e = buf_.get() + len_;
    while (p < e && xs::Space(*p)) ++p;
    pos_ = static_cast<size_t>(p - buf_.get());
    if (e - p < 2) return xs::kMore;
    if (*p != '<') return xs::kOther;
    xs::TScan r;
    if (!inRow_) {
      // The end of sheetData and anything but a row are expat's.
      if (p[1] == '/') return xs::kOther;
      r = ScanRow(p, e);
    } else if (p[1] == '/') {
      r = xs::EndTag(p, e, rowName_);
      if (r == xs::kDone) inRow_ = false;
    } else {
      r = ScanCell(p, e);
      if (r == xs::kDone) ++scanned_;
    }
    if (r == xs::kDone) pos_ = static_cast<size_t>(p - buf_.get());
    return r;
  }

  xs::TScan ScanRow(const char*& p, const char* e) {
    xs::TTag& tag = tag_;
    const xs::TScan r = xs::StartTag(p, e, tag);
    if (r != xs::kDone) return r;
    if (LocalName(tag.name) != "row") return xs::kOther;
    // The row's attributes as expat gives them.
    rowAttrText_.clear();
    for (int i = 0; i < tag.count; ++i) {
      rowAttrText_.append(tag.attrs[i].name) += '\0';
      rowAttrText_.append(tag.attrs[i].value) += '\0';
    }
    const XML_Char* atts[2 * xs::kMaxAttrs + 1];
    const char* at = rowAttrText_.c_str();
    for (int i = 0; i < 2 * tag.count; ++i) {
      atts[i] = at;
      at += std::strlen(at) + 1;
    }
    atts[2 * tag.count] = nullptr;
    StartRow(atts);
    if (!tag.empty) {
      inRow_ = true;
      rowName_.assign(tag.name);
    }
    return xs::kDone;
  }

  // A whole cell, read before any of it is stored: expat reads it anew when the scanner
  // cannot.
  xs::TScan ScanCell(const char*& p, const char* e) {
    xs::TTag& tag = tag_;
    xs::TScan r = xs::StartTag(p, e, tag);
    if (r != xs::kDone) return r;
    if (LocalName(tag.name) != "c") return xs::kOther;
    bool hasV = false, hasF = false;
    std::string_view ft, fref, fsi;
    if (!tag.empty) {
      xs::TTag& child = child_;
      for (;;) {
        while (p < e && xs::Space(*p)) ++p;
        if (e - p < 2) return xs::kMore;
        if (*p != '<') return xs::kOther;
        if (p[1] == '/') {
          r = xs::EndTag(p, e, tag.name);
          if (r != xs::kDone) return r;
          break;
        }
        r = xs::StartTag(p, e, child);
        if (r != xs::kDone) return r;
        const std::string_view n = LocalName(child.name);
        if (n == "v") {
          hasV = true;
          scanValue_.clear();
          r = xs::ElementText(p, e, child, scanValue_);
        } else if (n == "f") {
          hasF = true;
          ft = child.Get("t");
          fref = child.Get("ref");
          fsi = child.Get("si");
          if (ft == "dataTable") scanTable_ = TableAttrs([&child](const char* a) { return child.Get(a); });
          scanFormula_.clear();
          r = xs::ElementText(p, e, child, scanFormula_);
        } else if (n == "is") {
          hasV = true;
          scanValue_.clear();
          r = child.empty ? xs::kDone : InlineText(p, e, child.name);
        } else {
          return xs::kOther;
        }
        if (r != xs::kDone) return r;
      }
    }
    StartCell(tag.Get("r"), tag.Get("t"), tag.Get("s"));
    NoteCellMetadata(tag.Get("cm"));
    hasV_ = hasV;
    value_.swap(scanValue_);
    if (hasF) {
      hasF_ = true;
      formula_.swap(scanFormula_);
      StartFormula(ft, fref, fsi);
      if (fDataTable_) std::swap(table_, scanTable_);
    }
    FinishCell();
    return xs::kDone;
  }

  // The "t" elements of an inline string up to the end tag of "is"; runs are expat's.
  xs::TScan InlineText(const char*& p, const char* e, std::string_view isName) {
    xs::TTag& t = inner_;
    for (;;) {
      while (p < e && xs::Space(*p)) ++p;
      if (e - p < 2) return xs::kMore;
      if (*p != '<') return xs::kOther;
      if (p[1] == '/') return xs::EndTag(p, e, isName);
      xs::TScan r = xs::StartTag(p, e, t);
      if (r != xs::kDone) return r;
      if (LocalName(t.name) != "t") return xs::kOther;
      r = xs::ElementText(p, e, t, scanValue_);
      if (r != xs::kDone) return r;
    }
  }

  enum TState : uint8_t { sNone, sSheetData, sRow, sCell, sInline, sInlineRun };

  void Start(const XML_Char* name, const XML_Char** atts) {
    ++depth_;
    if (capture_) {
      if (captureSkip_ > 0 || depth_ - captureDepth_ >= kMaxSubtreeDepth) {
        ++captureSkip_;
        return;
      }
      node_ = node_.append_child(name);
      for (const XML_Char** a = atts; *a; a += 2) node_.append_attribute(a[0]).set_value(a[1]);
      return;
    }
    std::string_view n = LocalName(name);
    switch (depth_) {
      case 1: return;
      case 2:
        if (n == "sheetData") {
          state_ = sSheetData;
          sheetDataAt_ = XML_GetCurrentByteIndex(run_.Parser());
        } else {
          capture_ = true;
          captureDepth_ = depth_;
          doc_.reset();
          node_ = doc_.append_child(name);
          for (const XML_Char** a = atts; *a; a += 2) node_.append_attribute(a[0]).set_value(a[1]);
        }
        return;
      case 3:
        if (state_ == sSheetData && n == "row") {
          state_ = sRow;
          // The scanner read this row's start tag already.
          if (resumeRow_) resumeRow_ = false;
          else StartRow(atts);
        }
        return;
      case 4:
        if (state_ == sRow && n == "c") {
          state_ = sCell;
          StartCell(Attr(atts, "r"), Attr(atts, "t"), Attr(atts, "s"));
          NoteCellMetadata(Attr(atts, "cm"));
        }
        return;
      case 5:
        if (state_ != sCell) return;
        if (n == "v") {
          hasV_ = true;
          value_.clear();
          collect_ = &value_;
        } else if (n == "f") {
          hasF_ = true;
          formula_.clear();
          collect_ = &formula_;
          StartFormula(Attr(atts, "t"), Attr(atts, "ref"), Attr(atts, "si"));
          if (fDataTable_) table_ = TableAttrs([atts](const char* a) { return Attr(atts, a); });
        } else if (n == "is") {
          state_ = sInline;
          hasV_ = true;
          value_.clear();
        }
        return;
      case 6:
        if (state_ == sInline) {
          if (n == "t") collect_ = &value_;
          else if (n == "r") state_ = sInlineRun;
        }
        return;
      case 7:
        if (state_ == sInlineRun && n == "t") collect_ = &value_;
        return;
      default: return;
    }
  }

  void End(const XML_Char* name) {
    if (capture_) {
      if (captureSkip_ > 0) {
        --captureSkip_;
      } else if (depth_ == captureDepth_) {
        capture_ = false;
        Dispatch(doc_.first_child());
        doc_.reset();
      } else {
        node_ = node_.parent();
      }
      --depth_;
      return;
    }
    collect_ = nullptr;
    switch (depth_) {
      case 2: if (state_ == sSheetData) state_ = sNone; break;
      case 3: if (state_ == sRow) state_ = sSheetData; break;
      case 4:
        if (state_ == sCell) {
          FinishCell();
          state_ = sRow;
        }
        break;
      case 5: if (state_ == sInline) state_ = sCell; break;
      case 6: if (state_ == sInlineRun) state_ = sInline; break;
      default: break;
    }
    (void)name;
    --depth_;
  }

  // An attribute's value; a missing one has no data (an empty one has).
  static std::string_view Attr(const XML_Char** atts, const char* name) {
    const char* v = AttrOf(atts, name);
    return v ? std::string_view(v) : std::string_view();
  }

  void StartRow(const XML_Char** atts) {
    const char* rs = AttrOf(atts, "r");
    uint64_t v;
    if (rs && StrictUInt(rs, v) && v >= 1 && v <= 0xFFFFFFFFull)
      row_ = static_cast<uint32_t>(v - 1);
    else
      row_ = rowSeen_ ? row_ + 1 : 0;
    rowSeen_ = true;
    col_ = UINT32_MAX;  // the next cell without "r" is column A
    if (row_ < kMaxRows) ReadRowAttributes(atts);
  }

  void StartCell(std::string_view rs, std::string_view t, std::string_view s) {
    // Nothing of the previous cell may show through: a cell without "v" has no value.
    hasV_ = hasF_ = false;
    value_.clear();
    formula_.clear();
    fShared_ = fRef_ = fSiValid_ = fArray_ = fDataTable_ = false;
    uint32_t row, col;
    if (rs.data() && ParseA1(rs, row, col)) {
      row_ = row;
      col_ = col;
    } else {
      ++col_;  // numbered by position
    }
    type_ = t;
    style_ = -1;
    if (!s.empty()) {
      uint64_t v;
      if (!StrictUInt(s, v) || v > 0x7FFFFFFF)
        throw EReVuriradedozReader(FormatText("Invalid cell style \"%s\" in %s.", {std::string(s), Where()}));
      style_ = static_cast<int64_t>(v);
    }
  }

  void StartFormula(std::string_view t, std::string_view ref, std::string_view si) {
    fShared_ = t == "shared";
    fRef_ = !ref.empty();
    fArray_ = t == "array";
    if (fArray_) arrayRef_ = ref;
    fDataTable_ = t == "dataTable";
    fSiValid_ = si.data() && StrictUInt(si, fSi_);
  }

  // The attributes of a what-if table's "f" element, read through get (a name to its value).
  template <class Get>
  static TTableAttrs TableAttrs(const Get& get) {
    auto flag = [&get](const char* name) {
      const std::string_view v = get(name);
      return v == "1" || SameText(v, "true");
    };
    TTableAttrs a;
    a.Ref = get("ref");
    a.Input[0] = get("r1");
    a.Input[1] = get("r2");
    a.TwoInputs = flag("dt2D");
    a.RowTable = flag("dtr");
    a.Deleted[0] = flag("del1");
    a.Deleted[1] = flag("del2");
    return a;
  }

  // Height, format and hidden state of a row.
  void ReadRowAttributes(const XML_Char** atts) {
    TRow info;
    const char* ht = AttrOf(atts, "ht");
    const char* custom = AttrOf(atts, "customHeight");
    if (ht) {
      double pts;
      auto r = std::from_chars(ht, ht + std::strlen(ht), pts);
      if (r.ec != std::errc() || *r.ptr || !*ht || !(pts >= 0 && pts < 1e6))
        throw EReVuriradedozReader(FormatText("Invalid row height \"%s\".", {ht}));
      info.Height = static_cast<float>(wb_->ConvertUnits(pts, suPoints, wb_->Units));
      info.RowHeightType = custom && (std::string_view(custom) == "1" || SameText(custom, "true")) ? rhtCustom : rhtAuto;
    } else {
      info.Height = sheet_->GetDefaultRowHeight(wb_->Units);
      info.RowHeightType = rhtDefault;
    }
    const char* cf = AttrOf(atts, "customFormat");
    const char* s = AttrOf(atts, "s");
    if (cf && (std::string_view(cf) == "1" || SameText(cf, "true")) && s && *s)
      info.FormatIndex = r_.XfWorkbookIndex(s);
    const char* hidden = AttrOf(atts, "hidden");
    info.Hidden = hidden && (std::string_view(hidden) == "1" || SameText(hidden, "true"));
    if (const char* level = AttrOf(atts, "outlineLevel"))
      info.OutlineLevel = ooxml::ReadOutlineLevel(level, *wb_, *sheet_, outlineLogged_);
    if (const char* c = AttrOf(atts, "collapsed"))
      info.Collapsed = std::string_view(c) == "1" || SameText(c, "true");
    if (info.RowHeightType == rhtDefault && info.FormatIndex == 0 && !info.Hidden &&
        info.OutlineLevel == 0 && !info.Collapsed)
      return;
    if (r_.FIsVirtualMode) return;
    sheet_->WriteRowInfo(row_, info);
  }

  std::string CellName() const { return GetCellString(row_, col_); }
  // "cell E2 of sheet "Data"", for messages.
  std::string Where() const {
    return FormatText("cell %s of sheet \"%s\"", {CellName(), sheet_->GetName()});
  }

  [[noreturn]] void BadNumber() const {
    throw EReVuriradedozReader(FormatText("Invalid number \"%s\" in %s.", {value_, Where()}));
  }

  // Spaces and line breaks around the number are allowed, as other programs allow them.
  double Number() const {
    double v;
    const char* b = value_.data();
    const char* e = b + value_.size();
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n')) ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) --e;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || b == e) BadNumber();
    return v;
  }

  void FinishCell() {
    if (row_ >= kMaxRows || col_ >= kMaxCols) {
      if (!limitLogged_) {
        limitLogged_ = true;
        wb_->AddErrorMsgFmt("Cells outside the sheet limits were skipped in sheet \"%s\".",
                            {sheet_->GetName()});
      }
      return;
    }
    TCell* cell;
    if (r_.FIsVirtualMode) {
      InitCell(sheet_, row_, col_, scratch_);
      cell = scratch_.get();
    } else {
      cell = sheet_->AddCell(row_, col_);
    }
    uint8_t kind = TsSpreadOOXMLReader::kKindNumber;
    if (style_ >= 0) {
      TsSpreadOOXMLReader::TXf& xf = r_.ResolveXf(static_cast<uint32_t>(style_));
      cell->FormatIndex = xf.WorkbookIndex;
      kind = xf.Kind;
    }
    if (hasF_ && readFormulas_) ReadFormula(cell);
    else if (readFormulas_ && !tables_.empty()) ReadTableMember(cell);
    std::string_view t = type_;
    // An empty value (formulas saved without results) reads like a missing one.
    if (hasV_ && value_.empty() && t != "str" && t != "inlineStr") hasV_ = false;
    if (t.empty() || t == "n") {
      // A text format ("@") only says how the number is shown: it stays a number.
      if (!hasV_) {
        cell->ContentType = ctEmpty;
      } else {
        double v = Number();
        if (kind == TsSpreadOOXMLReader::kKindDateTime) {
          cell->ContentType = ctDateTime;
          cell->DateTimeValue = ConvertExcelDateTimeToDateTime(v, r_.FDateMode);
        } else if (kind == TsSpreadOOXMLReader::kKindInterval) {
          cell->ContentType = ctDateTime;
          cell->DateTimeValue = v;
        } else {
          cell->ContentType = ctNumber;
          cell->NumberValue = v;
        }
      }
    } else if (t == "s") {
      if (!hasV_) {
        cell->ContentType = ctEmpty;
      } else {
        uint64_t idx;
        if (!StrictUInt(value_, idx) || idx >= r_.SharedStringCount())
          throw EReVuriradedozReader(
              FormatText("Invalid shared string index \"%s\" in %s.", {value_, Where()}));
        const uint32_t id = &cell->Texts() == &wb_->SharedStrings()
                                ? r_.SharedStringId(static_cast<uint32_t>(idx))
                                : TsSharedStrings::kNoText;
        if (id != TsSharedStrings::kNoText) {
          cell->SetTextId(id);  // no string per cell: the workbook's entry is shared
          cell->ContentType = ctText;
        } else {
          SetText(cell, std::string(r_.SharedString(static_cast<uint32_t>(idx))));
        }
        if (idx < r_.FRunStarts.size() && cell->ContentType == ctText) {
          const uint32_t begin = r_.FRunStarts[idx];
          const uint32_t end = idx + 1 < r_.FRunStarts.size() ? r_.FRunStarts[idx + 1]
                                                              : static_cast<uint32_t>(r_.FRuns.size());
          if (begin < end)
            cell->SetRichTextParams(TsRichTextParams(r_.FRuns.data() + begin, r_.FRuns.data() + end));
        }
      }
    } else if (t == "str" || t == "inlineStr") {
      DecodeXEscapes(value_);
      SetText(cell, value_);
    } else if (t == "b") {
      if (!hasV_) {
        cell->ContentType = ctEmpty;
      } else {
        cell->ContentType = ctBoolean;
        cell->BoolValue = value_ == "1";
      }
    } else if (t == "e") {
      TsErrorValue e;
      if (!hasV_ || value_.empty()) {
        cell->ContentType = ctEmpty;
      } else if (TryStrToErrorValue(value_, e) && e != errOK && e != errFormulaNotSupported) {
        cell->ContentType = ctError;
        cell->ErrorValue = e;
      } else {
        wb_->AddErrorMsgFmt("Unknown error value \"%s\" in %s read as text.", {value_, Where()});
        SetText(cell, value_);
      }
    } else if (t == "d") {
      double v;
      if (!hasV_) {
        cell->ContentType = ctEmpty;
      } else if (ParseISODateTime(value_, v)) {
        cell->ContentType = ctDateTime;
        cell->DateTimeValue = v;
      } else {
        throw EReVuriradedozReader(
            FormatText("Invalid date \"%s\" in %s.", {value_, Where()}));
      }
    } else {
      throw EReVuriradedozReader(FormatText("Unknown data type \"%s\" in %s.", {type_, Where()}));
    }
    if (r_.FIsVirtualMode && wb_->OnReadCellData) wb_->OnReadCellData(sheet_, row_, col_, cell);
  }

  static void SetText(TCell* cell, const std::string& text) {
    cell->SetTextValue(text);
    cell->ContentType = text.empty() ? ctEmpty : ctText;
  }

  void ReadFormula(TCell* cell) {
    if (fDataTable_) {
      ReadDataTable(cell);
      return;
    }
    if (fShared_ && !fRef_) {
      // A dependent: the master's formula moved here.
      auto it = fSiValid_ ? masters_.find(fSi_) : masters_.end();
      TCell* master = it == masters_.end() ? nullptr : sheet_->FindCell(it->second.first, it->second.second);
      // A master kept as read has no parsed form to move to the dependents.
      const TsFormula* record = master && HasFormula(master) ? sheet_->Formulas.FindFormula(master)
                                                             : nullptr;
      // A master kept as read (a structured reference, say) lends its text, moved here.
      if (record && record->Kept == kfExcelText && !r_.FIsVirtualMode &&
          MoveKeptSharedFormula(record->Text, int64_t{row_} - master->Row,
                                int64_t{col_} - master->Col, movedFormula_)) {
        sheet_->KeepFormula(cell, kfExcelText, movedFormula_);
        return;
      }
      if (!record || record->IsKept()) {
        wb_->AddErrorMsgFmt(
            "Shared formula %s of cell \"%s!%s\" has no valid master: the cached value was kept.",
            {fSiValid_ ? std::to_string(fSi_) : std::string("?"), sheet_->GetName(), CellName()});
        return;
      }
      CopyGuarded(master, cell);
      return;
    }
    // Function prefixes ("_xlfn.") stay: the engine reads known functions through them and
    // keeps the others as written.
    if (formula_.empty()) return;
    if (dynamic_ && !r_.FIsVirtualMode) {
      ReadDynamicFormula(cell);
      return;
    }
    if (fArray_) {
      ReadArrayFormula(cell);
      return;
    }
    WriteGuarded(cell);
    if (fShared_ && fSiValid_ && HasFormula(cell)) masters_[fSi_] = {row_, col_};
  }

  // The cell's "cm": whether its metadata block marks a dynamic formula.
  void NoteCellMetadata(std::string_view cm) {
    uint64_t i = 0;
    dynamic_ = !cm.empty() && StrictUInt(cm, i) && i >= 1 && i <= r_.FDynamicCellMeta.size() &&
               r_.FDynamicCellMeta[i - 1];
  }

  // A dynamic formula: "ref" is its spill range, whose cells hold the values it spilled (they
  // become its spill once the sheet is read, not cells in its way).
  void ReadDynamicFormula(TCell* cell) {
    uint32_t r1 = row_, c1 = col_, r2 = row_, c2 = col_;
    const bool range = fArray_ && !arrayRef_.empty() &&
                       ParseCellRangeString(arrayRef_, r1, c1, r2, c2);
    try {
      sheet_->WriteFormula(cell, formula_, false, true);
    } catch (const EReVuriradedozReader&) {
      throw;
    } catch (const std::exception& e) {
      wb_->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s",
                          {sheet_->GetName(), CellName(), e.what()});
      return;
    }
    if (range && r1 == row_ && c1 == col_ && (r2 > r1 || c2 > c1) && HasFormula(cell))
      Spills.push_back({r1, c1, r2, c2});
  }

  // <f t="dataTable" ref="B2:D5" dt2D=".." dtr=".." r1=".." r2="..">, on the first cell of a
  // what-if table: every cell of ref (the others come without "f") becomes
  // TABLE(row input, column input), as a table read from .xls, and keeps its saved value. With
  // two inputs r1 is the row input and r2 the column input; with one, r1 is the row input of a
  // row table (dtr) and else the column input.
  void ReadDataTable(TCell* cell) {
    const TTableAttrs& a = table_;
    auto keep = [&](const char* why) {
      wb_->AddErrorMsgFmt("What-if table of cell \"%s!%s\" (range \"%s\") %s: its cells keep their "
                          "values without formulas.", {sheet_->GetName(), CellName(), a.Ref, why});
    };
    uint32_t r1, c1, r2, c2;
    if (!ParseCellRangeString(a.Ref, r1, c1, r2, c2)) {
      if (!ParseCellString(a.Ref, r1, c1)) return keep("has no valid range");
      r2 = r1, c2 = c1;
    }
    if (r1 != row_ || c1 != col_ || r2 < r1 || c2 < c1) return keep("does not start at the cell");
    if (r2 >= kMaxRows || c2 >= kMaxCols) return keep("reaches past the sheet");
    if ((uint64_t{r2} - r1 + 1) * (uint64_t{c2} - c1 + 1) > kMaxTableCells)
      return keep("is larger than this program computes");
    const int inputs = a.TwoInputs ? 2 : 1;
    uint32_t inRow[2], inCol[2];
    for (int k = 0; k < inputs; ++k) {
      if (a.Deleted[k]) return keep("has lost an input cell");
      if (!ParseCellString(a.Input[k], inRow[k], inCol[k]) || inRow[k] >= kMaxRows ||
          inCol[k] >= kMaxCols)
        return keep("has an input that is no cell");
    }
    // Tables with rows at or above this one: one holding any of ref's columns overlaps.
    auto it = tables_.upper_bound(c2);
    while (it != tables_.begin()) {
      --it;
      if (it->second.Row2 < row_) {
        it = tables_.erase(it);
        continue;
      }
      if (it->second.Col2 >= c1) return keep("overlaps another table");
      break;
    }
    if (r_.FIsVirtualMode) return;
    // TABLE(row input, column input), either left out for a table of one input.
    std::string text = "TABLE(";
    const bool rowFirst = a.TwoInputs || a.RowTable;
    if (rowFirst) text += GetCellString(inRow[0], inCol[0]);
    text += ',';
    if (a.TwoInputs) text += GetCellString(inRow[1], inCol[1]);
    else if (!rowFirst) text += GetCellString(inRow[0], inCol[0]);
    text += ')';
    TActiveTable& t = tables_[c1];
    t.Row2 = r2;
    t.Col2 = c2;
    t.Text = std::move(text);
    WriteTableFormula(cell, t.Text);
  }

  // A cell without "f" inside a what-if table read before.
  void ReadTableMember(TCell* cell) {
    auto it = tables_.upper_bound(col_);
    if (it == tables_.begin()) return;
    --it;
    if (it->second.Row2 < row_) {
      tables_.erase(it);
      return;
    }
    if (col_ <= it->second.Col2) WriteTableFormula(cell, it->second.Text);
  }

  void WriteTableFormula(TCell* cell, const std::string& text) {
    try {
      sheet_->WriteFormula(cell, text);
    } catch (const EReVuriradedozReader&) {
      throw;
    } catch (const std::exception& e) {
      wb_->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s", {sheet_->GetName(), CellName(), e.what()});
    }
  }

  // <f t="array" ref="A1:B2">: the range must start at this cell (a lone cell without ref).
  void ReadArrayFormula(TCell* cell) {
    uint32_t r1 = row_, c1 = col_, r2 = row_, c2 = col_;
    if (!arrayRef_.empty() && !ParseCellRangeString(arrayRef_, r1, c1, r2, c2) &&
        !ParseCellString(arrayRef_, r1, c1)) {
      r1 = ROWCOL_NONE;
    } else if (arrayRef_.find(':') == std::string::npos) {
      r2 = r1, c2 = c1;
    }
    if (r1 != row_ || c1 != col_) {
      wb_->AddErrorMsgFmt("Array formula of cell \"%s!%s\" has the range \"%s\": read as a "
                          "formula of the cell.", {sheet_->GetName(), CellName(), arrayRef_});
      WriteGuarded(cell);
      return;
    }
    if (r_.FIsVirtualMode) {
      WriteGuarded(cell);
      return;
    }
    try {
      sheet_->WriteArrayFormula(r1, c1, r2, c2, formula_);
      if (!HasFormula(cell)) {
        // Not parsed (logged): kept as read, still an array of its range.
        TsFormula* kept = sheet_->KeepFormula(cell, kfExcelText, formula_);
        cell->Flags.Include(cfArray);
        sheet_->Formulas.MarkArray(kept, r2 - r1 + 1, c2 - c1 + 1);
      }
    } catch (const EReVuriradedozReader&) {
      throw;
    } catch (const std::exception& e) {
      wb_->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s",
                          {sheet_->GetName(), CellName(), e.what()});
    }
  }

  // Formula-engine errors that escape the model's own logging go to the log; the cell keeps
  // its value.
  void WriteGuarded(TCell* cell) {
    try {
      if (!r_.FIsVirtualMode && ShareLastFormula(cell)) return;
      sheet_->WriteFormula(cell, formula_);
      RememberFormula(cell);
    } catch (const EReVuriradedozReader&) {
      throw;
    } catch (const std::exception& e) {
      wb_->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s", {sheet_->GetName(), CellName(), e.what()});
    }
  }
  // A table's calculated column repeats one text that names no cell relative to its own
  // ("[@Qty]*[@Price]"): its cells share the parsed form of the first, as a fill shares it.
  // Per column the text written last is remembered (what became of it is looked at only when
  // the next text is the same).
  void RememberFormula(const TCell* cell) {
    if (r_.FIsVirtualMode || col_ >= kMaxRememberedColumn) return;
    if (col_ >= lastFormulas_.size()) lastFormulas_.resize(col_ + 1);
    TLastFormula& last = lastFormulas_[col_];
    if (!HasFormula(cell)) {
      last.Text.clear();
      return;
    }
    last.Text = formula_;
    last.Row = row_;
    last.Moves = -1;
  }
  bool ShareLastFormula(TCell* cell) {
    if (col_ >= lastFormulas_.size() || lastFormulas_[col_].Text != formula_) return false;
    TLastFormula& l = lastFormulas_[col_];
    TsFormula* last = sheet_->Formulas.FindFormula(l.Row, col_);
    if (!last || last->IsKept() || !last->Parser) return false;
    if (l.Moves < 0) l.Moves = FormulaEngine().MovedWithCell(*last->Parser, 1, 1) ? 1 : 0;
    if (l.Moves != 0) return false;
    sheet_->UseFormulaInCell(cell, last);
    return true;
  }

  void CopyGuarded(TCell* master, TCell* cell) {
    const TCellContentType type = cell->ContentType;
    try {
      sheet_->CopyFormula(master, cell);
    } catch (const std::exception& e) {
      wb_->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s", {sheet_->GetName(), CellName(), e.what()});
    }
    cell->ContentType = type;
  }

  void Dispatch(const pugi::xml_node& node) {
    std::string_view n = LocalName(node.name());
    if (n == "mergeCells") {
      for (pugi::xml_node m = node.first_child(); m; m = m.next_sibling()) {
        if (m.type() != pugi::node_element || LocalName(m.name()) != "mergeCell") continue;
        uint32_t r1, c1, r2, c2;
        if (!ParseCellRangeString(m.attribute("ref").value(), r1, c1, r2, c2)) continue;
        if (r1 >= kMaxRows || r2 >= kMaxRows || c1 >= kMaxCols || c2 >= kMaxCols) continue;
        if (!r_.FIsVirtualMode) sheet_->MergeCellsFromFile(r1, c1, r2, c2);
      }
    } else if (n == "hyperlinks") {
      for (pugi::xml_node h = node.first_child(); h; h = h.next_sibling()) {
        if (h.type() != pugi::node_element || LocalName(h.name()) != "hyperlink") continue;
        TsSpreadOOXMLReader::THyperlinkData d;
        d.Ref = h.attribute("ref").value();
        for (pugi::xml_attribute a = h.first_attribute(); a; a = a.next_attribute())
          if (LocalName(a.name()) == "id" && std::string_view(a.name()) != "id") d.ID = a.value();
        d.Location = h.attribute("location").value();
        d.ToolTip = h.attribute("tooltip").value();
        r_.FHyperlinks.push_back(std::move(d));
      }
    } else {
      r_.ReadSheetChild(node);
    }
  }

  TsSpreadOOXMLReader& r_;
  TExpatRun& run_;
  TsWorkbook* wb_;
  TsWorksheet* sheet_;
  bool readFormulas_;
  int depth_ = 0;
  TState state_ = sNone;
  uint32_t row_ = 0, col_ = 0;
  bool rowSeen_ = false;
  std::string type_;
  int64_t style_ = -1;
  bool hasV_ = false, hasF_ = false, fShared_ = false, fRef_ = false, fSiValid_ = false;
  bool fArray_ = false, fDataTable_ = false;
  std::string arrayRef_;
  bool dynamic_ = false;  // the cell's metadata marks a dynamic formula

 public:
  std::vector<TsCellRange> Spills;  // of the dynamic formulas read

 private:
  TTableAttrs table_, scanTable_;
  // The what-if tables read in this sheet that reach the current row or below, by their first
  // column: those of one row hold disjoint columns. Cells of a table come in rows below its
  // first; one whose last row lies above the current one is dropped when met.
  struct TActiveTable {
    uint32_t Row2 = 0, Col2 = 0;
    std::string Text;
  };
  std::map<uint32_t, TActiveTable> tables_;
  // Cells a what-if table may have; a larger one keeps the values saved (computing a cell
  // looks through its table's rows and columns).
  static constexpr uint64_t kMaxTableCells = uint64_t{1} << 16;
  uint64_t fSi_ = 0;
  std::string value_, formula_, movedFormula_;
  // Per column, the formula written last by its text, in row Row; Moves tells whether moving
  // it changes it (-1: not known yet).
  struct TLastFormula {
    std::string Text;
    uint32_t Row = 0;
    int Moves = -1;
  };
  std::vector<TLastFormula> lastFormulas_;
  static constexpr uint32_t kMaxRememberedColumn = 16384;
  std::string* collect_ = nullptr;
  bool limitLogged_ = false;
  bool outlineLogged_ = false;
  TsScratchCell scratch_;
  absl::flat_hash_map<uint64_t, std::pair<uint32_t, uint32_t>> masters_;
  // The worksheet child being collected as a DOM.
  bool capture_ = false;
  int captureDepth_ = 0;
  int captureSkip_ = 0;
  pugi::xml_document doc_;
  pugi::xml_node node_;
  // The scanner: the part's bytes from pos_ on wait in buf_; newlines before lineFrom_ are
  // counted in lines_, so that expat's line numbers stay right after the handover.
  TStream* in_ = nullptr;
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0, len_ = 0, pos_ = 0, lineFrom_ = 0;
  uint64_t lines_ = 0;
  bool inEof_ = false, scanning_ = false, inRow_ = false, resumeRow_ = false;
  XML_Index sheetDataAt_ = -1;
  uint64_t scanned_ = 0;
  // Reused: a tag has room for many attributes.
  xs::TTag tag_, child_, inner_;
  std::string rowName_, rowAttrText_, scanValue_, scanFormula_;
};

void TsSpreadOOXMLReader::ReadSheet(TSheetEntry& entry, size_t index) {
  std::unique_ptr<TStream> member = FUnzip->OpenMemberAhead(entry.Part);
  if (!member) return;
  FHyperlinks.clear();
  FFitToPage = -1;
  FHaveFitCounts = false;
  {
    TExpatRun run(entry.Part);
    TOOXMLSheetParser parser(*this, run);
    XML_SetUserData(run.Parser(), &parser);
    XML_SetElementHandler(run.Parser(), TOOXMLSheetParser::OnStart, TOOXMLSheetParser::OnEnd);
    XML_SetCharacterDataHandler(run.Parser(), TOOXMLSheetParser::OnText);
    XML_SetStartDoctypeDeclHandler(run.Parser(), TOOXMLSheetParser::OnDoctype);
    parser.Read(*member);
    for (const TsCellRange& g : parser.Spills) FWorksheet->MarkSpillAfterReading(g);
  }
  member.reset();
  // The switch of fit-to-pages is sheetPr's, which comes before the page setup's counts.
  if (FFitToPage >= 0 || FHaveFitCounts) {
    if (FFitToPage == 1) FWorksheet->PageLayout.Options.Include(poFitToPages);
    else FWorksheet->PageLayout.Options.Exclude(poFitToPages);
  }
  if (!FIsVirtualMode) {
    FixCols(FWorksheet);
    FixRows(FWorksheet);
  }
  // The sheet's relationships: comments and hyperlink targets.
  absl::flat_hash_map<std::string, std::pair<std::string, std::string>> rels;
  bool haveRels = false;
  ReadRelationships(entry.Part, rels, haveRels);
  std::string commentsPart;
  if (haveRels) {
    NoteDroppedParts(rels);
    for (const auto& [id, rel] : rels)
      if (rel.first == "comments") commentsPart = rel.second;
    for (THyperlinkData& h : FHyperlinks) {
      if (h.ID.empty()) continue;
      auto it = rels.find(h.ID);
      if (it != rels.end() && it->second.first == "hyperlink") h.Target = it->second.second;
    }
  } else if (FSheets.size() == 1) {
    commentsPart = "xl/comments1.xml";
  }
  (void)index;
  if (!commentsPart.empty()) {
    pugi::xml_document doc;
    if (LoadPart(*FUnzip, commentsPart, doc))
      ReadComments(doc.document_element());
  }
  if (!FIsVirtualMode) ApplyHyperlinks();
  FHyperlinks.clear();
  // After the cells: a picture anchored at its cells takes its size from their rows.
  for (const auto& [id, rel] : rels)
    if (rel.first == "drawing") {
      if (FIsVirtualMode)
        FWorkbook->NoteDropped("pictures");
      else
        ReadDrawing(rel.second);
    }
}

namespace ooxml {

void SetSheetScannerEnabled(bool on) { gScannerEnabled.store(on, std::memory_order_relaxed); }
uint64_t SheetScannerCellCount() { return gScannedCells.load(std::memory_order_relaxed); }

}  // namespace ooxml

}  // namespace orla
