// The HTML reader. The page is scanned once from start to end (no tree is built): each tag and
// each piece of text goes to a handler that keeps a little state - the tables open around the
// current position, the open cell, the current font and a stack of fonts to restore.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "orla/io/codepage.h"
#include "orla/io/html.h"
#include "orla/io/registry.h"
#include "orla/model/addresses.h"
#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_builders.h"
#include "orla/numformat/nf_classify.h"

namespace orla {

// The object is made on the first call and is not deleted, so the reference stays valid until the
// process ends. A reader copies FormatSettings when it is constructed, but looks up TableIndex,
// DetectContentType and the Boolean texts while it reads, so a change to those also reaches a
// reader that already exists.
TsHTMLParams& HTMLParams() {
  static TsHTMLParams* params = [] {
    auto* p = new TsHTMLParams;
    ClearFormatSettings(p->FormatSettings);
    return p;
  }();
  return *params;
}

namespace {

// Cells go no further than this row and column (the open end of the cell stores).
constexpr int64_t kLastIndex = ROWCOL_OPEN_END - 1;

// substr cuts at the end of s, so a text shorter than the prefix compares unequal instead of being
// read past its end.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// "<TD>", "<TD/>" or "<TD ..." for name "TD" (upper-cased tag).
bool IsStartTag(std::string_view upper, std::string_view name) {
  // The size check leaves at least one character after the name, which makes rest[0] below valid.
  // "<TD>" has exactly the 4 characters needed for "TD".
  if (upper.size() < name.size() + 2 || upper[0] != '<') return false;
  if (upper.substr(1, name.size()) != name) return false;
  std::string_view rest = upper.substr(name.size() + 1);
  // What follows the name must end it: for "TH", the tag "<THEAD>" leaves "EAD>" and is refused.
  return rest == ">" || rest == "/>" || rest[0] == ' ';
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte character such
// as C3 A9 counts once. The text has to be UTF-8 for the result to mean code points.
int32_t CountCodePoints(std::string_view s) {
  int32_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// A span attribute: a whole number of at least 1, clamped to max; anything else counts as 1.
int32_t ReadSpan(std::string_view v, int32_t max) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  int64_t n = 0;
  size_t i = 0;
  // Clamping after each digit keeps n from overflowing however long the number is. With max 1000,
  // "99999" runs through 9, 99, 999, 1000, 1000.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (v[i] - '0'), max);
  // No digits, anything after the digits ("2px", "2 ") and zero give a span of 1, so the caller
  // can subtract 1 without going negative.
  if (i == 0 || i != v.size() || n < 1) return 1;
  return static_cast<int32_t>(n);
}

// Encoding labels of meta tags (lower case) and the converter's names for them.
struct CharsetLabel {
  std::string_view Label, Encoding;
};
// Labels are compared exactly, so a new one must be entered in lower case; DetectEncoding lowers
// the page's label before the lookup. Several labels share one converter name, for example "ascii"
// and "latin1" both lead to "cp1252".
constexpr CharsetLabel kCharsets[] = {
    {"utf-8", "utf8"}, {"unicode-1-1-utf-8", "utf8"}, {"utf8", "utf8"},
    {"cp1250", "cp1250"}, {"windows-1250", "cp1250"}, {"x-cp1250", "cp1250"},
    {"cp1251", "cp1251"}, {"windows-1251", "cp1251"}, {"x-cp1251", "cp1251"},
    {"ansi_x3.4-1968", "cp1252"}, {"ascii", "cp1252"}, {"cp1252", "cp1252"}, {"cp819", "cp1252"},
    {"csisolatin1", "cp1252"}, {"ibm819", "cp1252"}, {"iso-8859-1", "cp1252"},
    {"iso-ir-100", "cp1252"}, {"iso8859-1", "cp1252"}, {"iso88591", "cp1252"},
    {"iso_8859-1", "cp1252"}, {"iso_8859-1:1987", "cp1252"}, {"l1", "cp1252"},
    {"latin1", "cp1252"}, {"us-ascii", "cp1252"}, {"windows-1252", "cp1252"},
    {"x-cp1252", "cp1252"},
    {"cp1253", "cp1253"}, {"windows-1253", "cp1253"}, {"x-cp1253", "cp1253"},
    {"cp1254", "cp1254"}, {"csisolatin5", "cp1254"}, {"iso-8859-9", "cp1254"},
    {"iso-ir-148", "cp1254"}, {"iso8859-9", "cp1254"}, {"iso88599", "cp1254"},
    {"iso_8859-9", "cp1254"}, {"iso_8859-9:1989", "cp1254"}, {"l5", "cp1254"},
    {"latin5", "cp1254"}, {"windows-1254", "cp1254"}, {"x-cp1254", "cp1254"},
    {"cp1255", "cp1255"}, {"windows-1255", "cp1255"}, {"x-cp1255", "cp1255"},
    {"cp1256", "cp1256"}, {"windows-1256", "cp1256"}, {"x-cp1256", "cp1256"},
    {"cp1257", "cp1257"}, {"windows-1257", "cp1257"}, {"x-cp1257", "cp1257"},
    {"cp1258", "cp1258"}, {"windows-1258", "cp1258"}, {"x-cp1258", "cp1258"},
    {"866", "cp866"}, {"cp866", "cp866"}, {"csibm866", "cp866"}, {"ibm866", "cp866"},
    {"dos-874", "cp874"}, {"iso-8859-11", "cp874"}, {"iso8859-11", "cp874"},
    {"iso885911", "cp874"}, {"tis-620", "cp874"}, {"windows-874", "cp874"},
    {"csisolatin2", "cpiso88592"}, {"iso-8859-2", "cpiso88592"}, {"iso-ir-101", "cpiso88592"},
    {"iso8859-2", "cpiso88592"}, {"iso88592", "cpiso88592"}, {"iso_8859-2", "cpiso88592"},
    {"iso_8859-2:1987", "cpiso88592"}, {"l2", "cpiso88592"}, {"latin2", "cpiso88592"},
    {"csisolatin9", "cpiso885915"}, {"iso-8859-15", "cpiso885915"},
    {"iso8859-15", "cpiso885915"}, {"iso885915", "cpiso885915"},
    {"iso_8859-15", "cpiso885915"}, {"l9", "cpiso885915"},
    {"csmacintosh", "mactintosh"}, {"mac", "mactintosh"}, {"macintosh", "mactintosh"},
    {"x-mac-roman", "mactintosh"},
    {"cskoi8r", "koi8"}, {"koi", "koi8"}, {"koi8", "koi8"}, {"koi8-r", "koi8"},
    {"koi8_r", "koi8"},
    {"utf-16be", "ucs2be"}, {"utf-16", "ucs2le"}, {"utf-16le", "ucs2le"},
};

// An unknown label gives an empty view, which SetEncoding takes as no change.
std::string_view EncodingOfLabel(std::string_view label) {
  for (const auto& c : kCharsets)
    if (c.Label == label) return c.Encoding;
  return {};
}

// One side of a border from "width style colour" ("1px solid #000000", "double #FF0000").
void ReadBorderSide(std::string_view value, TsCellBorderStyle& side) {
  // The words are views into value, split at spaces; runs of spaces produce no empty words.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && value[i] == ' ') ++i;
    size_t b = i;
    while (i < value.size() && value[i] != ' ') ++i;
    if (i > b) words.push_back(value.substr(b, i - b));
  }
  if (words.empty()) return;  // an empty value says nothing
  std::string_view width = words[0];
  std::string_view style = words.size() > 1 ? words[1] : std::string_view();
  std::string_view color = words.size() > 2 ? words[2] : std::string_view();
  // Combinations not listed here leave the side's line style as it was, while a colour in third
  // place is still applied below.
  if (width == "thin" || width == "1px") {
    if (style == "solid") side.LineStyle = lsThin;
    else if (style == "dashed") side.LineStyle = lsDashed;
    else if (style == "dotted") side.LineStyle = lsDotted;
  } else if (width == "medium") {
    if (style == "solid") side.LineStyle = lsMedium;
    else if (style == "dashed") side.LineStyle = lsMediumDash;
  } else if (width == "thick") {
    if (style == "solid") side.LineStyle = lsThick;
  } else if (width == "double") {
    side.LineStyle = lsDouble;
    // With "double" the line style is already told by the first word, so the colour stands second:
    // "double #FF0000" gives the words "double" and "#FF0000".
    color = style;
  }
  if (!color.empty()) side.Color = HTMLColorStrToColor(color);
}

// Builds the text under which a font is found in FFontIndex. Names that differ in ASCII case alone
// share an entry, and sizes are compared in thousandths (10.5 becomes 10500), so tiny rounding
// differences do not create new fonts. A field added to TsFont that should tell fonts apart has to
// go in here too.
std::string FontKey(const TsFont& f) {
  std::string key = AsciiLower(f.FontName);
  // The NUL keeps the end of the name apart from the digits of the size: a name ending in a digit
  // cannot run into them.
  key.push_back('\0');
  key += std::to_string(std::llround(static_cast<double>(f.Size) * 1000.0));
  key.push_back('/');
  key += std::to_string(f.Style.Bits());
  key.push_back('/');
  key += std::to_string(f.Color);
  key.push_back('/');
  key += std::to_string(static_cast<int>(f.Position));
  return key;
}

}  // namespace

// The cell being read.
struct TsHTMLReader::CellState {
  // Collected by AppendText in UTF-8, and interpreted as a number, date, Boolean or text when the
  // cell is stored.
  std::string Text;
  // Kept in step with Text by AppendText, because runs are placed by code points and not by bytes.
  int32_t CharCount = 0;  // code points in Text
  TsCellFormat Format;
  TsRichTextParams Runs;  // font indexes into the reader's font list
  // The font in force when the cell began, before any inline tag; it becomes the cell's font
  // unless one run covers the whole text.
  TsFont CellFont;
  int32_t ColSpan = 0, RowSpan = 0;  // extra columns and rows
  std::string HRef;
  size_t FontStackDepth = 0;  // of the font stack when the cell started
};

struct TsHTMLReader::TableFrame {
  // False for a table that is passed over. Its frame still sits on the stack, so that its cells
  // and texts are not taken for those of the table around it.
  bool Read = false;
  TsWorksheet* Sheet = nullptr;
  // Both are -1 before the first row or cell and are raised by the start tags. EndCell may move
  // Col further right, past positions covered by spans.
  int64_t Row = -1, Col = -1;
  std::unique_ptr<CellState> Cell;  // its open cell
  // Size of the font stack before the table pushed its own entry; EndTable goes back to this size.
  size_t FontStackDepth = 0;
  // Spans still ahead: first column -> range. Spans of one row never share a column.
  std::map<uint32_t, TsCellRange> Spans;
  uint64_t Unread = 0;  // tables open inside this unread one
};

TsHTMLReader::TsHTMLReader(TsWorkbook* workbook) : TsCustomSpreadReader(workbook) {
  SkipCommentsAndRawText = true;
  // The settings are copied here and the fields left undefined are filled from the workbook, so
  // later changes to either do not reach this reader.
  FFormatSettings = HTMLParams().FormatSettings;
  MergeFormatSettings(FFormatSettings,
                      workbook ? workbook->FormatSettings : DefaultFormatSettings());
  // The page begins with the workbook's default font; a BODY tag with attributes and the TABLE
  // tags build on it.
  if (workbook && workbook->GetDefaultFont()) FCurrFont = *workbook->GetDefaultFont();
}

TsHTMLReader::~TsHTMLReader() = default;

bool TsHTMLReader::CheckFileFormat(TStream& stream) {
  return !StreamLooksBinary(stream) && StreamContainsNoCase(stream, "<table");
}

void TsHTMLReader::ReadFromStream(TStream& stream, const std::string&, TsStreamParams) {
  // The page is scanned as one text; splitting it into lines and joining them again would only
  // cost a copy. A stream in memory (a file is loaded so) is scanned where it lies.
  stream.SetPosition(0);
  // The view data may point into owned or into converted, so both have to live until ReadText
  // returns.
  std::string owned;
  std::string_view data;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    data = memory->DataString();
  } else {
    owned = stream.ReadRest();
    data = owned;
  }
  std::string bomEncoding;
  // The result is the length of the byte order mark, 0 when there is none.
  size_t bom = DetectBOM(data, &bomEncoding);
  std::string converted;
  if (bom > 0) {
    if (IsUTF16Encoding(bomEncoding)) {
      // UTF-16 is decoded as a whole before scanning, since the scanner looks for tags byte by
      // byte. The text is UTF-8 from here on, which matches the initial value of FEncoding.
      converted = ConvertEncodingToUTF8(data.substr(bom), bomEncoding);
      // Frees the raw bytes before the scan, so a large page is not held twice. The conversion
      // must be done by now, as data still points into owned until the next line.
      std::string().swap(owned);
      data = converted;
    } else {
      // Any other mark is just skipped, and the bytes after it are read in FEncoding.
      data.remove_prefix(bom);
    }
  }
  ReadText(data);
}

void TsHTMLReader::ReadFromStrings(const TsStringList& strings, TsStreamParams) {
  // The joined text is a temporary that lives until the call returns, which is long enough because
  // the scan finishes inside it.
  ReadText(JoinLines(strings));
}

void TsHTMLReader::ReadText(std::string_view text) {
  // Scan calls TagFoundHandler and TextFoundHandler in page order; cells and tables without end
  // tags are still pending when it returns, so Finish has to follow.
  Scan(text);
  Finish();
}

void TsHTMLReader::Finish() {
  // Tables still open at the end of the page end there, with the cells open in them.
  while (!FTables.empty()) EndTable();
  // A workbook needs a sheet even if no table was read, so an empty one is added along with the
  // error message.
  if (FWorkbook->GetWorksheetCount() == 0) {
    FWorkbook->AddErrorMsg("Requested table not found, or no tables in html file");
    FWorksheet = FWorkbook->AddWorksheet("Dummy");
  }
}

// Looks at the innermost table alone: inside an unread table nothing is collected, even if a table
// further out is being read.
bool TsHTMLReader::Reading() const { return !FTables.empty() && FTables.back().Read; }

bool TsHTMLReader::CellIsOpen() const { return Reading() && FTables.back().Cell != nullptr; }

// ---------------------------------------------------------------------------------------------
// Tags

void TsHTMLReader::TagFoundHandler(std::string_view upperTag, std::string_view tag) {
  // Tags written over several lines are recognised like one-line tags.
  std::string upperBuf, tagBuf;
  // Most tags fit on one line, so the copies are made when a break or TAB is really present. Both
  // forms of the tag are changed alike, including attribute values.
  const bool multiLine = std::any_of(tag.begin(), tag.end(),
                                     [](char c) { return c == '\t' || c == '\r' || c == '\n'; });
  if (multiLine) {
    upperBuf.assign(upperTag);
    tagBuf.assign(tag);
    for (char& c : upperBuf)
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    for (char& c : tagBuf)
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    // The views now point into the two local buffers, which live as long as this call.
    upperTag = upperBuf;
    tag = tagBuf;
  }

  if (upperTag.size() >= 2 && upperTag[1] == '/') {
    // Outside of tables there is nothing an end tag could close.
    if (FTables.empty()) return;
    // Table ends are handled before the check of Reading(), because the end of an unread table has
    // to be counted too.
    if (upperTag == "</TABLE>" || StartsWith(upperTag, "</TABLE ")) {
      EndTable();
      return;
    }
    if (!Reading()) return;
    if (upperTag == "</BODY>") {
      RestoreFont(false);
      return;
    }
    if (CellIsOpen()) {
      // Other end tags go to InlineEnd, which ignores those it does not know. "</TR>" is one of
      // them: a cell left open there is closed by the next row, the next cell or the end of the
      // table.
      if (upperTag == "</TD>" || upperTag == "</TH>")
        EndCell();
      else
        InlineEnd(upperTag);
    }
    return;
  }
  if (StartsWith(upperTag, "<META")) {
    // DetectEncoding works on the list filled here. META is handled before the check of Reading(),
    // as it normally stands ahead of the tables.
    ParseAttributes(tag);
    DetectEncoding();
    return;
  }
  // There is no return in this branch; the remaining tests do not match a BODY tag. The font read
  // here is the one that tables and their cells inherit.
  if (StartsWith(upperTag, "<BODY ")) {
    if (const TsFont* f = FWorkbook->GetDefaultFont()) FCurrFont = *f;
    ParseAttributes(tag);
    ReadFont(FCurrFont);
  }
  if (IsStartTag(upperTag, "TABLE")) {
    StartTable(tag);
    return;
  }
  if (!Reading()) return;
  TableFrame& t = FTables.back();
  if (IsStartTag(upperTag, "TR")) {
    // A row left with an open cell closes that cell first.
    if (t.Cell) EndCell();
    // The row stops at one past the last index. That value marks a row outside the sheet and keeps
    // the counter from growing on endless pages.
    t.Row = std::min<int64_t>(t.Row + 1, kLastIndex + 1);
    t.Col = -1;
  } else if (IsStartTag(upperTag, "TD") || IsStartTag(upperTag, "TH")) {
    // Cells are accepted without a row start tag; StartCell then supplies row 0.
    StartCell(upperTag, tag);
  } else if (t.Cell) {
    // Inline tags between cells are ignored, so they cannot change the font of the cells that
    // follow.
    InlineStart(upperTag, tag);
  }
}

// Decides whether the table is read and opens a frame for it. An open cell of the surrounding
// table stays in that table's frame and goes on collecting once the inner table has ended.
void TsHTMLReader::StartTable(std::string_view tag) {
  // Counts every table start tag, nested and unread ones included, so TableIndex refers to the
  // order in the page: 1 means the second start tag, even when it lies inside the first table.
  ++FTableCounter;
  TableFrame frame;
  frame.FontStackDepth = FFontStack.size();
  const int32_t wanted = HTMLParams().TableIndex;
  frame.Read = (wanted < 0 || wanted == FTableCounter);
  // The number of open frames is the nesting depth, because tables nested inside an unread one are
  // counted in its Unread and get no frame.
  if (frame.Read && static_cast<int>(FTables.size()) >= kMaxTableDepth) {
    frame.Read = false;
    if (!FDepthLogged) {
      FWorkbook->AddErrorMsgFmt("Tables nested deeper than %d levels are not read.",
                                {kMaxTableDepth});
      FDepthLogged = true;
    }
  }
  if (frame.Read && FSheetsRead >= kMaxTables) {
    frame.Read = false;
    if (!FCountLogged) {
      FWorkbook->AddErrorMsgFmt("Only the first %d tables are read.", {kMaxTables});
      FCountLogged = true;
    }
  }
  // A table inside a table nobody reads is not read either: its depth is only counted.
  if (!frame.Read && !FTables.empty() && !FTables.back().Read) {
    // Balanced by EndTable, which counts down before it removes the frame. A wanted table inside
    // such tables still gets a frame of its own on top.
    ++FTables.back().Unread;
    return;
  }
  if (frame.Read) ++FSheetsRead;
  if (frame.Read) {
    // The name follows the position in the page, not the number of sheets: with TableIndex 1 the
    // single sheet is called "Table #2".
    frame.Sheet = FWorkbook->AddWorksheet(FormatText("Table #%d", {FTableCounter + 1}));
    FWorksheet = frame.Sheet;
    // Saves the outer font before the table's attributes change it; EndTable takes this entry
    // back.
    PushFont();
    ParseAttributes(tag);
    ReadFont(FCurrFont);
    // The table's font becomes the workbook's default font, which its cells start from.
    FWorkbook->ReplaceFont(0, FCurrFont.FontName, FCurrFont.Size, FCurrFont.Style,
                           FCurrFont.Color, FCurrFont.Position);
    // Font 0 has just been replaced, so remembered matches between the reader's fonts and workbook
    // fonts may no longer hold and are looked up again.
    FWorkbookFontOf.clear();
  }
  // Unread tables get here as well if they are outermost or lie inside a read table; their frame
  // shields the outer table from their contents.
  FTables.push_back(std::move(frame));
}

void TsHTMLReader::EndTable() {
  // There must be an open table, which both callers check. The reference is valid until pop_back.
  TableFrame& t = FTables.back();
  // This end tag belongs to a table counted inside the unread one, so the frame stays. Finish may
  // therefore need several calls for one frame.
  if (t.Unread > 0) {
    --t.Unread;
    return;
  }
  if (t.Read) {
    // An open cell still belongs to the table.
    if (t.Cell) EndCell();
    // Drops fonts left by unclosed tags, down to the entry pushed by the table itself. If the
    // stack held 2 entries before the table, it is cut to 3 here and RestoreFont takes it back to
    // 2.
    if (FFontStack.size() > t.FontStackDepth + 1) FFontStack.resize(t.FontStackDepth + 1);
    // Must be zero before RestoreFont, which would otherwise count down and leave the font
    // unrestored.
    FFontOverflow = 0;
    RestoreFont(false);
  }
  FTables.pop_back();
  // FWorksheet follows the innermost read table, so it goes back to the outer table's sheet.
  if (!FTables.empty() && FTables.back().Read) FWorksheet = FTables.back().Sheet;
}

void TsHTMLReader::StartCell(std::string_view upperTag, std::string_view tag) {
  TableFrame& t = FTables.back();
  if (t.Cell) EndCell();  // a cell left open ends where the next begins
  // A cell before the first row start tag belongs to the first row.
  if (t.Row < 0) t.Row = 0;
  // Counts from the column where the previous cell ended up after skipping spans. The limit is one
  // past the last index, as for rows.
  t.Col = std::min<int64_t>(t.Col + 1, kLastIndex + 1);
  auto cell = std::make_unique<CellState>();
  // Taken before PushFont, so the cell's own entry lies at this index and everything above it was
  // opened by inline tags.
  cell->FontStackDepth = FFontStack.size();
  t.Cell = std::move(cell);
  PushFont();
  CellState& c = *t.Cell;
  InitFormatRecord(c.Format);
  if (const TsFont* f = FWorkbook->GetDefaultFont()) c.CellFont = *f;
  // Wrapping and vertical centring are defaults, so they are set before the attributes are read
  // and can be overridden by them.
  c.Format.UsedFormattingFields.Include(uffWordWrap);
  c.Format.VertAlignment = vaCenter;
  c.Format.UsedFormattingFields.Include(uffVertAlign);
  ParseAttributes(tag);
  ReadCellAttributes(true);
  ReadFont(FCurrFont);
  // The third character tells TH from TD. Bold is added after ReadFont so that it joins the style
  // the attributes gave.
  if (upperTag.size() > 2 && upperTag[2] == 'H') {
    FCurrFont.Style.Include(fssBold);
    c.Format.HorAlignment = haCenter;
    c.Format.UsedFormattingFields.Include(uffHorAlign);
  }
  // Fixed before any inline tag is seen; later changes of FCurrFont show up as runs.
  c.CellFont = FCurrFont;
}

// Transfers the attributes parsed last into the format of the open cell. Inline blocks call it
// with withSpan false: their colours, borders and alignment then apply to the whole cell, and the
// cell's spans are left alone.
void TsHTMLReader::ReadCellAttributes(bool withSpan) {
  CellState& c = *FTables.back().Cell;
  TsCellFormat& fmt = c.Format;
  // The names asked for, found in one pass over the attributes.
  enum {
    // These values index both arrays below, so the order here and in kNamesAsked must stay the
    // same.
    kColSpan, kRowSpan, kBgColor, kBackground, kBorder, kBorderLeft, kBorderRight, kBorderTop,
    kBorderBottom, kAlign, kTextAlign, kVAlign, kVerticalAlign, kWordWrap, kWhiteSpace, kNames
  };
  static constexpr std::string_view kNamesAsked[kNames] = {
      "colspan", "rowspan", "bgcolor", "background-color", "border", "border-left",
      "border-right", "border-top", "border-bottom", "align", "text-align", "valign",
      "vertical-align", "word-wrap", "white-space"};
  int found[kNames];
  FAttrList.IndexesOfNames(kNamesAsked, found);
  // Looks for attribute a and falls back to b (-1 for none), so "bgcolor" wins over
  // "background-color". False means neither is present and out is untouched.
  auto value = [&](int a, int b, std::string_view& out) {
    int i = found[a];
    if (i < 0 && b >= 0) i = found[b];
    if (i < 0) return false;
    out = FAttrList[static_cast<size_t>(i)].Value;
    return true;
  };
  std::string_view v;
  if (withSpan) {
    c.ColSpan = 0;
    c.RowSpan = 0;
    // Stored as extra columns: colspan 3 gives 2, and a missing or unusable attribute gives 0.
    if (value(kColSpan, -1, v)) c.ColSpan = ReadSpan(v, kMaxColSpan) - 1;
    if (value(kRowSpan, -1, v)) c.RowSpan = ReadSpan(v, kMaxRowSpan) - 1;
  }
  if (value(kBgColor, kBackground, v)) {
    TsColor color = HTMLColorStrToColor(v);
    fmt.Background.Style = fsSolidFill;
    fmt.Background.FgColor = color;
    fmt.Background.BgColor = color;
    fmt.UsedFormattingFields.Include(uffBackground);
  }
  if (value(kBorder, -1, v)) {
    // The common border is read once and copied to the other sides. It comes before the single
    // sides, so that "border-left" and its like can override it.
    ReadBorderSide(v, fmt.BorderStyles[cbNorth]);
    fmt.BorderStyles[cbEast] = fmt.BorderStyles[cbSouth] = fmt.BorderStyles[cbWest] =
        fmt.BorderStyles[cbNorth];
    fmt.Border.Include(cbNorth);
    fmt.Border.Include(cbEast);
    fmt.Border.Include(cbSouth);
    fmt.Border.Include(cbWest);
    fmt.UsedFormattingFields.Include(uffBorder);
  }
  const std::pair<int, TsCellBorder> sides[] = {{kBorderLeft, cbWest},
                                                 {kBorderRight, cbEast},
                                                 {kBorderTop, cbNorth},
                                                 {kBorderBottom, cbSouth}};
  for (auto [name, side] : sides) {
    if (!value(name, -1, v)) continue;
    ReadBorderSide(v, fmt.BorderStyles[side]);
    fmt.Border.Include(side);
    fmt.UsedFormattingFields.Include(uffBorder);
  }
  if (value(kAlign, kTextAlign, v)) {
    // Values other than these three leave the alignment and its flag as they were. The comparison
    // is exact, including case.
    if (v == "left") fmt.HorAlignment = haLeft;
    else if (v == "center") fmt.HorAlignment = haCenter;
    else if (v == "right") fmt.HorAlignment = haRight;
    if (v == "left" || v == "center" || v == "right")
      fmt.UsedFormattingFields.Include(uffHorAlign);
  }
  if (value(kVAlign, kVerticalAlign, v)) {
    if (v == "top") fmt.VertAlignment = vaTop;
    else if (v == "middle") fmt.VertAlignment = vaCenter;
    else if (v == "bottom") fmt.VertAlignment = vaBottom;
    if (v == "top" || v == "middle" || v == "bottom")
      fmt.UsedFormattingFields.Include(uffVertAlign);
  }
  // "break-word" decides first; "nowrap" is looked at when that does not apply, and it removes the
  // wrapping that StartCell switched on.
  if (value(kWordWrap, -1, v) && v == "break-word")
    fmt.UsedFormattingFields.Include(uffWordWrap);
  else if (value(kWhiteSpace, -1, v) && v == "nowrap")
    fmt.UsedFormattingFields.Exclude(uffWordWrap);
}

void TsHTMLReader::ReadFont(TsFont& font) {
  const TsFont* def = FWorkbook->GetDefaultFont();
  ReadHTMLFontAttributes(FAttrList, def ? def->Size : 10.0, font);
  // The name comes straight from the page's bytes, and it goes into the workbook, where text is
  // UTF-8.
  if (!IsValidUTF8(font.FontName)) font.FontName = SanitizeUTF8(font.FontName);
}

// Handles a start tag inside the open cell. Formatting tags save the current font, change it and
// start a run at the next character; the matching step back is made by InlineEnd.
void TsHTMLReader::InlineStart(std::string_view upperTag, std::string_view tag) {
  CellState& c = *FTables.back().Cell;
  // The order matters: PushFont must save the font before the change, and AddRun must see it
  // after.
  auto open = [&](auto&& change) {
    PushFont();
    change(FCurrFont);
    AddRun();
  };
  // The tests below read the third character.
  if (upperTag.size() < 3) return;
  if (upperTag[1] == 'A' && (upperTag[2] == ' ' || upperTag[2] == '>')) {
    PushFont();
    FCurrFont.FontName = "Arial";
    FCurrFont.Color = scBlue;
    // Replaces the whole style, so bold or italic from outside does not carry into the link.
    FCurrFont.Style = TsFontStyles{fssUnderline};
    FCurrFont.Position = fpNormal;
    ParseAttributes(tag);
    // A cell holds one link: with several in a cell, the last one read is kept.
    c.HRef = SanitizeUTF8(FAttrList.ValueOf("href"));
    AddRun();
  } else if (upperTag == "<B>" || upperTag == "<STRONG>") {
    open([](TsFont& f) { f.Style.Include(fssBold); });
  } else if (upperTag == "<BR>" || upperTag == "<BR/>" || StartsWith(upperTag, "<BR ")) {
    AppendText("\n");
  } else if (upperTag == "<DEL>" || upperTag == "<S>") {
    open([](TsFont& f) { f.Style.Include(fssStrikeOut); });
  } else if (upperTag == "<EM>" || upperTag == "<I>") {
    open([](TsFont& f) { f.Style.Include(fssItalic); });
  } else if (upperTag == "<INS>" || upperTag == "<U>") {
    open([](TsFont& f) { f.Style.Include(fssUnderline); });
  } else if (upperTag == "<SUB>") {
    open([](TsFont& f) { f.Position = fpSubscript; });
  } else if (upperTag == "<SUP>") {
    open([](TsFont& f) { f.Position = fpSuperscript; });
  } else if (upperTag[1] == 'H' && upperTag[2] >= '1' && upperTag[2] <= '6' &&
             upperTag.size() > 3 && (upperTag[3] == '>' || upperTag[3] == ' ')) {
    struct Heading {
      float Size;
      TsFontStyle Style;
    };
    static constexpr Heading kHeadings[] = {{16, fssBold},  {14, fssBold}, {12, fssBold},
                                            {12, fssItalic}, {10, fssBold}, {10, fssItalic}};
    // "<H4>" picks index 3, which is size 12 italic. The digit was checked above, so the index
    // stays within the six entries.
    const Heading& h = kHeadings[upperTag[2] - '1'];
    open([&](TsFont& f) {
      f.Size = h.Size;
      f.Style = TsFontStyles{h.Style};
    });
  } else if (StartsWith(upperTag, "<FONT ")) {
    PushFont();
    ParseAttributes(tag);
    ReadFont(FCurrFont);
    AddRun();
  } else if (StartsWith(upperTag, "<DIV ") || StartsWith(upperTag, "<SPAN ") ||
             upperTag == "<P>" || StartsWith(upperTag, "<P ")) {
    // A paragraph begins on a new line unless it is the first content of the cell. The break is
    // added before the new run starts, so it keeps the font of the text before it.
    if (upperTag[1] == 'P' && !c.Text.empty()) {
      AppendText("\n");
    }
    PushFont();
    ParseAttributes(tag);
    ReadCellAttributes(false);
    ReadFont(FCurrFont);
    AddRun();
  }
}

// End tags are not matched by name with what they close: each one handled here takes back the font
// saved last.
void TsHTMLReader::InlineEnd(std::string_view upperTag) {
  CellState& c = *FTables.back().Cell;
  if (upperTag == "</A>") {
    RestoreFont(true);
    // Separates the link from the text after it; added after the font is restored, so it is not
    // underlined.
    AppendText(" ");
  } else if (upperTag == "</P>") {
    RestoreFont(true);
    // An empty first paragraph adds no line break.
    if (!c.Text.empty()) {
      AppendText("\n");
    }
  } else if (upperTag == "</B>" || upperTag == "</DEL>" || upperTag == "</DIV>" ||
             upperTag == "</EM>" || upperTag == "</FONT>" || upperTag == "</I>" ||
             upperTag == "</INS>" || upperTag == "</S>" || upperTag == "</SPAN>" ||
             upperTag == "</STRONG>" || upperTag == "</SUB>" || upperTag == "</SUP>" ||
             upperTag == "</U>" ||
             (upperTag.size() > 3 && upperTag[2] == 'H' && upperTag[3] >= '1' &&
              upperTag[3] <= '9')) {
    // Only what the cell itself opened is restored: a stray end tag cannot reach the fonts of
    // the table around it.
    if (FFontStack.size() > c.FontStackDepth + 1) RestoreFont(true);
  }
}

void TsHTMLReader::DetectEncoding() {
  int i = FAttrList.IndexOfName("charset");
  // The short form, a charset attribute of its own, takes precedence over the content form below.
  if (i >= 0) {
    std::string label = AsciiLower(FAttrList[static_cast<size_t>(i)].Value);
    SetEncoding(EncodingOfLabel(label));
    return;
  }
  if (FAttrList.IndexOfName("http-equiv") < 0 || FAttrList.IndexOfName("content") < 0) return;
  std::string content = AsciiLower(std::string(FAttrList.ValueOf("content")));
  size_t p = content.find("charset");
  if (p == std::string::npos) return;
  // Skips the 8 characters of "charset=". In "text/html; charset=iso-8859-2" the word is found at
  // 11, so the label starts at 19. The length check covers a content that ends right after
  // "charset".
  std::string_view rest = p + 8 <= content.size() ? std::string_view(content).substr(p + 8)
                                                  : std::string_view();
  // Cuts off further parameters; without a semicolon the whole rest is kept.
  rest = rest.substr(0, rest.find(';'));
  SetEncoding(EncodingOfLabel(rest));
}

void TsHTMLReader::SetEncoding(std::string_view encoding) {
  // The page is scanned as 8-bit text; a UTF-16 page has been decoded as a whole by its byte
  // order mark, so a UTF-16 label cannot apply to its pieces any more.
  if (encoding.empty() || IsUTF16Encoding(encoding)) return;
  // Takes effect with the next piece of text; what was read before is not decoded again.
  FEncoding = encoding;
}

// ---------------------------------------------------------------------------------------------
// Text

void TsHTMLReader::TextFoundHandler(std::string_view text) {
  // Text between cells, in unread tables and outside of tables is dropped here.
  if (!CellIsOpen()) return;
  CellState& c = *FTables.back().Cell;
  std::string clean;
  // Decoding comes before cleaning, so CleanHTMLString works on UTF-8. Stray invalid bytes on a
  // page taken for UTF-8 are repaired rather than passed on to the sheet.
  if (FEncoding != "utf8")
    clean = CleanHTMLString(ConvertEncodingToUTF8(text, FEncoding));
  else if (IsValidUTF8(text))
    clean = CleanHTMLString(text);
  else
    clean = CleanHTMLString(SanitizeUTF8(text));
  (void)c;
  AppendText(clean);
}

void TsHTMLReader::AppendText(std::string_view text) {
  CellState& c = *FTables.back().Cell;
  // Room is counted in code points, the unit of CharCount.
  const int32_t room = static_cast<int32_t>(kMaxCellTextChars) - c.CharCount;
  if (room <= 0) {
    // Losing an empty piece is no cut and is not reported.
    if (!text.empty()) NoteCut();
    return;
  }
  int32_t n = CountCodePoints(text);
  if (n > room) {
    // Cut after room code points.
    size_t i = 0;
    // k counts the characters kept, and i stops at the first byte of the one that no longer fits.
    // With room 2 and "a", C3 A9, "b", the loop breaks at i = 3, so the two-byte character stays
    // whole.
    for (int32_t k = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (k == room) break;
      ++k;
    }
    text = text.substr(0, i);
    n = room;
    NoteCut();
  }
  c.CharCount += n;
  c.Text += text;
}

void TsHTMLReader::NoteCut() {
  // Reported once per reader, so a page with many long cells does not flood the error list.
  if (FCutLogged) return;
  FCutLogged = true;
  FWorkbook->AddErrorMsgFmt("Cell texts and formatting runs were cut at %d characters.",
                            {static_cast<int>(kMaxCellTextChars)});
}

void TsHTMLReader::ParseAttributes(std::string_view tag) {
  // Replaces the previous tag's list, so attributes must be used before the next tag is parsed.
  FAttrList.Parse(tag);
  if (FAttrList.Truncated() && !FAttrsLogged) {
    FAttrsLogged = true;
    FWorkbook->AddErrorMsgFmt("Only the first %d attributes of a tag were read.",
                              {static_cast<int>(TsHTMLAttrList::kMaxItems)});
  }
}

// ---------------------------------------------------------------------------------------------
// Fonts and runs

int32_t TsHTMLReader::FontListIndex(const TsFont& font) {
  // Cells of a table mostly share one font: ask the table only when the font changes.
  if (FLastFontIndex >= 0 && SameFont(&font, FFontList[static_cast<size_t>(FLastFontIndex)].get()))
    return FLastFontIndex;
  // The remembered index stays usable because fonts are added at the end of the list and none are
  // removed here.
  FLastFontIndex = FontListIndexOf(font);
  return FLastFontIndex;
}

int32_t TsHTMLReader::FontListIndexOf(const TsFont& font) {
  std::string key = FontKey(font);
  auto it = FFontIndex.find(key);
  if (it != FFontIndex.end()) return it->second;
  // The size before the push is the position the new font will have.
  int32_t index = static_cast<int32_t>(FFontList.size());
  FFontList.push_back(std::make_unique<TsFont>(font));
  FFontIndex.emplace(std::move(key), index);
  return index;
}

// Translates an index of the reader's list into one of the workbook. This happens when a cell is
// stored, so fonts used just in empty cells do not fill the workbook's list.
int32_t TsHTMLReader::WorkbookFontIndex(int32_t listIndex) {
  // An index outside the list falls back to font 0, the default font.
  if (listIndex < 0 || static_cast<size_t>(listIndex) >= FFontList.size()) return 0;
  if (FWorkbookFontOf.size() <= static_cast<size_t>(listIndex))
    FWorkbookFontOf.resize(FFontList.size(), -1);
  int32_t& wb = FWorkbookFontOf[static_cast<size_t>(listIndex)];
  // -1 marks a font not yet looked up. An equal font of the workbook is reused before a new one is
  // added, and the answer is kept for the next cell.
  if (wb < 0) {
    const TsFont& f = *FFontList[static_cast<size_t>(listIndex)];
    wb = FWorkbook->FindFont(f.FontName, f.Size, f.Style, f.Color, f.Position);
    if (wb < 0) wb = FWorkbook->AddFontObject(std::make_unique<TsFont>(f));
  }
  return wb;
}

void TsHTMLReader::PushFont() {
  // Fonts opened inside one another beyond the limit are counted, not stacked: their end
  // tags keep the current font.
  if (FFontStack.size() >= kMaxRuns) {
    ++FFontOverflow;
    return;
  }
  // Stores the font to return to, so the call must come before FCurrFont is changed.
  FFontStack.push_back(FontListIndex(FCurrFont));
}

void TsHTMLReader::RestoreFont(bool addRun) {
  // Fonts beyond the limit were opened last, so their end tags come first and are used up before
  // the stack is touched.
  if (FFontOverflow > 0) {
    --FFontOverflow;
    return;
  }
  if (FFontStack.empty()) return;
  int32_t index = FFontStack.back();
  FFontStack.pop_back();
  FCurrFont = *FFontList[static_cast<size_t>(index)];
  // Text after the end tag needs a run of its own. Callers that close a cell or table pass false,
  // since no more text follows there.
  if (addRun && CellIsOpen()) AddRun();
}

void TsHTMLReader::AddRun() {
  CellState& c = *FTables.back().Cell;
  TsRichTextParam run;
  // Positions count from 1 and the run begins at the next character: after "ab" CharCount is 2 and
  // the run starts at 3.
  run.FirstIndex = c.CharCount + 1;
  run.FontIndex = FontListIndex(FCurrFont);
  run.HyperlinkIndex = -1;
  // With no text since the last run, the new font replaces it. "<b><i>x" therefore leaves one run
  // at position 1, bold and italic.
  if (!c.Runs.empty() && c.Runs.back().FirstIndex == run.FirstIndex)
    c.Runs.back() = run;
  else if (c.Runs.size() < kMaxRuns)
    c.Runs.push_back(run);
  else
    NoteCut();
}

// ---------------------------------------------------------------------------------------------
// Cells

void TsHTMLReader::EndCell() {
  // Closing a cell settles its final column, stores it if it has content and puts back the font
  // from before the cell.
  TableFrame& t = FTables.back();
  // Skip the positions that spans of earlier cells cover.
  uint32_t row = static_cast<uint32_t>(std::min<int64_t>(t.Row, kLastIndex + 1));
  int64_t col = t.Col;
  while (col <= kLastIndex && !t.Spans.empty()) {
    // The span just before the upper bound is the last one starting at or left of col. As spans of
    // a row share no column, no other can cover col.
    auto it = t.Spans.upper_bound(static_cast<uint32_t>(col));
    if (it == t.Spans.begin()) break;
    --it;
    const TsCellRange& r = it->second;
    // This span ended above the current row and will not be needed again, so it is removed and the
    // search repeated.
    if (r.Row2 < row) {
      t.Spans.erase(it);
      continue;
    }
    if (r.Row1 > row || r.Col2 < col) break;
    // Goes to the first column right of the span and checks again. If A1 spans two rows, the first
    // cell of row 2 starts at column 0, finds that span and moves to column 1. The cell after a
    // colspan is moved on in the same way.
    col = int64_t{r.Col2} + 1;
  }
  // Written back so that the next cell counts on from the real position.
  t.Col = col;
  // An empty cell is not stored at all: no format, no merge, no link. Pages mark empty cells
  // with a line break or a blank ("<td><br></td>", "<td>&nbsp;</td>"); those are empty too.
  if (t.Cell->Text.find_first_not_of(" \n") != std::string::npos &&
      CellInSheetLimits(t.Sheet, row, static_cast<uint64_t>(col)))
    StoreCell(row, static_cast<uint32_t>(col));
  // Copied first, because the next line destroys the cell that holds it.
  size_t depth = t.Cell->FontStackDepth;
  t.Cell.reset();
  // Leaves the entry StartCell pushed on top, so that RestoreFont returns to the font from before
  // the cell even if inline tags were not closed.
  if (FFontStack.size() > depth + 1) FFontStack.resize(depth + 1);
  FFontOverflow = 0;
  RestoreFont(false);
}

void TsHTMLReader::StoreCell(uint32_t row, uint32_t col) {
  TableFrame& t = FTables.back();
  CellState& c = *t.Cell;
  TsWorksheet* sheet = t.Sheet;
  // Spans keep the positions of a table apart: every stored position is a new one.
  TCell* cell = AddReadCell(sheet, row, col);
  if (!cell) return;

  // Runs carry indexes into the reader's list until now; the worksheet expects workbook fonts.
  for (TsRichTextParam& run : c.Runs) run.FontIndex = WorkbookFontIndex(run.FontIndex);
  int32_t fontIndex;
  // A single run from the first character covers the whole text, so its font becomes the cell's
  // and the text is stored without runs.
  if (c.Runs.size() == 1 && c.Runs[0].FirstIndex == 1) {
    fontIndex = c.Runs[0].FontIndex;
    c.Runs.clear();
  } else {
    fontIndex = WorkbookFontIndex(FontListIndex(c.CellFont));
  }
  c.Format.FontIndex = fontIndex;
  // Font 0 is the default font and needs no entry in the format.
  if (fontIndex > 0)
    c.Format.UsedFormattingFields.Include(uffFont);
  else
    c.Format.UsedFormattingFields.Exclude(uffFont);
  // Set before the value is written: assigning it afterwards would overwrite a number or date
  // format chosen by WriteCellValue.
  cell->FormatIndex = FWorkbook->AddCellFormat(c.Format);

  if (c.ColSpan > 0 || c.RowSpan > 0) {
    TsCellRange r;
    r.Row1 = row;
    r.Col1 = col;
    // RowSpan holds the extra rows, so a cell in row 4 with rowspan 3 reaches row 6. The block is
    // cut at the reader's last row and column.
    r.Row2 = static_cast<uint32_t>(std::min<int64_t>(int64_t{row} + c.RowSpan, kReadMaxRows - 1));
    r.Col2 = static_cast<uint32_t>(std::min<int64_t>(int64_t{col} + c.ColSpan, kReadMaxCols - 1));
    // Recorded directly: the worksheet's MergeCells looks through every range for overlaps
    // and fills the block with cells, which a page of many spans cannot afford. Spans placed
    // by the skipping above do not overlap, and the covered positions need no cells.
    sheet->MergedCells.AddRange(r.Row1, r.Col1, r.Row2, r.Col2);
    // MergeCells is bypassed, so the flag has to be set here.
    cell->Flags.Include(cfMerged);
    // Lets EndCell move later cells past the block. An older span with the same first column has
    // ended by now, otherwise this cell would have been moved on.
    t.Spans[col] = r;
  }
  if (!c.HRef.empty()) sheet->WriteHyperlink(cell, c.HRef);
  WriteCellValue(cell);
}

// Tries number, then date or time, then Boolean, and falls back to text. The first match wins, so
// text that reads as a number is not tested as a date.
void TsHTMLReader::WriteCellValue(TCell* cell) {
  CellState& c = *FTables.back().Cell;
  TsWorksheet* sheet = FTables.back().Sheet;
  const TsHTMLParams& p = HTMLParams();
  const std::string& text = c.Text;
  if (p.DetectContentType) {
    double value;
    TsNumberFormat kind;
    int decimals;
    std::string symbol, warning;
    if (TryTextToNumber(text, p.AutoDetectNumberFormat, FFormatSettings, value, kind, decimals,
                        symbol, warning)) {
      // A currency symbol found in the text is kept in the cell's format, with the number of
      // decimals detected.
      if (!symbol.empty())
        sheet->WriteCurrencyWithSymbol(cell, value, nfCurrency, decimals, symbol, -1, -1);
      else
        sheet->WriteNumberWithFormat(cell, value, kind, decimals, 1);
      // The value is stored all the same; the message names the cell so that the user can check
      // it.
      if (!warning.empty())
        FWorkbook->AddErrorMsgFmt("Cell %s: %s",
                                  {GetCellString(cell->Row, cell->Col), warning});
      return;
    }
    if (IsDateTimeValue(text, FFormatSettings, value, kind)) {
      // A date no built-in format shows alike gets the date or time format its value suggests.
      sheet->WriteDateTimeWithFormat(cell, value, kind == nfCustom ? nfGeneral : kind);
      return;
    }
    bool b;
    if (MatchBoolText(text, p.TrueText, p.FalseText, b)) {
      sheet->WriteBoolean(cell, b);
      return;
    }
  }
  // Formatting runs are stored with text alone; numbers, dates and Booleans keep just the cell's
  // font.
  sheet->WriteText(cell, text, c.Runs);
}

}  // namespace orla
