// Reading XML Spreadsheet 2003 documents: styles, names, worksheets with their columns, rows,
// cells (values, R1C1 formulas, links, merges, comments) and the options the writer writes.
//
// The document streams through expat (no DOM of it). The rows, nearly all of its bytes, are
// read by a scanner of their few element forms: at each row start expat reports, the scanner
// takes over after the tag and reads whole rows, applying one only once all of it is read; at
// anything else (a comment, rich text, a reference in an attribute, the table's end) the rest
// goes back to the same expat parser, which is given line feeds for the lines scanned and the
// end tag of the row it opened, so that it judges the document and counts its lines as if it
// had read every byte. Elements are matched by their local names, whatever their prefixes.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include <absl/container/flat_hash_map.h>

#include "orla/base/conversions.h"
#include "orla/formats/common/expat_run.h"
#include "orla/formats/common/view_zoom.h"
#include "orla/formats/common/scan_buffer.h"
#include "orla/formats/common/xml_scan.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/formats/ooxml/xml2003.h"
#include "orla/formula/parser.h"
#include "orla/formula/workbook_context.h"
#include "orla/io/html_richtext.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_classify.h"

namespace orla {

namespace xs = xml_scan;

namespace {

// Loaded once when a read begins, so a change affects documents opened after it and not one being
// read. It is atomic because reads may run on several threads; relaxed order is enough, since no
// other data depends on the flag.
std::atomic<bool> gScanRows{true};

// Both limits are exclusive bounds for zero-based indexes: the last valid row is kMaxRows - 1. Row
// and column counters are kept as 64-bit numbers and held against these before they are narrowed
// to uint32_t.
constexpr uint32_t kMaxRows = ooxml::kMaxRows;
constexpr uint32_t kMaxCols = ooxml::kMaxCols;
// Column and row spans are applied to at most this many columns or rows, and to this many in
// all: a short file cannot make a row record for every row again and again.
constexpr uint64_t kMaxSpan = 1 << 20;
constexpr uint64_t kSpanBudget = 1 << 20;
// Texts of comments and rich-text cells are collected up to this many bytes.
constexpr size_t kMaxTextBytes = 4 * kMaxCellTextChars + 4;
// A row the scanner cannot find the end of within this many bytes goes to expat.
constexpr size_t kMaxScanUnit = size_t{16} << 20;

// Cuts at the first colon, so "ss:Index" gives "Index" and "xmlns:ss" gives "ss", while a plain
// "xmlns" stays whole. The test for rich-text data relies on that last case.
std::string_view Local(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

using TAttrs = std::vector<std::pair<std::string_view, std::string_view>>;

// The value of the attribute with this local name; nothing when missing.
const std::string_view* Find(const TAttrs& atts, std::string_view local) {
  // The first match wins, so two attributes that differ only in prefix read as the earlier one.
  // The pointer leads into atts and is good only as long as that vector and the text behind its
  // views are.
  for (const auto& a : atts)
    if (Local(a.first) == local) return &a.second;
  return nullptr;
}

// A missing attribute and an empty one look the same here; callers that must tell them apart use
// Find.
std::string_view Get(const TAttrs& atts, std::string_view local) {
  const std::string_view* v = Find(atts, local);
  return v ? *v : std::string_view();
}

// The whole text has to be the number, apart from white space around it: "12" passes, while "",
// "12x" and "-1" fail, as does a value too large for 64 bits. Many callers ignore the result and
// rely on v having been set to 0 beforehand for a missing attribute.
bool ParseUInt(std::string_view s, uint64_t& v) {
  while (!s.empty() && xs::Space(s.front())) s.remove_prefix(1);
  while (!s.empty() && xs::Space(s.back())) s.remove_suffix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseDouble(std::string_view s, double& v) {
  while (!s.empty() && xs::Space(s.front())) s.remove_prefix(1);
  while (!s.empty() && xs::Space(s.back())) s.remove_suffix(1);
  // from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also accepts "inf" and "nan"; the isfinite test keeps them out of cell values and
  // sizes.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

bool IsTrue(std::string_view s) { return s == "1" || s == "true" || s == "True"; }

// One corner of an R1C1 range relative to (row, col): "R[-1]C2", "RC", "R3C[4]".
bool ParseR1C1Corner(std::string_view& s, uint32_t row, uint32_t col, int64_t& r, int64_t& c) {
  // Reads one letter and its number, and takes what it used off the front of s, so that the caller
  // can see a ':' or leftover text behind the corner. In cell (4, 3), "R[-1]C2" gives r = 4 - 1 =
  // 3 and c = 2 - 1 = 1, both zero-based. A bare letter means the base itself. The result is not
  // checked against the sheet: "R0" gives -1, so callers have to test the range.
  auto part = [&](char letter, uint32_t base, int64_t& out) {
    if (s.empty() || (s[0] | 32) != (letter | 32)) return false;
    s.remove_prefix(1);
    out = base;
    if (!s.empty() && s[0] == '[') {
      const size_t end = s.find(']');
      if (end == std::string_view::npos) return false;
      int64_t d;
      auto res = std::from_chars(s.data() + 1, s.data() + end, d);
      if (res.ec != std::errc() || res.ptr != s.data() + end) return false;
      out = int64_t{base} + d;
      s.remove_prefix(end + 1);
    } else if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
      int64_t v;
      auto res = std::from_chars(s.data(), s.data() + s.size(), v);
      if (res.ec != std::errc()) return false;
      out = v - 1;
      s.remove_prefix(static_cast<size_t>(res.ptr - s.data()));
    }
    return true;
  };
  return part('R', row, r) && part('C', col, c);
}

// Bytes from 0x80 up count as identifier characters, so that a UTF-8 name is never split in the
// middle of a letter or searched for references inside.
bool IdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// One part of an R1C1 reference at s[i] ('R' or 'C', any case): its index from base, and
// whether it is relative. False when the letter is not followed by a reference's number form.
bool R1C1Part(std::string_view s, size_t& i, char letter, uint32_t base, uint32_t limit, int64_t& v,
              bool& relative) {
  // i moves on only on success, so after a failed row part the caller can try the column part at
  // the same place. With base 4, "R[+2]" gives v = 6 and relative, a bare "R" gives 4 and
  // relative, and "R5" gives 4 and absolute.
  if (i >= s.size() || (s[i] | 32) != (letter | 32)) return false;
  size_t p = i + 1;
  relative = true;
  v = base;
  if (p < s.size() && s[p] == '[') {
    const size_t end = s.find(']', p);
    if (end == std::string_view::npos) return false;
    int64_t d;
    const char* b = s.data() + p + 1;
    // The plus sign of "[+2]" is stepped over, as from_chars would refuse it.
    if (*b == '+') ++b;
    auto r = std::from_chars(b, s.data() + end, d);
    // An offset larger than the sheet is not taken as a reference at all. One within the limit may
    // still lead off the sheet from this base; the caller turns that into #REF!.
    if (r.ec != std::errc() || r.ptr != s.data() + end || d < -int64_t{limit} || d > int64_t{limit}) return false;
    v = int64_t{base} + d;
    p = end + 1;
  } else if (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    size_t q = p;
    while (q < s.size() && s[q] >= '0' && s[q] <= '9') ++q;
    int64_t n;
    auto r = std::from_chars(s.data() + p, s.data() + q, n);
    // Absolute numbers start at 1, so "R0" is not a reference, and neither is a number beyond the
    // limit: such text is copied as an ordinary identifier.
    if (r.ec != std::errc() || n < 1 || n > int64_t{limit}) return false;
    v = n - 1;
    relative = false;
    p = q;
  }
  i = p;
  return true;
}

}  // namespace

// The A1 text of R1C1 formula text written in the cell (baseRow, baseCol): references become
// A1 references (relative parts relative), those that leave the sheet #REF!; string literals
// and quoted sheet names stay as they are.
std::string R1C1FormulaToA1(std::string_view s, uint32_t baseRow, uint32_t baseCol) {
  std::string out;
  out.reserve(s.size() + 8);
  // One pass from left to right with four cases: quoted text, a reference, an identifier, any
  // other character. Each case moves i past what it used. In cell (4, 3), "R[-1]C2" becomes "$B4":
  // row 3 is relative and prints as 4, column 1 is absolute and prints as $B.
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      // A literal or a quoted sheet name: to its closing quote (doubled quotes inside).
      size_t j = i + 1;
      // A doubled quote belongs to the text, so "a""b" is copied as one literal. Without a closing
      // quote j runs to the end, and the min below keeps the length inside the text.
      for (; j < s.size(); ++j) {
        if (s[j] != c) continue;
        if (j + 1 < s.size() && s[j + 1] == c) {
          ++j;
          continue;
        }
        break;
      }
      j = std::min(j + 1, s.size());
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    if ((c | 32) == 'r' || (c | 32) == 'c') {
      // A letter that follows an identifier character is the middle of a name, not the start of a
      // reference.
      if (i == 0 || !IdentChar(s[i - 1])) {
        size_t p = i;
        int64_t row = 0, col = 0;
        bool rowRel = false, colRel = false;
        // The row part is tried first and moves p, so the column part is looked for right behind
        // it. Either may be missing: "R5" alone is a whole row, "C2" alone a whole column.
        const bool hasRow = R1C1Part(s, p, 'R', baseRow, kMaxRows, row, rowRel);
        const bool hasCol = R1C1Part(s, p, 'C', baseCol, kMaxCols, col, colRel);
        // What follows decides whether this was a reference. In "ROUND(" the bare R would match,
        // but the O behind it shows a longer name; a '(' marks a function and a '[' a bracket that
        // is not an offset. In those cases the text falls through to the identifier copy.
        if ((hasRow || hasCol) && (p >= s.size() || (!IdentChar(s[p]) && s[p] != '(' && s[p] != '['))) {
          // Only relative parts can fail here, as absolute ones were checked when read. "R[-5]C"
          // in row 2 leads to row -3, and the whole reference becomes one #REF!.
          const bool rowOk = !hasRow || (row >= 0 && row < kMaxRows);
          const bool colOk = !hasCol || (col >= 0 && col < kMaxCols);
          if (!rowOk || !colOk) {
            out += "#REF!";
          } else if (hasRow && hasCol) {
            // The dollar sign goes in front of the part that is absolute, each on its own, so
            // mixed references keep their mix.
            if (!colRel) out += '$';
            out += GetColString(static_cast<uint32_t>(col));
            if (!rowRel) out += '$';
            out += std::to_string(row + 1);
          } else if (hasRow) {
            // A whole row.
            if (!rowRel) out += '$';
            out += std::to_string(row + 1);
          } else {
            if (!colRel) out += '$';
            out += GetColString(static_cast<uint32_t>(col));
          }
          i = p;
          continue;
        }
      }
    }
    // An identifier is copied whole, so that no reference is looked for inside it.
    if (IdentChar(c)) {
      size_t j = i;
      while (j < s.size() && IdentChar(s[j])) ++j;
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

namespace {

// The named number formats of the format, as format codes.
std::string NamedNumberFormat(std::string_view name) {
  // Some of these names stand for "General", which is why StyleChild tests for General again after
  // the lookup. A name not in the table is taken to be a format code already and comes back
  // unchanged.
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"General Number", "General"},     {"General Date", "m/d/yyyy h:mm"},
      {"Long Date", "dddd, mmmm d, yyyy"}, {"Medium Date", "d-mmm-yy"},
      {"Short Date", "m/d/yyyy"},         {"Long Time", "h:mm:ss AM/PM"},
      {"Medium Time", "h:mm AM/PM"},      {"Short Time", "h:mm"},
      {"Currency", "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)"},
      {"Euro Currency", "[$\xE2\x82\xAC-2]\\ #,##0.00"},
      {"Fixed", "0.00"},                  {"Standard", "#,##0.00"},
      {"Percent", "0.00%"},               {"Scientific", "0.00E+00"},
      {"Yes/No", "\"Yes\";\"Yes\";\"No\""}, {"True/False", "\"True\";\"True\";\"False\""},
      {"On/Off", "\"On\";\"On\";\"Off\""}};
  for (const auto& [n, code] : kNamed)
    if (n == name) return std::string(code);
  return std::string(name);
}

// Two names may lead to the same fill, as Gray125 and Gray12 do.
constexpr std::pair<std::string_view, TsFillStyle> kPatterns[] = {
    {"Solid", fsSolidFill},          {"Gray75", fsGray75},
    {"Gray50", fsGray50},            {"Gray25", fsGray25},
    {"Gray125", fsGray12},           {"Gray12", fsGray12},
    {"Gray0625", fsGray6},           {"HorzStripe", fsStripeHor},
    {"VertStripe", fsStripeVert},    {"DiagStripe", fsStripeDiagUp},
    {"ReverseDiagStripe", fsStripeDiagDown}, {"ThinHorzStripe", fsThinStripeHor},
    {"ThinVertStripe", fsThinStripeVert}, {"ThinDiagStripe", fsThinStripeDiagUp},
    {"ThinReverseDiagStripe", fsThinStripeDiagDown}, {"DiagCross", fsHatchDiag},
    {"ThinDiagCross", fsThinHatchDiag}, {"ThickDiagCross", fsThickHatchDiag},
    {"ThinHorzCross", fsThinHatchHor}};

// A border line from its style name and weight (0: none given).
bool LineStyleOf(std::string_view name, int weight, TsLineStyle& out) {
  // Weight matters for the names that have lighter and heavier forms: Continuous goes from hair
  // (0) through thin (1) and medium (2) to thick, the dashed kinds turn medium from 2 on. False
  // means the name draws no known line, and out is left unset; StyleChild then goes by the weight
  // alone.
  if (name == "Continuous") out = weight == 0 ? lsHair : weight == 1 ? lsThin : weight == 2 ? lsMedium : lsThick;
  else if (name == "Dash") out = weight >= 2 ? lsMediumDash : lsDashed;
  else if (name == "Dot") out = lsDotted;
  else if (name == "Double") out = lsDouble;
  else if (name == "DashDot") out = weight >= 2 ? lsMediumDashDot : lsDashDot;
  else if (name == "DashDotDot") out = weight >= 2 ? lsMediumDashDotDot : lsDashDotDot;
  else if (name == "SlantDashDot") out = lsSlantDashDot;
  else return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class TXml2003Parser {
 public:
  TXml2003Parser(TsSpreadExcelXMLReader& reader, TExpatRun& run)
      : r_(reader), run_(run), wb_(reader.FWorkbook) {
    // FIsVirtualMode has to be set on the reader before the parser is made, because the decision
    // whether formulas are kept is taken here for the whole read. Virtual cells are handed out at
    // once and could not wait for their formulas.
    readFormulas_ = wb_->Options.Contains(boReadFormulas) && !r_.FIsVirtualMode;
    // A copy, as it stands in for the document's default font until a style with the ID "Default"
    // replaces it in EndStyle.
    if (const TsFont* f = wb_->GetDefaultFont()) defaultFont_ = *f;
  }

  void Read(TStream& in);
  void Finish();

 private:
  // Where the open element is.
  enum TWhere : uint8_t {
    wDoc, wWorkbook, wStyles, wStyle, wBorders, wNames, wWorksheet, wTable, wRow, wCell,
    wData, wComment, wCommentData, wOptions, wPanes, wPane, wPaneItem, wPageSetup, wProperties,
    wProperty, wSkip
  };

  // --- expat handlers ------------------------------------------------------------------------
  static void OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* p = static_cast<TXml2003Parser*>(ud);
    // Expat is C code, and an exception must not travel through its frames. It is caught in the
    // handler and given to run_, which stops the parse with it.
    try {
      p->atts_.clear();
      // The pairs are views of strings that expat owns and that last only for this callback.
      // Whatever is needed later, such as a cell's formula or link, is copied into members by the
      // Start methods. The vector is reused to save an allocation for each element.
      for (const XML_Char** a = atts; *a; a += 2) p->atts_.emplace_back(a[0], a[1]);
      p->Start(name, p->atts_);
    } catch (...) {
      p->run_.StopWith(std::current_exception());
    }
  }
  static void OnEnd(void* ud, const XML_Char* name) {
    auto* p = static_cast<TXml2003Parser*>(ud);
    try {
      p->End(name);
    } catch (...) {
      p->run_.StopWith(std::current_exception());
    }
  }
  static void OnText(void* ud, const XML_Char* text, int len) {
    auto* p = static_cast<TXml2003Parser*>(ud);
    // The size is tested before the append and one piece is cut to the limit, so the text can pass
    // the limit by one piece but stays below twice the limit. Further pieces are dropped without
    // an error; the cell text is capped again in EndCell.
    if (p->collect_ && p->collect_->size() < kMaxTextBytes)
      p->collect_->append(text, std::min<size_t>(static_cast<size_t>(len), kMaxTextBytes));
    if (p->richData_ && p->collect_ == &p->data_ && p->markup_.size() < kMaxTextBytes)
      AppendMarkupText(p->markup_, std::string_view(text, static_cast<size_t>(len)));
  }
  // Text inside rich-text markup, escaped for the rich-text reader.
  static void AppendMarkupText(std::string& out, std::string_view text) {
    // Expat has already resolved the entities, so a '<' here is text of the cell. Escaping it
    // again keeps HTMLToRichText from taking it for a tag. Quotes are left as they are.
    for (char c : text) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else out += c;
    }
  }

  void Start(std::string_view name, const TAttrs& atts);
  void End(std::string_view name);
  void Push(TWhere w) { stack_.push_back(w); }
  TWhere Top() const { return stack_.empty() ? wDoc : stack_.back(); }

  // --- styles --------------------------------------------------------------------------------
  struct TStyleRec {
    // Collects what a Style element says, before the workbook has a format for it. Only styles
    // that something uses become workbook formats, in FormatOfStyle. An Index of 0 marks the
    // default style, -1 one that still has to be made.
    TsCellFormat Fmt;
    TsFont Font;
    bool HasFont = false;
    int32_t Index = -1;  // workbook format, once made
  };
  void StartStyle(const TAttrs& atts);
  void StyleChild(std::string_view local, const TAttrs& atts);
  void EndStyle();
  // The workbook format of a style id; 0 for none or an unknown id (logged once).
  int32_t FormatOfStyle(std::string_view id);

  // --- tables --------------------------------------------------------------------------------
  void StartWorksheet(const TAttrs& atts);
  void StartTable(const TAttrs& atts);
  void ReadColumn(const TAttrs& atts);
  void StartRow(const TAttrs& atts);
  void EndRow();
  void StartCell(const TAttrs& atts);
  void StartData(const TAttrs& atts, bool rich);
  void EndCell();
  void ReadName(const TAttrs& atts);
  void OptionStart(std::string_view local, const TAttrs& atts);
  void OptionEnd(std::string_view local);
  void ReadProperty(std::string_view local);

  // --- the scanner ---------------------------------------------------------------------------
  bool More();
  void FeedRaw(size_t from, size_t to);
  void FeedText(std::string_view s);
  void Scan();
  xs::TScan ScanRowUnit(const char*& p, const char* e, bool open);
  xs::TScan ScanCell(const char*& p, const char* e);
  static uint64_t Lines(const char* b, const char* e);
  static bool TagAttrs(const xs::TTag& tag, TAttrs& out);

  TsSpreadExcelXMLReader& r_;
  TExpatRun& run_;
  TsWorkbook* wb_;
  // Settled in the constructor; EndCell reads it before it puts a formula in the queue.
  bool readFormulas_;
  TsFont defaultFont_{"Arial", 10.0f, {}, scBlack};
  // The open elements that are being read, innermost last. Elements of a skipped part are not
  // pushed but counted in skipDepth_, so the two together have to match the nesting expat sees.
  std::vector<TWhere> stack_;
  int skipDepth_ = 0;
  TAttrs atts_;
  // Where OnText puts character data; null while text does not matter, such as the white space
  // between rows. It points at a member of this parser, and End resets it when the collecting
  // element closes.
  std::string* collect_ = nullptr;

  // Styles by id.
  absl::flat_hash_map<std::string, TStyleRec> styles_;
  std::string styleId_;
  TStyleRec style_;
  bool styleIsDefault_ = false;
  // Unknown ids are stored too, with format 0, so that they are looked up among the styles only
  // once.
  absl::flat_hash_map<std::string, int32_t> styleFormats_;  // id -> workbook format
  // The last id asked for and its format: neighbouring cells tend to share a style, and this
  // spares them the hash lookup.
  std::string lastStyleId_;
  int32_t lastStyleFormat_ = 0;
  bool unknownStyleLogged_ = false;

  // The sheet being read.
  TsWorksheet* sheet_ = nullptr;
  // All zero-based. row_ and col_ are where the open row and cell are, the next values where the
  // following one goes if it has no Index. They are 64 bits wide so that positions beyond the
  // sheet can be counted on and then refused.
  uint64_t row_ = 0, nextRow_ = 0, nextCol_ = 0, col_ = 0;
  uint64_t nextColumn_ = 0;  // of the Column elements
  int32_t rowFormat_ = 0;
  uint64_t spanRecords_ = 0;  // row and column records made from spans
  // The last index a span of count records reaches within the budget (logged once).
  uint64_t SpanEnd(uint64_t first, uint64_t last) {
    // A span of one costs nothing of the budget, so ordinary rows and columns never run into it.
    // With 1,048,576 records to spend, a span of 1,000,000 is granted whole, and a following one
    // of 100,000 is cut to its first row or column.
    const uint64_t count = last - first + 1;
    if (count == 1) return last;
    if (spanRecords_ + count <= kSpanBudget) {
      spanRecords_ += count;
      return last;
    }
    if (spanRecords_ <= kSpanBudget) {
      // One above the budget marks it as used up: every later span of more than one then fails the
      // test above, however small, and the message is not repeated.
      spanRecords_ = kSpanBudget + 1;
      wb_->AddErrorMsgFmt("Row and column spans beyond %d records were applied to their first "
                          "row or column only (sheet \"%s\").",
                          {static_cast<int>(kSpanBudget), sheet_->GetName()});
    }
    return first;
  }
  // The index of the sheet whose options say Selected; a later one replaces an earlier one. While
  // it is -1, Finish selects the first sheet.
  int32_t selectedIndex_ = -1;
  // The cell being read.
  int32_t cellFormat_ = 0;
  std::string formula_, href_, tip_, arrayRange_;
  uint64_t mergeAcross_ = 0, mergeDown_ = 0;
  std::string dataType_, data_, commentText_, commentAuthor_;
  std::string markup_;  // the text of rich-text data with its markup
  bool hasData_ = false, richData_ = false, hasComment_ = false;
  // Panes of WorksheetOptions.
  bool frozen_ = false;
  int64_t splitRows_ = 0, splitCols_ = 0;
  std::string optionText_;
  // The cursor and selected ranges of one pane; the active pane's are the sheet's.
  struct TPaneView {
    // -1 means not given, which ApplyPanes has to tell from row or column 0.
    int64_t Number = -1, Row = -1, Col = -1;
    TsCellRangeArray Ranges;
  };
  TPaneView pane_;
  std::vector<TPaneView> panes_;
  int64_t activePane_ = 3;
  void EndPaneItem(std::string_view local);
  void ApplyPanes();

  // Formulas wait for every sheet (they may name later ones); names too.
  struct TPendingFormula {
    // Names the cell by sheet and position instead of holding a cell pointer; Finish looks it up
    // again. ArrayRows and ArrayCols stay 0 for an ordinary formula.
    TsWorksheet* Sheet;
    uint32_t Row, Col;
    std::string Text;
    uint32_t ArrayRows = 0, ArrayCols = 0;
  };
  std::vector<TPendingFormula> formulas_;
  struct TPendingName {
    std::string Name, Text;
    // Null for a name of the whole workbook.
    TsWorksheet* Scope;
    bool Hidden;
  };
  std::vector<TPendingName> names_;

  // The scanner's buffer: bytes [bufAbs_, bufAbs_ + len_) of the document.
  TStream* in_ = nullptr;
  std::unique_ptr<char[]> buf_;
  // cap_ is the size of the buffer, len_ the bytes in it, pos_ the first byte not yet dealt with
  // by expat or the scanner. pos_ <= len_ <= cap_ holds throughout.
  size_t cap_ = 0, len_ = 0, pos_ = 0;
  bool eof_ = false;
  // Has to grow with every byte passed to expat, because Read compares it with expat's own byte
  // index to recognise a row start. It differs from the position in the document as soon as the
  // scanner has read rows by itself.
  uint64_t fed_ = 0;  // bytes given to expat, line feeds and tags of its own included
  // The index expat reports a row start at when it is the one the scanner looks for, and
  // whether expat reported it.
  uint64_t expectRowAt_ = UINT64_MAX;
  bool rowAtExpected_ = false;
  std::string rowName_;  // the row element's name as written
  bool expatRowOpen_ = false;  // a row expat opened, which the scanner finished
  bool skipRowEnd_ = false;    // the end tag given to expat for it
  bool scanOk_ = true;
  xs::TTag tag_, child_;
  TAttrs scanAtts_;
  std::string scanText_;
  // A scanned row, applied once all of it is read.
  struct TScanCell {
    std::string Attrs;  // names and values, NUL-separated
    uint32_t AttrCount = 0;
    std::string Type, Text;
    bool HasData = false;
  };
  // The entries stay between rows so that their strings keep their memory; only the first
  // scannedCount_ belong to the row being read.
  std::vector<TScanCell> scanned_;
  size_t scannedCount_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Elements

void TXml2003Parser::Start(std::string_view name, const TAttrs& atts) {
  // Inside a skipped element only the depth is counted, so nothing below it can be mistaken for a
  // part of the document that is read.
  if (skipDepth_ > 0) {
    ++skipDepth_;
    return;
  }
  const std::string_view local = Local(name);
  // The meaning of an element depends on the one around it. A case that returns has pushed a
  // state, which the matching End pops; one that breaks reaches the end of the method, where the
  // element and all below it are skipped. Every case must do one or the other, or End would pop
  // the wrong state.
  switch (Top()) {
    case wDoc:
      if (local != "Workbook")
        throw EReVuriradedozReader("Not an XML Spreadsheet 2003 document: its root is \"" +
                                   std::string(name) + "\".");
      Push(wWorkbook);
      return;
    case wWorkbook:
      if (local == "Styles") return Push(wStyles);
      if (local == "DocumentProperties") return Push(wProperties);
      if (local == "Names") return Push(wNames);
      if (local == "Worksheet") {
        StartWorksheet(atts);
        return Push(wWorksheet);
      }
      break;
    case wStyles:
      if (local == "Style") {
        StartStyle(atts);
        return Push(wStyle);
      }
      break;
    case wStyle:
      if (local == "Borders") return Push(wBorders);
      StyleChild(local, atts);
      break;
    case wBorders:
      // A border has only attributes, so it is read here and then skipped like an unknown element;
      // the same goes for the children of Style and for NamedRange, Column and the PageSetup
      // items.
      if (local == "Border") StyleChild(local, atts);
      break;
    case wNames:
      if (local == "NamedRange") ReadName(atts);
      break;
    case wWorksheet:
      if (local == "Names") return Push(wNames);
      if (local == "Table") {
        StartTable(atts);
        return Push(wTable);
      }
      if (local == "WorksheetOptions") {
        // These values are gathered from several child elements and applied at the end of the
        // worksheet, so what an earlier sheet left has to go first.
        frozen_ = false;
        splitRows_ = splitCols_ = 0;
        panes_.clear();
        activePane_ = 3;
        return Push(wOptions);
      }
      if (local == "AutoFilter" || local == "ConditionalFormatting" || local == "DataValidation")
        wb_->NoteDropped(local == "AutoFilter" ? "autofilters" : local == "DataValidation"
                                                                     ? "data validations"
                                                                     : "conditional formats");
      break;
    case wTable:
      if (local == "Column") {
        ReadColumn(atts);
      } else if (local == "Row") {
        StartRow(atts);
        // Compared only while Read is feeding a row tag it has found. Equal indexes prove that the
        // bytes found were a real row of a table, not the same letters in a comment or a CDATA
        // section.
        if (expectRowAt_ != UINT64_MAX &&
            static_cast<uint64_t>(XML_GetCurrentByteIndex(run_.Parser())) == expectRowAt_) {
          rowAtExpected_ = true;
          rowName_.assign(name);
        }
        return Push(wRow);
      }
      break;
    case wRow:
      if (local == "Cell") {
        StartCell(atts);
        return Push(wCell);
      }
      break;
    case wCell:
      if (local == "Data") {
        // A Data element that declares a default namespace of its own holds markup from the start,
        // so its text is gathered as markup right away. Otherwise the first child element shows
        // that it is rich.
        StartData(atts, Find(atts, "xmlns") != nullptr);
        return Push(wData);
      }
      if (local == "Comment") {
        hasComment_ = true;
        commentAuthor_ = Get(atts, "Author");
        commentText_.clear();
        return Push(wComment);
      }
      break;
    case wData:
      // Rich text: its markup is kept for the rich-text reader.
      if (!richData_) {
        // The text read so far was collected as plain text. It is copied over in escaped form, and
        // from here on OnText adds to both strings.
        richData_ = true;
        markup_.clear();
        AppendMarkupText(markup_, data_);
      }
      if (markup_.size() < kMaxTextBytes) {
        markup_ += '<';
        markup_ += local;
        for (const auto& [n, v] : atts) {
          // Prefixes and namespace declarations are dropped, since the rich-text reader looks at
          // bare names: an html:Color attribute comes out as Color.
          if (n.substr(0, 5) == "xmlns") continue;
          markup_ += ' ';
          markup_ += Local(n);
          markup_ += "=\"";
          AppendMarkupText(markup_, v);
          markup_ += '"';
        }
        markup_ += '>';
      }
      // Pushed even when the markup is full and the tag was left out, so that the end tag finds
      // its state.
      return Push(wData);
    case wComment:
      if (local == "Data") {
        collect_ = &commentText_;
        return Push(wCommentData);
      }
      break;
    case wCommentData:
      return Push(wCommentData);  // markup of the comment's text: the text is kept
    case wOptions:
      if (local == "Panes") return Push(wPanes);
      if (local == "PageSetup") return Push(wPageSetup);
      OptionStart(local, atts);
      // One string serves for options, pane items and document properties, as one of them is read
      // at a time. It is emptied at each start, so the white space before a child element does not
      // get into the child's value.
      optionText_.clear();
      collect_ = &optionText_;
      return Push(wOptions);
    case wPanes:
      // At most four panes are kept; further ones are skipped whole.
      if (local != "Pane" || panes_.size() >= 4) break;
      pane_ = TPaneView();
      return Push(wPane);
    case wPane:
      optionText_.clear();
      collect_ = &optionText_;
      return Push(wPaneItem);
    case wPageSetup:
      OptionStart(local, atts);
      break;
    case wProperties:
      optionText_.clear();
      collect_ = &optionText_;
      return Push(wProperty);
    default: break;
  }
  // Counts the element itself, so its own end tag brings the depth back to 0 and reading goes on
  // with its next sibling.
  skipDepth_ = 1;
}

void TXml2003Parser::End(std::string_view name) {
  if (skipDepth_ > 0) {
    --skipDepth_;
    return;
  }
  // Expat ends an empty element whose start stopped the parse.
  if (stack_.empty() || run_.Stopped()) return;
  const TWhere w = Top();
  // Popped before the switch, so that Top() below is the parent. That is how the end of the outer
  // Data, comment text or option is told from the end of an element nested in it.
  stack_.pop_back();
  const std::string_view local = Local(name);
  switch (w) {
    case wStyle: EndStyle(); break;
    case wWorksheet:
      if (sheet_) {
        // Acts only now because FreezePanes and the split positions may come in any order in the
        // options. A freeze without any split row or column is left out.
        if (frozen_ && (splitRows_ > 0 || splitCols_ > 0)) {
          sheet_->Options.Include(soHasFrozenPanes);
          sheet_->TopPaneHeight = static_cast<int32_t>(std::clamp<int64_t>(splitRows_, 0, kMaxRows));
          sheet_->LeftPaneWidth = static_cast<int32_t>(std::clamp<int64_t>(splitCols_, 0, kMaxCols));
        }
        // Selection and cursor come first, then the column and row records are put in order, once
        // all cells of the sheet are in. Only after that is sheet_ cleared, since each of these
        // steps needs it. With sheet_ null, a later Names element counts as the workbook's.
        ApplyPanes();
        r_.FixCols(sheet_);
        r_.FixRows(sheet_);
      }
      sheet_ = nullptr;
      break;
    case wRow:
      // This end tag was made up by Scan for a row it had already finished, so it only takes the
      // row off the stack.
      if (skipRowEnd_) {
        skipRowEnd_ = false;
        break;
      }
      EndRow();
      break;
    case wCell: EndCell(); break;
    case wData:
      if (Top() == wData) {
        if (richData_ && markup_.size() < kMaxTextBytes) {
          markup_ += "</";
          markup_ += local;
          markup_ += '>';
        }
      } else {
        // The outer Data has ended: text behind it is white space of the cell and must not be
        // added to the value.
        collect_ = nullptr;
      }
      break;
    case wCommentData:
      if (Top() != wCommentData) collect_ = nullptr;
      break;
    case wOptions:
      if (Top() == wOptions) {
        collect_ = nullptr;
        OptionEnd(local);
      }
      break;
    case wPaneItem:
      collect_ = nullptr;
      EndPaneItem(local);
      break;
    case wPane: panes_.push_back(std::move(pane_)); break;
    case wProperty:
      collect_ = nullptr;
      ReadProperty(local);
      break;
    default: break;
  }
}

// A child of DocumentProperties: title, author, dates and the rest the workbook keeps.
void TXml2003Parser::ReadProperty(std::string_view local) {
  TsDocumentProperties& p = wb_->Properties;
  std::string* field = local == "Title"         ? &p.Title
                       : local == "Subject"     ? &p.Subject
                       : local == "Author"      ? &p.Author
                       : local == "Keywords"    ? &p.Keywords
                       : local == "Description" ? &p.Description
                       : local == "LastAuthor"  ? &p.LastModifiedBy
                                                : nullptr;
  if (field) {
    *field = std::move(optionText_);
  } else if (local == "Created" || local == "LastSaved") {
    if (std::optional<TsTimeStamp> t = ParseIsoTimeStamp(optionText_))
      (local == "Created" ? p.Created : p.Modified) = *t;
  }
  // After the move the string holds an unspecified value; clearing it makes it usable again.
  optionText_.clear();
}

// ---------------------------------------------------------------------------------------------
// Styles

void TXml2003Parser::StartStyle(const TAttrs& atts) {
  // A style starts from the default font and an empty format, or from a copy of its parent. The
  // parent has to stand earlier in the document, since one not yet read is passed over and the
  // style then starts plain.
  styleId_ = Get(atts, "ID");
  styleIsDefault_ = styleId_ == "Default";
  style_ = TStyleRec();
  style_.Font = defaultFont_;
  const std::string_view parent = Get(atts, "Parent");
  if (!parent.empty()) {
    auto it = styles_.find(absl::string_view(parent.data(), parent.size()));
    if (it != styles_.end()) {
      style_ = it->second;
      // The copy would carry the parent's index. For a child of the default style that is 0, and
      // FormatOfStyle would take the child for the default style and lose its own settings.
      style_.Index = -1;
    }
  }
  style_.Fmt.Name = std::string(Get(atts, "Name"));
}

void TXml2003Parser::StyleChild(std::string_view local, const TAttrs& atts) {
  TsCellFormat& f = style_.Fmt;
  if (local == "Alignment") {
    const std::string_view h = Get(atts, "Horizontal");
    // Values that are not listed leave the field alone, so the parent's alignment or the default
    // stays in force.
    if (h == "Left" || h == "Center" || h == "Right") {
      f.HorAlignment = h == "Left" ? haLeft : h == "Center" ? haCenter : haRight;
      f.UsedFormattingFields.Include(uffHorAlign);
    }
    const std::string_view v = Get(atts, "Vertical");
    if (v == "Top" || v == "Center") {
      f.VertAlignment = v == "Top" ? vaTop : vaCenter;
      f.UsedFormattingFields.Include(uffVertAlign);
    }
    if (IsTrue(Get(atts, "WrapText"))) f.UsedFormattingFields.Include(uffWordWrap);
    const std::string_view rot = Get(atts, "Rotate");
    if (IsTrue(Get(atts, "VerticalText"))) {
      f.TextRotation = rtStacked;
      f.UsedFormattingFields.Include(uffTextRotation);
    } else if (rot == "90" || rot == "-90") {
      // Positive degrees turn counterclockwise. Only a quarter turn either way has a counterpart
      // in the model; any other angle is logged and the text stays horizontal.
      f.TextRotation = rot == "90" ? rt90DegreeCounterClockwiseRotation : rt90DegreeClockwiseRotation;
      f.UsedFormattingFields.Include(uffTextRotation);
    } else if (!rot.empty() && rot != "0") {
      wb_->AddErrorMsgFmt("Text rotated by %s degrees in style \"%s\" is read as horizontal text.",
                          {std::string(rot), styleId_});
    }
    const std::string_view dir = Get(atts, "ReadingOrder");
    if (dir == "RightToLeft" || dir == "LeftToRight") {
      f.BiDiMode = dir == "RightToLeft" ? bdRTL : bdLTR;
      f.UsedFormattingFields.Include(uffBiDi);
    }
  } else if (local == "Font") {
    TsFont& font = style_.Font;
    if (const std::string_view* v = Find(atts, "FontName"); v && !v->empty()) font.FontName = *v;
    double size;
    if (ParseDouble(Get(atts, "Size"), size) && size > 0 && size < 1000) font.Size = static_cast<float>(size);
    if (const std::string_view* v = Find(atts, "Color"); v && !v->empty() && *v != "Automatic")
      font.Color = HTMLColorStrToColor(*v);
    // An attribute that is present but false switches the style off, which lets a style undo what
    // its parent set. A missing one leaves it as inherited.
    auto style = [&](const char* attr, TsFontStyle s) {
      if (const std::string_view* v = Find(atts, attr)) {
        if (IsTrue(*v)) font.Style.Include(s);
        else font.Style.Exclude(s);
      }
    };
    style("Bold", fssBold);
    style("Italic", fssItalic);
    style("StrikeThrough", fssStrikeOut);
    if (const std::string_view* v = Find(atts, "Underline")) {
      if (*v == "None" || v->empty()) font.Style.Exclude(fssUnderline);
      else font.Style.Include(fssUnderline);
    }
    const std::string_view pos = Get(atts, "VerticalAlign");
    if (pos == "Superscript") font.Position = fpSuperscript;
    else if (pos == "Subscript") font.Position = fpSubscript;
    else if (pos == "None") font.Position = fpNormal;
    style_.HasFont = true;
  } else if (local == "Interior") {
    const std::string_view pattern = Get(atts, "Pattern");
    const std::string_view color = Get(atts, "Color");
    if (pattern.empty() && color.empty()) return;
    TsFillStyle fill = fsNoFill;
    for (const auto& [n, s] : kPatterns)
      if (n == pattern) fill = s;
    f.Background.Style = fill;
    const TsColor c = color.empty() ? scWhite : HTMLColorStrToColor(color);
    // A solid fill shows one colour, so both colours get it. For a pattern, Color is the ground
    // and PatternColor the lines, black when missing or automatic.
    if (fill == fsSolidFill) {
      f.Background.FgColor = c;
      f.Background.BgColor = c;
    } else {
      f.Background.BgColor = c;
      const std::string_view pc = Get(atts, "PatternColor");
      f.Background.FgColor = pc.empty() || pc == "Automatic" ? scBlack : HTMLColorStrToColor(pc);
    }
    f.UsedFormattingFields.Include(uffBackground);
  } else if (local == "NumberFormat") {
    const std::string_view* v = Find(atts, "Format");
    if (!v || v->empty() || *v == "General") return;
    const std::string code = NamedNumberFormat(*v);
    if (code == "General") return;
    // The format is registered first and then read back. If the workbook has no record for it, the
    // index goes back to -1 and the field stays unset, so that the style does not point to a
    // format that is not there.
    f.NumberFormatIndex = wb_->AddNumberFormat(code);
    if (const TsNumFormatParams* p = wb_->GetNumberFormat(f.NumberFormatIndex)) {
      f.NumberFormat = p->GetNumFormat();
      f.NumberFormatStr = code;
      f.UsedFormattingFields.Include(uffNumberFormat);
    } else {
      f.NumberFormatIndex = -1;
    }
  } else if (local == "Border") {
    const std::string_view position = Get(atts, "Position");
    TsCellBorder side;
    if (position == "Top") side = cbNorth;
    else if (position == "Left") side = cbWest;
    else if (position == "Right") side = cbEast;
    else if (position == "Bottom") side = cbSouth;
    else if (position == "DiagonalRight") side = cbDiagUp;
    else if (position == "DiagonalLeft") side = cbDiagDown;
    else return;
    uint64_t weight = 0;
    ParseUInt(Get(atts, "Weight"), weight);
    TsLineStyle line;
    // The weight is capped at 3 before it is narrowed to int; 3 and above mean thick anyway, so a
    // weight of 7 draws the same line as 3.
    if (!LineStyleOf(Get(atts, "LineStyle"), static_cast<int>(std::min<uint64_t>(weight, 3)), line)) {
      // "None", or a line drawn only by its weight.
      if (weight == 0) return;
      line = weight == 1 ? lsThin : weight == 2 ? lsMedium : lsThick;
    }
    const std::string_view color = Get(atts, "Color");
    f.Border.Include(side);
    f.BorderStyles[side] = {line, color.empty() || color == "Automatic" ? scBlack : HTMLColorStrToColor(color)};
    f.UsedFormattingFields.Include(uffBorder);
  } else if (local == "Protection") {
    // Either attribute marks protection as used; the flag that is not mentioned keeps what the
    // style started with.
    if (const std::string_view* v = Find(atts, "Protected")) {
      if (IsTrue(*v)) f.Protection.Include(cpLockCell);
      else f.Protection.Exclude(cpLockCell);
      f.UsedFormattingFields.Include(uffProtection);
    }
    if (const std::string_view* v = Find(atts, "HideFormula")) {
      if (IsTrue(*v)) f.Protection.Include(cpHideFormulas);
      else f.Protection.Exclude(cpHideFormulas);
      f.UsedFormattingFields.Include(uffProtection);
    }
  }
}

void TXml2003Parser::EndStyle() {
  if (styleIsDefault_) {
    // The workbook's default font; the rest of the style is the default format.
    const TsFont& f = style_.Font;
    // Font 0 is the workbook's default font, so replacing it changes every format that does not
    // name a font. defaultFont_ follows, because later styles start from it and FormatOfStyle
    // compares against it.
    wb_->ReplaceFont(0, f.FontName, f.Size, f.Style, f.Color, f.Position);
    defaultFont_ = f;
    style_.HasFont = false;
    style_.Index = 0;
    styles_.insert_or_assign(styleId_, style_);
    return;
  }
  if (styleId_.empty()) return;
  // A repeated id replaces the earlier style. A style without an id cannot be named by a cell and
  // was dropped above.
  styles_.insert_or_assign(styleId_, style_);
}

int32_t TXml2003Parser::FormatOfStyle(std::string_view id) {
  if (id.empty()) return 0;
  // id is not empty here, so the empty lastStyleId_ of a fresh parser cannot match by accident.
  if (id == lastStyleId_) return lastStyleFormat_;
  int32_t index = 0;
  auto made = styleFormats_.find(absl::string_view(id.data(), id.size()));
  if (made != styleFormats_.end()) {
    index = made->second;
  } else {
    auto it = styles_.find(absl::string_view(id.data(), id.size()));
    if (it == styles_.end()) {
      if (!unknownStyleLogged_) {
        unknownStyleLogged_ = true;
        wb_->AddErrorMsgFmt("Style \"%s\" is not defined: the cells read with the default style.",
                            {std::string(id)});
      }
    } else if (it->second.Index == 0) {
      index = 0;
    } else {
      TStyleRec& s = it->second;
      TsCellFormat fmt = s.Fmt;
      const TsFont& f = s.Font;
      const TsFont& d = defaultFont_;
      // A style that only repeats the default font gets no font of its own. Sizes are compared
      // with a tolerance of 0.001, as they were read from decimal text into float.
      if (s.HasFont && !(SameText(f.FontName, d.FontName) && std::fabs(f.Size - d.Size) < 0.001f &&
                         f.Style == d.Style && f.Color == d.Color && f.Position == d.Position)) {
        // An equal font already in the workbook is used again, so that many styles with the same
        // font do not fill the font list.
        int32_t font = wb_->FindFont(f.FontName, f.Size, f.Style, f.Color, f.Position);
        if (font < 0) font = wb_->AddFont(f.FontName, f.Size, f.Style, f.Color, f.Position);
        fmt.FontIndex = font;
        fmt.UsedFormattingFields.Include(uffFont);
      }
      // Cell formats carry no style name of this format's own.
      fmt.Name.clear();
      index = wb_->AddCellFormat(fmt);
    }
    // Stored under the id so that the format is added once, however many cells use it.
    styleFormats_.emplace(std::string(id), index);
  }
  lastStyleId_ = id;
  lastStyleFormat_ = index;
  return index;
}

// ---------------------------------------------------------------------------------------------
// Worksheets

void TXml2003Parser::StartWorksheet(const TAttrs& atts) {
  std::string name(Get(atts, "Name"));
  if (name.empty()) name = "Sheet" + std::to_string(wb_->GetWorksheetCount() + 1);
  sheet_ = wb_->AddWorksheet(name, true);
  r_.FWorksheet = sheet_;
  if (IsTrue(Get(atts, "Protected"))) sheet_->Protect(true);
  // Positions start again for each sheet. The row's format and the cell's values are set anew at
  // the start of each row and cell.
  row_ = nextRow_ = nextColumn_ = 0;
}

void TXml2003Parser::StartTable(const TAttrs& atts) {
  double v;
  if (ParseDouble(Get(atts, "DefaultColumnWidth"), v) && v > 0 && v < 1e4)
    sheet_->WriteDefaultColWidth(static_cast<float>(v), suPoints);
  if (ParseDouble(Get(atts, "DefaultRowHeight"), v) && v > 0 && v < 1e4)
    sheet_->WriteDefaultRowHeight(static_cast<float>(v), suPoints);
  nextRow_ = nextColumn_ = 0;
}

void TXml2003Parser::ReadColumn(const TAttrs& atts) {
  uint64_t index;
  if (ParseUInt(Get(atts, "Index"), index) && index > 0) nextColumn_ = index - 1;
  uint64_t span = 0;
  ParseUInt(Get(atts, "Span"), span);
  const uint64_t first = nextColumn_;
  // Counts on before anything can return, so the next Column without an Index lands right even
  // when this one is not applied. Index 3 with Span 2 gives first = 2 and nextColumn_ = 5: columns
  // 2 to 4 are set.
  nextColumn_ = first + std::min<uint64_t>(span, kMaxSpan) + 1;
  if (r_.FIsVirtualMode || first >= kMaxCols) return;
  // Clipped to the sheet first, then to the budget, so that columns beyond the sheet do not use it
  // up.
  const uint64_t last = SpanEnd(first, std::min<uint64_t>(nextColumn_ - 1, kMaxCols - 1));
  double width = 0;
  const bool hasWidth = ParseDouble(Get(atts, "Width"), width) && width >= 0 && width < 1e4;
  const int32_t format = FormatOfStyle(Get(atts, "StyleID"));
  const bool hidden = IsTrue(Get(atts, "Hidden"));
  for (uint64_t c = first; c <= last; ++c) {
    const auto col = static_cast<uint32_t>(c);
    if (hasWidth) sheet_->WriteColWidth(col, static_cast<float>(width), suPoints);
    if (format > 0) sheet_->WriteColFormatIndex(col, format);
    if (hidden) sheet_->HideCol(col);
  }
}

void TXml2003Parser::StartRow(const TAttrs& atts) {
  uint64_t index;
  if (ParseUInt(Get(atts, "Index"), index) && index > 0) nextRow_ = index - 1;
  // Span counts the further rows that share these attributes. Index 5 with Span 2 gives row_ = 4
  // and nextRow_ = 7, and the attributes apply to rows 4 to 6; the cells of the element all go to
  // row 4.
  row_ = nextRow_;
  uint64_t span = 0;
  ParseUInt(Get(atts, "Span"), span);
  span = std::min<uint64_t>(span, kMaxSpan);
  nextRow_ = row_ + span + 1;
  nextCol_ = 0;
  // Looked up before the return below, because cells without a style of their own take it in
  // EndCell, also in virtual mode, where no row records are made.
  rowFormat_ = FormatOfStyle(Get(atts, "StyleID"));
  if (r_.FIsVirtualMode || row_ >= kMaxRows) return;
  double height = 0;
  const bool hasHeight = ParseDouble(Get(atts, "Height"), height) && height >= 0 && height < 1e4;
  const bool custom = Get(atts, "AutoFitHeight") == "0";
  const bool hidden = IsTrue(Get(atts, "Hidden"));
  // A row with nothing to record makes no record and takes nothing from the span budget.
  if (!hasHeight && rowFormat_ == 0 && !hidden) return;
  const uint64_t last = SpanEnd(row_, std::min<uint64_t>(row_ + span, kMaxRows - 1));
  for (uint64_t r = row_; r <= last; ++r) {
    const auto row = static_cast<uint32_t>(r);
    // AutoFitHeight "0" means the height was set by hand; otherwise it is a measured height that
    // may be worked out again.
    if (hasHeight) sheet_->WriteRowHeight(row, static_cast<float>(height), suPoints, custom ? rhtCustom : rhtAuto);
    if (rowFormat_ > 0) {
      TRow* rec = sheet_->GetRow(row);
      rec->FormatIndex = rowFormat_;
    }
    if (hidden) sheet_->HideRow(row);
  }
}

// Nothing is left to do here: StartRow made the row's record and EndCell has stored each cell.
// Both ways of reading call it at the end of a row.
void TXml2003Parser::EndRow() {}

void TXml2003Parser::StartCell(const TAttrs& atts) {
  uint64_t index;
  if (ParseUInt(Get(atts, "Index"), index) && index > 0) nextCol_ = index - 1;
  // Empty stretches are left out of the document and bridged by Index. Index 3 with MergeAcross 2
  // gives col_ = 2 and nextCol_ = 5, as the merged cells have no elements of their own.
  col_ = nextCol_;
  cellFormat_ = FormatOfStyle(Get(atts, "StyleID"));
  // Every value of the previous cell has to be reset here, since the attributes and children of a
  // cell are all optional and EndCell would otherwise store old ones. The scanner also calls this
  // first and sets the data after it.
  formula_.clear();
  if (const std::string_view* f = Find(atts, "Formula")) formula_ = *f;
  href_.clear();
  tip_.clear();
  if (const std::string_view* h = Find(atts, "HRef")) href_ = *h;
  if (const std::string_view* t = Find(atts, "HRefScreenTip")) tip_ = *t;
  arrayRange_.clear();
  if (const std::string_view* a = Find(atts, "ArrayRange")) arrayRange_ = *a;
  mergeAcross_ = mergeDown_ = 0;
  ParseUInt(Get(atts, "MergeAcross"), mergeAcross_);
  ParseUInt(Get(atts, "MergeDown"), mergeDown_);
  // Capped at the sheet's size so that the sums made from them stay small; EndCell clips the range
  // itself.
  mergeAcross_ = std::min<uint64_t>(mergeAcross_, kMaxCols);
  mergeDown_ = std::min<uint64_t>(mergeDown_, kMaxRows);
  nextCol_ = col_ + mergeAcross_ + 1;
  hasData_ = richData_ = hasComment_ = false;
  data_.clear();
  dataType_.clear();
}

void TXml2003Parser::StartData(const TAttrs& atts, bool rich) {
  hasData_ = true;
  richData_ = rich;
  dataType_ = Get(atts, "Type");
  data_.clear();
  markup_.clear();
  collect_ = &data_;
}

void TXml2003Parser::EndCell() {
  const uint64_t row = row_, col = col_;
  // The cell's own style goes before the row's. A cell that names the default style also has
  // format 0 here and so takes the row's.
  const int32_t format = cellFormat_ > 0 ? cellFormat_ : rowFormat_;
  const bool anything = hasData_ || !formula_.empty() || format > 0 || hasComment_ ||
                        !href_.empty() || mergeAcross_ > 0 || mergeDown_ > 0;
  if (!anything) return;
  TCell* cell;
  TsScratchCell scratch;
  // In virtual mode no cell is stored: the value is built in this local cell and handed to the
  // callback, and it ends with this call. Otherwise GetReadCell gives the cell of the sheet, or
  // null when it is not to be stored.
  if (r_.FIsVirtualMode) {
    if (row >= kMaxRows || col >= kMaxCols) return;
    InitCell(sheet_, static_cast<uint32_t>(row), static_cast<uint32_t>(col), scratch);
    cell = scratch.get();
  } else {
    cell = r_.GetReadCell(sheet_, row, col);
    if (!cell) return;
  }
  const auto r = static_cast<uint32_t>(row), c = static_cast<uint32_t>(col);
  cell->FormatIndex = format;
  if (hasData_) {
    const std::string_view type = dataType_;
    if (type == "Number") {
      double v;
      if (ParseDouble(data_, v)) {
        cell->ContentType = ctNumber;
        // Empty or missing number data leaves the cell without content but with its format. Data
        // that is not a number is kept as text and logged, so nothing the document shows is lost.
        cell->NumberValue = v;
      } else if (!data_.empty()) {
        wb_->AddErrorMsgFmt("Invalid number \"%s\" in cell \"%s!%s\" read as text.",
                            {data_.substr(0, 64), sheet_->GetName(), GetCellString(r, c)});
        cell->SetTextValue(r_.CapCellText(sheet_, data_));
        cell->ContentType = ctText;
      }
    } else if (type == "DateTime") {
      double v;
      if (ooxml::ParseISODateTime(data_, v)) {
        // Times and durations before 1900-03-01 are written a day on (the writer's rule).
        if (v < 62.0) {
          const TsCellFormat* fmt = wb_->GetPointerToCellFormat(format);
          const TsNumFormatParams* params = fmt->UsedFormattingFields.Contains(uffNumberFormat)
                                                ? wb_->GetNumberFormat(fmt->NumberFormatIndex)
                                                : nullptr;
          // With a time format, 1.5 becomes 0.5, that is 12:00. A value below 1 has no extra day
          // to lose, and one with a date format keeps its day.
          if (v >= 1.0 && (IsTimeFormatParams(params) || IsTimeIntervalFormatParams(params))) v -= 1.0;
        }
        cell->ContentType = ctDateTime;
        cell->DateTimeValue = v;
      } else if (!data_.empty()) {
        wb_->AddErrorMsgFmt("Invalid date \"%s\" in cell \"%s!%s\" read as text.",
                            {data_.substr(0, 64), sheet_->GetName(), GetCellString(r, c)});
        cell->SetTextValue(r_.CapCellText(sheet_, data_));
        cell->ContentType = ctText;
      }
    } else if (type == "Boolean") {
      cell->ContentType = ctBoolean;
      // "TRUE" is tested on its own because IsTrue knows the spellings "1", "true" and "True".
      // Everything else counts as false, without a message.
      cell->BoolValue = IsTrue(data_) || data_ == "TRUE";
    } else if (type == "Error") {
      TsErrorValue e;
      if (TryStrToErrorValue(data_, e) && e != errOK) {
        cell->ContentType = ctError;
        cell->ErrorValue = e;
      } else {
        wb_->AddErrorMsgFmt("Unknown error value \"%s\" in cell \"%s!%s\" read as text.",
                            {data_.substr(0, 64), sheet_->GetName(), GetCellString(r, c)});
        cell->SetTextValue(r_.CapCellText(sheet_, data_));
        cell->ContentType = ctText;
      }
    } else {
      if (type != "String")
        wb_->AddErrorMsgFmt("Unknown data type \"%s\" in cell \"%s!%s\" read as text.",
                            {dataType_.substr(0, 64), sheet_->GetName(), GetCellString(r, c)});
      if (richData_) {
        std::string plain;
        TsRichTextParams runs;
        // The runs of the markup are worked out against the font of the cell's format, so only
        // pieces that differ from it need a font of their own.
        const TsFont* font = wb_->GetFont(wb_->GetPointerToCellFormat(format)->FontIndex);
        HTMLToRichText(wb_, font ? font : wb_->GetDefaultFont(), markup_, plain, runs);
        const std::string_view text = r_.CapCellText(sheet_, plain);
        if (!text.empty()) {
          cell->SetTextValue(text);
          // Runs past a cut text would point beyond it.
          if (!r_.FIsVirtualMode && text.size() == plain.size()) cell->SetRichTextParams(std::move(runs));
          cell->ContentType = ctText;
        }
      } else if (!data_.empty()) {
        cell->SetTextValue(r_.CapCellText(sheet_, data_));
        cell->ContentType = ctText;
      }
    }
  }
  if (r_.FIsVirtualMode) {
    // The callback gets value and format only. Formula, comment, link and merge are left out, as
    // they would need a stored cell or sheet.
    if (wb_->OnReadCellData) wb_->OnReadCellData(sheet_, r, c, cell);
    return;
  }
  if (!formula_.empty() && readFormulas_) {
    TPendingFormula p{sheet_, r, c, std::move(formula_)};
    if (!arrayRange_.empty()) {
      std::string_view s = arrayRange_;
      int64_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
      // The range has to begin at this very cell and run down and to the right. For cell B3 (2,
      // 1), "RC:R[2]C[1]" gives the corners (2, 1) and (4, 2), so ArrayRows is 3 and ArrayCols 2.
      // A single corner is a range of one cell.
      bool ok = ParseR1C1Corner(s, r, c, r1, c1);
      r2 = r1, c2 = c1;
      if (ok && !s.empty()) ok = s[0] == ':' && (s.remove_prefix(1), ParseR1C1Corner(s, r, c, r2, c2));
      if (ok && s.empty() && r1 == r && c1 == c && r2 >= r1 && c2 >= c1 && r2 < kMaxRows && c2 < kMaxCols) {
        p.ArrayRows = static_cast<uint32_t>(r2 - r1 + 1);
        p.ArrayCols = static_cast<uint32_t>(c2 - c1 + 1);
      } else {
        wb_->AddErrorMsgFmt("The array formula of cell \"%s!%s\" has the range \"%s\": read as a "
                            "formula of the cell.", {sheet_->GetName(), GetCellString(r, c), arrayRange_});
      }
    }
    formulas_.push_back(std::move(p));
    formula_.clear();
  }
  if (hasComment_) {
    // Line ends of the text as the model keeps them.
    std::string text = commentText_;
    // Only carriage returns are removed, so CR LF pairs become single line feeds.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (TsComment* comment = sheet_->WriteComment(cell, text)) comment->Author = commentAuthor_;
  }
  if (!href_.empty()) sheet_->WriteHyperlink(cell, href_, tip_, false);
  if (mergeAcross_ > 0 || mergeDown_ > 0) {
    // A merge that runs past the sheet is cut at its last row and column. The sums are made in 64
    // bits, so they cannot wrap before they are clipped.
    const uint64_t r2 = std::min<uint64_t>(row + mergeDown_, kMaxRows - 1);
    const uint64_t c2 = std::min<uint64_t>(col + mergeAcross_, kMaxCols - 1);
    sheet_->MergeCellsFromFile(r, c, static_cast<uint32_t>(r2), static_cast<uint32_t>(c2));
  }
}

void TXml2003Parser::ReadName(const TAttrs& atts) {
  std::string name(Get(atts, "Name"));
  std::string_view text = Get(atts, "RefersTo");
  if (name.empty()) return;
  // The leading '=' belongs to the notation, not to the name's text. The current sheet becomes the
  // scope; outside a worksheet sheet_ is null and the name belongs to the workbook. Finish reads
  // the text once all sheets exist.
  if (!text.empty() && text[0] == '=') text.remove_prefix(1);
  names_.push_back({std::move(name), std::string(text), sheet_, IsTrue(Get(atts, "Hidden"))});
}

void TXml2003Parser::OptionStart(std::string_view local, const TAttrs& atts) {
  if (!sheet_) return;
  if (local == "FreezePanes") frozen_ = true;
  else if (local == "DoNotDisplayGridlines") sheet_->Options.Exclude(soShowGridLines);
  else if (local == "DoNotDisplayHeadings") sheet_->Options.Exclude(soShowHeaders);
  else if (local == "Layout") {
    TsPageLayout& pl = sheet_->PageLayout;
    if (Get(atts, "Orientation") == "Landscape") pl.Orientation = spoLandscape;
    if (IsTrue(Get(atts, "CenterHorizontal"))) pl.Options.Include(poCenterHorizontally);
    if (IsTrue(Get(atts, "CenterVertical"))) pl.Options.Include(poCenterVertically);
    uint64_t start;
    if (ParseUInt(Get(atts, "StartPageNumber"), start) && start < 1000000) {
      pl.StartPageNumber = static_cast<int32_t>(start);
      pl.Options.Include(poStartPageSet);
    }
  } else if (local == "Header" || local == "Footer") {
    TsPageLayout& pl = sheet_->PageLayout;
    double inches;
    const bool header = local == "Header";
    // Margins are given in inches and kept in millimetres: 0.5 becomes 12.7. Values below 0 or
    // from 100 inches up are ignored and the default stays.
    if (ParseDouble(Get(atts, "Margin"), inches) && inches >= 0 && inches < 100)
      (header ? pl.HeaderMargin : pl.FooterMargin) = inches * 25.4;
    if (const std::string_view* d = Find(atts, "Data")) {
      std::string text(*d);
      text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
      // The text goes in whole, with the codes for its left, middle and right parts, for
      // SetHeaders and SetFooters to deal with.
      if (header) pl.SetHeaders(1, text);
      else pl.SetFooters(1, text);
    }
  } else if (local == "PageMargins") {
    TsPageLayout& pl = sheet_->PageLayout;
    double inches;
    if (ParseDouble(Get(atts, "Bottom"), inches) && inches >= 0 && inches < 100) pl.BottomMargin = inches * 25.4;
    if (ParseDouble(Get(atts, "Left"), inches) && inches >= 0 && inches < 100) pl.LeftMargin = inches * 25.4;
    if (ParseDouble(Get(atts, "Right"), inches) && inches >= 0 && inches < 100) pl.RightMargin = inches * 25.4;
    if (ParseDouble(Get(atts, "Top"), inches) && inches >= 0 && inches < 100) pl.TopMargin = inches * 25.4;
  }
}

void TXml2003Parser::OptionEnd(std::string_view local) {
  if (!sheet_) return;
  uint64_t n;
  if (local == "SplitHorizontal" || local == "TopRowBottomPane") {
    if (ParseUInt(optionText_, n) && splitRows_ == 0) splitRows_ = static_cast<int64_t>(std::min<uint64_t>(n, kMaxRows));
    if (local == "TopRowBottomPane" && ParseUInt(optionText_, n)) splitRows_ = static_cast<int64_t>(std::min<uint64_t>(n, kMaxRows));
  } else if (local == "SplitVertical" || local == "LeftColumnRightPane") {
    if (ParseUInt(optionText_, n) && splitCols_ == 0) splitCols_ = static_cast<int64_t>(std::min<uint64_t>(n, kMaxCols));
    if (local == "LeftColumnRightPane" && ParseUInt(optionText_, n)) splitCols_ = static_cast<int64_t>(std::min<uint64_t>(n, kMaxCols));
  } else if (local == "Selected") {
    selectedIndex_ = wb_->GetWorksheetIndex(sheet_);
  } else if (local == "ActivePane") {
    if (ParseUInt(optionText_, n) && n <= 3) activePane_ = static_cast<int64_t>(n);
  } else if (local == "Zoom") {
    double zoom;
    if (ParseDouble(optionText_, zoom)) SetZoomFromFile(*sheet_, zoom);
  }
}

void TXml2003Parser::EndPaneItem(std::string_view local) {
  uint64_t n;
  if (local == "Number") {
    if (ParseUInt(optionText_, n) && n <= 3) pane_.Number = static_cast<int64_t>(n);
  } else if (local == "ActiveRow") {
    // Rows and columns of the cursor are zero-based in the document, unlike the numbers in
    // RangeSelection, so they are taken as they are.
    if (ParseUInt(optionText_, n) && n < kMaxRows) pane_.Row = static_cast<int64_t>(n);
  } else if (local == "ActiveCol") {
    if (ParseUInt(optionText_, n) && n < kMaxCols) pane_.Col = static_cast<int64_t>(n);
  } else if (local == "RangeSelection") {
    // "R3C2:R5C4,R8C1", absolute; pieces of another form are passed over.
    std::string_view s = optionText_;
    while (!s.empty() && pane_.Ranges.size() < 1024) {
      const size_t comma = s.find(',');
      std::string_view piece = s.substr(0, comma);
      s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
      int64_t r1, c1, r2, c2;
      // The base (0, 0) does not matter for absolute corners. "R3C2:R5C4" gives rows 2 to 4 and
      // columns 1 to 3. Each corner needs both letters, so whole rows or columns such as "R3" are
      // passed over.
      bool ok = ParseR1C1Corner(piece, 0, 0, r1, c1);
      r2 = r1;
      c2 = c1;
      if (ok && !piece.empty()) ok = piece[0] == ':' && (piece.remove_prefix(1), ParseR1C1Corner(piece, 0, 0, r2, c2));
      if (!ok || !piece.empty()) continue;
      auto in = [](int64_t v, int64_t limit) { return v >= 0 && v < limit; };
      // ParseR1C1Corner does not check the sheet, so "R0C1" arrives here as row -1 and is refused
      // before the cast to unsigned could turn it into a huge row.
      if (!in(r1, kMaxRows) || !in(r2, kMaxRows) || !in(c1, kMaxCols) || !in(c2, kMaxCols)) continue;
      TsCellRange range;
      NormalizeCellRange(range, static_cast<uint32_t>(r1), static_cast<uint32_t>(c1),
                         static_cast<uint32_t>(r2), static_cast<uint32_t>(c2));
      pane_.Ranges.push_back(range);
    }
  }
}

// The active pane's cursor and ranges, else those of the last pane that has any.
void TXml2003Parser::ApplyPanes() {
  const TPaneView* chosen = nullptr;
  for (const TPaneView& p : panes_) {
    if (p.Row < 0 && p.Col < 0 && p.Ranges.empty()) continue;
    // As long as the active pane has not turned up, each later pane with a cursor or ranges
    // replaces the one before. Once it is chosen, only another pane with the same number can
    // replace it.
    if (!chosen || p.Number == activePane_ || chosen->Number != activePane_) chosen = &p;
  }
  if (chosen && !r_.FIsVirtualMode) {
    // The ranges are set before the cursor, so the active cell is placed last. A coordinate that
    // is missing counts as 0.
    if (!chosen->Ranges.empty()) sheet_->SetSelection(chosen->Ranges);
    sheet_->SelectCell(static_cast<uint32_t>(std::max<int64_t>(chosen->Row, 0)),
                       static_cast<uint32_t>(std::max<int64_t>(chosen->Col, 0)));
  }
  panes_.clear();
}

// ---------------------------------------------------------------------------------------------
// Formulas and names, once every sheet exists

void TXml2003Parser::Finish() {
  if (!formulas_.empty()) {
    TsWorkbookFormulaContext context(*wb_);
    const TsFormulaEngine& engine = FormulaEngine();
    // Locked for the whole loop so that formulas are not handled one by one while others are still
    // to come. Each way out has to unlock again: the normal end below and the catch for an
    // exception that leaves the loop.
    wb_->LockFormulas();
    try {
      for (TPendingFormula& p : formulas_) {
        TsWorksheet* sheet = p.Sheet;
        TCell* cell = sheet->FindCell(p.Row, p.Col);
        if (!cell) continue;
        TsFormulaEnv env = SheetFormulaEnv(*sheet, &context);
        env.Dialect = fdExcelA1;
        env.ListSeparator = ',';
        // Relative parts are worked out from the formula's own cell, so the A1 text is right for
        // this cell only: "R[-1]C" gives "A1" in A2 and "A2" in A3.
        std::string a1 = R1C1FormulaToA1(p.Text, p.Row, p.Col);
        try {
          std::shared_ptr<TsCompiledFormula> parsed = ParseFormula(a1, env);
          cell->Flags.Set(cf3dFormula, engine.Has3DLinks(*parsed));
          // Printed when first asked for (TsWorksheet::ReadFormula), not all at the load.
          TsFormula* record =
              sheet->Formulas.AddFormula(p.Row, p.Col, std::string(), std::move(parsed));
          cell->Flags.Include(cfHasFormula);
          if (p.ArrayRows > 0 && p.ArrayCols > 0) sheet->Formulas.MarkArray(record, p.ArrayRows, p.ArrayCols);
        } catch (const EReVuriradedozReader&) {
          // An error of the reader ends the load; it must not be taken for a faulty formula by the
          // handler below, which only logs and goes on with the next cell.
          throw;
        } catch (const std::exception& e) {
          // Kept as read, in the A1 notation of the workbook files, with the value read: it
          // shows and goes back into such a file, and is never calculated.
          wb_->AddErrorMsgFmt("Formula error in cell \"%s!%s\": %s (the formula is kept with "
                              "the value read)",
                              {sheet->GetName(), GetCellString(p.Row, p.Col), e.what()});
          if (!a1.empty() && a1.front() == '=') a1.erase(0, 1);
          TsFormula* kept = sheet->KeepFormula(cell, kfExcelText, std::move(a1));
          if (kept && p.ArrayRows > 0 && p.ArrayCols > 0)
            sheet->Formulas.MarkArray(kept, p.ArrayRows, p.ArrayCols);
        }
      }
    } catch (...) {
      wb_->UnlockFormulas();
      throw;
    }
    wb_->UnlockFormulas();
    formulas_.clear();
  }
  if (!names_.empty() && wb_->GetWorksheetCount() > 0) {
    TsWorkbookFormulaContext context(*wb_);
    const TsFormulaEngine& engine = FormulaEngine();
    for (const TPendingName& n : names_) {
      const int32_t scope = n.Scope ? wb_->GetWorksheetIndex(n.Scope) : -1;
      // A name of the workbook has no sheet of its own, so the first sheet serves as its
      // surroundings; that is why at least one sheet has to exist.
      const TsWorksheet& sheet = *wb_->GetWorksheetByIndex(scope < 0 ? 0 : scope);
      TsFormulaEnv env = SheetFormulaEnv(sheet, &context);
      env.Dialect = fdExcelA1;
      env.ListSeparator = ',';
      std::string text;
      try {
        // Relative parts are offsets from the cell using the name: read from a base cell deep
        // enough into the sheet that they stay on it, then moved to the model's A1.
        constexpr uint32_t kBaseRow = kMaxRows / 2, kBaseCol = kMaxCols / 2;
        std::shared_ptr<TsCompiledFormula> parsed =
            ParseFormula(R1C1FormulaToA1(n.Text, kBaseRow, kBaseCol), env);
        if (parsed) {
          // "R[-1]C" is read as row kBaseRow - 1, which is a valid row, and the shift by -kBaseRow
          // turns it into the offset -1 again. Read from row 0, the same text would have become
          // #REF!.
          ShiftNameReferences(*parsed, -int64_t{kBaseRow}, -int64_t{kBaseCol});
          text = engine.ToText(sheet, *parsed);
        }
      } catch (const std::exception& e) {
        // The name is still defined, with its text as it was read, so that it is not lost.
        text = n.Text;
        wb_->AddErrorMsgFmt("Formula error in the defined name \"%s\": %s", {n.Name, e.what()});
      }
      try {
        wb_->AddDefinedName(n.Name, text, scope, n.Hidden);
      } catch (const EReVuriradedoz& e) {
        // A name the workbook refuses costs only that name, and the message says why.
        wb_->AddErrorMsg(e.what());
      }
    }
  }
  names_.clear();
  if (selectedIndex_ >= 0) {
    if (TsWorksheet* s = wb_->GetWorksheetByIndex(selectedIndex_)) wb_->SelectSheet(s);
  } else if (wb_->GetWorksheetCount() > 0) {
    wb_->SelectSheet(wb_->GetWorksheetByIndex(0));
  }
}

// ---------------------------------------------------------------------------------------------
// The read: expat with the row scanner

uint64_t TXml2003Parser::Lines(const char* b, const char* e) {
  // Counts line breaks by expat's rules, so that the line numbers in later error messages match
  // the document.
  return xml_scan::ExpatLineBreaks(b, e);
}

bool TXml2003Parser::More() {
  if (eof_) return false;
  // Unread bytes move to the front and pos_ becomes 0, so pointers and offsets into buf_ from
  // before the call are no longer good. Callers take them anew, as Scan does at the top of its
  // loop. Once the end has been met, nothing moves any more.
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  if (xml_scan::ReadNextPiece(*in_, buf_, len_, cap_, size_t{1} << 18)) return true;
  eof_ = true;
  return false;
}

void TXml2003Parser::FeedRaw(size_t from, size_t to) {
  if (to <= from) return;
  run_.Feed(buf_.get() + from, to - from, false);
  // Added after the feed, so during the callbacks fed_ is still the index of the first byte of
  // this piece. Read counts on that when it sets expectRowAt_.
  fed_ += to - from;
}

void TXml2003Parser::FeedText(std::string_view s) {
  if (s.empty()) return;
  run_.Feed(s.data(), s.size(), false);
  fed_ += s.size();
}

// Whether the encoding declared lets the scanner read the bytes as UTF-8.
static bool ScannableEncoding(std::string_view head) {
  // A byte order mark for UTF-8 is stepped over. A first byte of FF, FE or 0 points to a wider
  // encoding, in which the scanner would not find its tags. Without a declaration UTF-8 is the
  // default of XML; with one, only UTF-8 will do, so "windows-1252" leaves the whole document to
  // expat.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  else if (!head.empty() && (head[0] == '\xFF' || head[0] == '\xFE' || head[0] == '\0')) return false;
  if (head.substr(0, 5) != "<?xml") return true;
  std::string_view decl = head.substr(0, head.find("?>"));
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return true;
  decl.remove_prefix(at + 8);
  const size_t q = decl.find_first_of("\"'");
  if (q == std::string_view::npos) return false;
  const size_t q2 = decl.find(decl[q], q + 1);
  return q2 != std::string_view::npos && SameText(decl.substr(q + 1, q2 - q - 1), "UTF-8");
}

void TXml2003Parser::Read(TStream& in) {
  in_ = &in;
  XML_SetUserData(run_.Parser(), this);
  XML_SetElementHandler(run_.Parser(), &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(run_.Parser(), &OnText);
  XML_SetStartDoctypeDeclHandler(run_.Parser(), [](void* ud, const XML_Char*, const XML_Char*,
                                                   const XML_Char*, int) {
    auto* p = static_cast<TXml2003Parser*>(ud);
    // A document type declaration ends the read at its start, so a document cannot declare
    // entities of its own, and the scanner need not know about them.
    p->run_.Stop(FormatText("Error in %s at line %d: DOCTYPE is not allowed",
                            {p->run_.Part(), p->run_.Line()}));
  });
  // The first piece has to be in the buffer before the encoding can be judged.
  More();
  scanOk_ = gScanRows.load(std::memory_order_relaxed) &&
            ScannableEncoding(std::string_view(buf_.get(), len_));
  for (;;) {
    if (!scanOk_) {
      FeedRaw(pos_, len_);
      pos_ = len_;
      if (!More()) break;
      continue;
    }
    // The next row start tag: everything before it goes to expat, then the tag, and when
    // expat reports the row there, the scanner reads on from after it.
    std::string_view text(buf_.get() + pos_, len_ - pos_);
    size_t at = 0;
    bool found = false;
    size_t tagEnd = 0;
    // Looks for the letters first, since they are rarer than '<', and then backwards over a prefix
    // for the '<'. In "<ss:Row " the match is at the R and at ends up on the '<'. The character
    // behind must end the name, so that "<RowBreaks" is no match.
    while ((at = text.find("Row", at)) != std::string_view::npos) {
      size_t lt = at;
      if (lt > 0 && text[lt - 1] == ':') {
        --lt;
        while (lt > 0 && xs::NameChar(text[lt - 1]) && text[lt - 1] != ':') --lt;
      }
      if (lt > 0 && text[lt - 1] == '<') {
        if (at + 3 >= text.size()) break;  // the rest may come with more bytes
        const char next = text[at + 3];
        if (xs::Space(next) || next == '>' || next == '/') {
          // This may be a '>' inside an attribute value. Then the piece fed is not a whole tag,
          // expat does not report the row, and it simply goes on reading with the next bytes.
          const char* close = static_cast<const char*>(
              std::memchr(text.data() + at, '>', text.size() - at));
          if (!close) break;
          found = true;
          tagEnd = static_cast<size_t>(close - text.data()) + 1;
          at = lt - 1;
          break;
        }
      }
      at += 3;
    }
    if (!found) {
      // Up to the last '<', which may begin a row tag not yet complete.
      size_t keep = text.rfind('<');
      // A last '<' more than 64 KiB back is not waited for any longer, so the buffer does not keep
      // growing for one long piece of text. All of it goes to expat, which can read a tag in
      // pieces.
      if (keep == std::string_view::npos || len_ - pos_ - keep > (size_t{1} << 16)) keep = text.size();
      if (eof_) keep = text.size();
      FeedRaw(pos_, pos_ + keep);
      pos_ += keep;
      if (!More()) {
        FeedRaw(pos_, len_);
        pos_ = len_;
        break;
      }
      continue;
    }
    // The tag is fed apart from what is before it, so that fed_ is the index of its '<' and
    // nothing of the row's content reaches expat before the scanner has had its turn.
    FeedRaw(pos_, pos_ + at);
    expectRowAt_ = fed_;
    rowAtExpected_ = false;
    FeedRaw(pos_ + at, pos_ + tagEnd);
    expectRowAt_ = UINT64_MAX;
    pos_ += tagEnd;
    if (!rowAtExpected_) continue;
    rowAtExpected_ = false;
    // An empty row element was closed by expat; else the scanner reads the rest of it.
    expatRowOpen_ = buf_[pos_ - 2] != '/';
    Scan();
  }
  // The final call lets expat report a document that ends too early.
  run_.Feed(nullptr, 0, true);
}

bool TXml2003Parser::TagAttrs(const xs::TTag& tag, TAttrs& out) {
  out.clear();
  for (int i = 0; i < tag.count; ++i) out.emplace_back(tag.attrs[i].name, tag.attrs[i].value);
  return true;
}

// Reads rows from pos_ (the first one opened by expat when expatRowOpen_) until something
// else comes, then hands back to expat.
void TXml2003Parser::Scan() {
  const size_t scanStart = pos_;
  // The line breaks passed over by the scanner. They are counted from lineFrom in stages, because
  // More moves the bytes already read out of the buffer.
  uint64_t lines = 0;
  size_t lineFrom = pos_;
  bool first = expatRowOpen_;
  bool firstDone = false;
  for (;;) {
    const char* p = buf_.get() + pos_;
    const char* e = buf_.get() + len_;
    while (p < e && xs::Space(*p)) ++p;
    const size_t unitStart = static_cast<size_t>(p - buf_.get());
    // Two bytes are needed to tell "</" from the start of a tag. Anything but '<' between rows is
    // text, which is left to expat.
    xs::TScan r = e - p < 2 ? xs::kMore : *p != '<' ? xs::kOther : xs::kDone;
    if (r == xs::kDone) {
      if (!first && p[1] == '/') r = xs::kOther;  // the table ends: expat's
      else r = ScanRowUnit(p, e, first);
    }
    if (r == xs::kDone) {
      // Moves on only after a whole row. When a unit stops halfway, pos_ stays before it, and
      // expat or the next try reads it again from its start.
      pos_ = static_cast<size_t>(p - buf_.get());
      if (first) firstDone = true;
      first = false;
      continue;
    }
    if (r == xs::kMore && !eof_ && len_ - unitStart < kMaxScanUnit) {
      pos_ = unitStart;
      // Has to come before More: afterwards the unread bytes start at 0, and so does lineFrom.
      lines += Lines(buf_.get() + lineFrom, buf_.get() + pos_);
      lineFrom = 0;
      More();  // moves pos_ to 0
      continue;
    }
    break;
  }
  (void)scanStart;
  // Expat goes on where the scanner stopped, on the same line, with the row it opened closed.
  lines += Lines(buf_.get() + lineFrom, buf_.get() + pos_);
  const std::string breaks(static_cast<size_t>(std::min<uint64_t>(lines, 1 << 16)), '\n');
  // Fed in pieces of at most 65,536 line feeds, so a long table needs no huge string. With no
  // lines the loop is not entered.
  for (uint64_t left = lines; left > 0; left -= std::min<uint64_t>(left, breaks.size()))
    FeedText(std::string_view(breaks.data(), static_cast<size_t>(std::min<uint64_t>(left, breaks.size()))));
  // Only when the scanner finished the row that expat had opened. If it gave up within that row,
  // the row is still open, and expat reads its cells and its real end tag itself. The line feeds
  // come first, so they count as white space inside the row.
  if (expatRowOpen_ && firstDone) {
    skipRowEnd_ = true;
    FeedText("</" + rowName_ + ">");
    skipRowEnd_ = false;
  }
  expatRowOpen_ = false;
}

// One row: the rest of the row expat opened (open), or a whole row element. Nothing is applied
// before the whole row is read.
xs::TScan TXml2003Parser::ScanRowUnit(const char*& p, const char* e, bool open) {
  xs::TScan r;
  // For the row expat opened the name comes from its start tag; the end tag has to be spelled the
  // same, prefix included.
  std::string_view rowName = rowName_;
  if (!open) {
    r = xs::StartTag(p, e, tag_);
    if (r != xs::kDone) return r;
    if (Local(tag_.name) != "Row") return xs::kOther;
    TagAttrs(tag_, scanAtts_);
    // The row's attributes, kept while its cells are read.
    scanText_.clear();
    // Stored as name, NUL, value, NUL, because ScanCell fills the same tag_ for each cell before
    // the row is applied. XML allows no NUL in text, so it can serve as the separator and as the
    // end of each string_view below.
    for (const auto& [n, v] : scanAtts_) {
      scanText_.append(n) += '\0';
      scanText_.append(v) += '\0';
    }
    rowName = tag_.name;
    if (tag_.empty) {
      TAttrs atts;
      const char* at = scanText_.data();
      for (size_t i = 0; i < scanAtts_.size(); ++i) {
        std::string_view n(at), v(at + n.size() + 1);
        atts.emplace_back(n, v);
        at += n.size() + v.size() + 2;
      }
      StartRow(atts);
      EndRow();
      return xs::kDone;
    }
  }
  scannedCount_ = 0;
  for (;;) {
    while (p < e && xs::Space(*p)) ++p;
    if (e - p < 2) return xs::kMore;
    if (*p != '<') return xs::kOther;
    if (p[1] == '/') {
      r = xs::EndTag(p, e, rowName);
      if (r != xs::kDone) return r;
      break;
    }
    r = ScanCell(p, e);
    if (r != xs::kDone) return r;
  }
  // The whole row is read: it is applied now.
  if (!open) {
    TAttrs atts;
    const char* at = scanText_.data();
    // Each attribute left two NULs, one behind its name and one behind its value, so half their
    // number is the count of attributes.
    const size_t count = std::count(scanText_.begin(), scanText_.end(), '\0') / 2;
    for (size_t i = 0; i < count; ++i) {
      std::string_view n(at), v(at + n.size() + 1);
      atts.emplace_back(n, v);
      at += n.size() + v.size() + 2;
    }
    StartRow(atts);
  }
  TAttrs atts;
  for (size_t i = 0; i < scannedCount_; ++i) {
    TScanCell& c = scanned_[i];
    atts.clear();
    const char* at = c.Attrs.data();
    for (uint32_t k = 0; k < c.AttrCount; ++k) {
      std::string_view n(at), v(at + n.size() + 1);
      atts.emplace_back(n, v);
      at += n.size() + v.size() + 2;
    }
    // The same calls in the same order as expat's handlers make, so both ways of reading give the
    // same cells. The data is set between them because StartCell clears it.
    StartCell(atts);
    if (c.HasData) {
      hasData_ = true;
      richData_ = false;
      dataType_ = c.Type;
      // Swapping instead of copying hands the text over and gives the old buffer back to the entry
      // for the next row.
      data_.swap(c.Text);
    }
    EndCell();
  }
  EndRow();
  return xs::kDone;
}

// A cell: empty, or with one Data element of plain text (and NamedCell elements).
xs::TScan TXml2003Parser::ScanCell(const char*& p, const char* e) {
  xs::TScan r = xs::StartTag(p, e, tag_);
  if (r != xs::kDone) return r;
  if (Local(tag_.name) != "Cell") return xs::kOther;
  if (scannedCount_ == scanned_.size()) scanned_.emplace_back();
  // A slot used for an earlier row is filled again, so each field is reset here or when its data
  // is read. It counts only once scannedCount_ goes up at the end; a cell given up halfway is
  // simply overwritten later.
  TScanCell& c = scanned_[scannedCount_];
  c.Attrs.clear();
  c.AttrCount = static_cast<uint32_t>(tag_.count);
  for (int i = 0; i < tag_.count; ++i) {
    c.Attrs.append(tag_.attrs[i].name) += '\0';
    c.Attrs.append(tag_.attrs[i].value) += '\0';
  }
  c.HasData = false;
  // Kept for the end tag. Child elements are read into child_, so tag_ stays that of the cell.
  const std::string_view cellName = tag_.name;
  if (!tag_.empty) {
    for (;;) {
      while (p < e && xs::Space(*p)) ++p;
      if (e - p < 2) return xs::kMore;
      if (*p != '<') return xs::kOther;
      if (p[1] == '/') {
        r = xs::EndTag(p, e, cellName);
        if (r != xs::kDone) return r;
        break;
      }
      r = xs::StartTag(p, e, child_);
      if (r != xs::kDone) return r;
      const std::string_view local = Local(child_.name);
      if (local == "NamedCell") {
        if (!child_.empty) return xs::kOther;
        continue;
      }
      // Rich text (a prefix or a namespace of its own) and comments are expat's.
      if (local != "Data" || child_.name != "Data" || c.HasData) return xs::kOther;
      c.HasData = true;
      c.Type = child_.Get("Type");
      // The plain name is tried first; the loop finds "Type" under any prefix, such as "ss:Type".
      if (c.Type.empty()) {
        for (int i = 0; i < child_.count; ++i)
          if (Local(child_.attrs[i].name) == "Type") c.Type = child_.attrs[i].value;
      }
      c.Text.clear();
      r = xs::ElementText(p, e, child_, c.Text);
      if (r != xs::kDone) return r;
    }
  }
  ++scannedCount_;
  return xs::kDone;
}

// ---------------------------------------------------------------------------------------------
// The reader

TsSpreadExcelXMLReader::TsSpreadExcelXMLReader(TsWorkbook* workbook)
    : TsCustomSpreadReader(workbook) {
  // The limits of the format, for the base class and others that ask how large a sheet may be.
  FLimitations.MaxRowCount = kMaxRows;
  FLimitations.MaxColCount = kMaxCols;
}

TsSpreadExcelXMLReader::~TsSpreadExcelXMLReader() = default;

void TsSpreadExcelXMLReader::UseRowScanner(bool on) { gScanRows = on; }

bool TsSpreadExcelXMLReader::CheckFileFormat(TStream& stream) {
  // Looks at the start of the stream only to tell the kind; ReadFromStream goes back to position 0
  // on its own.
  return StreamXMLSpreadsheetKind(stream) == xskExcel2003;
}

void TsSpreadExcelXMLReader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  // Set before the parser is made, which reads it in its constructor. The document is read in one
  // pass, and Finish must come after it, when all sheets that formulas and names may refer to
  // exist.
  FIsVirtualMode = WorkbookIsVirtual();
  stream.SetPosition(0);
  if (stream.GetSize() == 0) throw EReVuriradedozReader("The file is empty.");
  TExpatRun run("the XML spreadsheet");
  TXml2003Parser parser(*this, run);
  parser.Read(stream);
  if (FWorkbook->GetWorksheetCount() == 0)
    throw EReVuriradedozReader("The XML spreadsheet has no worksheet.");
  parser.Finish();
}

}  // namespace orla
