// content.xml, inflated in steps. Expat reads the document; the rows of the tables, nearly all
// of the part, are read by a scanner of this file that hands the same start tags, end tags and
// texts to the same handlers without expat's work, and gives the rest back to expat at the
// first thing it does not take (see TOdsContentRun). The font faces and automatic styles
// before the body become a small DOM each; the tables are read as they stream past, one reused
// scratch record per cell. Repeated cells and rows are materialised when they hold something,
// within the sheet limits and the workbook's budget of cells made from repeat counts; runs
// that only fill a row or the sheet to its end feed the row and column formats instead, and
// other repeated styled empty runs become the sheet's style ranges. A
// repeated row is read once and copied when it ends, so that the budget is checked for all
// its copies before any is made.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_autofilter.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_settings.h"
#include "orla/formats/ods/ods_validation.h"
#include "orla/formats/ods/ods_outline.h"
#include "orla/formats/ods/ods_xml_scan.h"
#include "orla/model/addresses.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/numformat/nf_classify.h"
#include "orla/numformat/nf_sections.h"

namespace orla {

using namespace ods;

namespace {

// Runs reaching these (zero-based) only fill a row or the sheet to its end.
constexpr uint64_t kFillerCol = 1014;
constexpr uint64_t kFillerRow = 1048566;
// Deeper elements of a captured DOM subtree are dropped.
constexpr int kMaxSubtreeDepth = 64;
// Bytes of text one cell collects; CapCellText then cuts it to the cell limit.
constexpr size_t kMaxCellBytes = 4 * kMaxCellTextChars + 4;

bool Is(const XML_Char* name, const char* what) { return std::strcmp(name, what) == 0; }

std::atomic<bool> gScanTables{true};

// The error a cell shows as its text: an error literal, or LibreOffice's "Err:NNN" for the
// errors of its own, taken as the error LibreOffice saves in their place for the other
// programs (a failed argument or a syntax error #VALUE!, anything else #N/A).
bool ShownError(std::string_view t, TsErrorValue& e) {
  if (TryStrToErrorValue(t, e) && e != errOK) return true;
  if (t.size() < 5 || t.size() > 9 || t.substr(0, 4) != "Err:") return false;
  int code = 0;
  for (char c : t.substr(4)) {
    if (c < '0' || c > '9') return false;
    code = code * 10 + (c - '0');
  }
  switch (code) {
    case 502: case 504: case 508: case 509: case 510: case 511: case 519: case 522:
      e = errWrongType;
      break;
    case 503: e = errOverflow; break;
    case 521: e = errEmptyIntersection; break;
    case 524: e = errIllegalRef; break;
    case 525: e = errWrongName; break;
    case 532: e = errDivideByZero; break;
    default: e = errArgError; break;
  }
  return true;
}

}  // namespace

void TsSpreadOpenDocReader::UseTableScanner(bool on) { gScanTables = on; }

class TOdsContentParser;

// Reads content.xml into the parser's handlers: expat for the document, and from a
// table:table-row on a scanner over the inflated bytes, which parses tags in place (names and
// values end in a NUL written over their delimiter, references decoded in place) and calls the
// handlers as expat would. The scanner takes elements with plain ASCII names and no namespace
// declarations, and texts that expat would pass on unchanged; at anything else (a comment, a CR,
// a declaration, an end tag of an element it did not open, a token longer than kMaxToken,
// malformed or cut XML) it hands the rest of the part to a fresh expat parser, first fed the
// start tags of the open elements, so that expat reads it, or reports its error, as it always
// did. Expat hands back at the next row. A file whose prefixes are not the usual ones is read
// by expat alone.
class TOdsContentRun {
 public:
  TOdsContentRun(TStream& in, bool scan);
  ~TOdsContentRun() { XML_ParserFree(parser_); }
  TOdsContentRun(const TOdsContentRun&) = delete;
  TOdsContentRun& operator=(const TOdsContentRun&) = delete;

  void Attach(TOdsContentParser* p);
  void Run();
  // As TExpatRun's.
  void Stop(std::string message);
  void StopWith(std::exception_ptr e);
  int Line();
  const std::string& Part() const { return part_; }
  void SetPart(std::string part) { part_ = std::move(part); }

  // Called at the start tag of a row the scanner may read: true when expat stops there.
  bool SuspendForScan();
  // Expat ends an empty element even when its start stopped the parser: that end is the
  // scanner's to read.
  bool SuspendedEnd() const { return scanning_; }
  // The start tags fed to a fresh parser before the real bytes: their events are not the file's.
  bool Synthetic() {
    if (synthetic_ == 0) return false;
    --synthetic_;
    return true;
  }
  void PushName(std::string_view name) {
    names_.append(name);
    nameEnds_.push_back(static_cast<uint32_t>(names_.size()));
  }
  void PopName() {
    nameEnds_.pop_back();
    names_.resize(nameEnds_.empty() ? 0 : nameEnds_.back());
  }

 private:
  enum TScanEnd { kNeedMore, kHandOff };
  // Bytes read at a time; a token (a tag or a text) longer than kMaxToken goes to expat.
  static constexpr size_t kChunk = 256 << 10;
  static constexpr size_t kMaxToken = 1 << 20;
  static constexpr size_t kMaxAttributes = 32;

  void SetUp();
  void Refill(uint64_t keepFrom);
  [[noreturn]] void RaiseError();
  [[noreturn]] void RaiseStopped();
  void EnterScan();
  void HandOff();
  TScanEnd Scan();
  TScanEnd ScanStartTag(char* p, char* e, char*& after);
  int LineAt(uint64_t abs);
  std::string_view TopName() const {
    const size_t n = nameEnds_.size();
    const uint32_t b = n > 1 ? nameEnds_[n - 2] : 0;
    return std::string_view(names_).substr(b, nameEnds_[n - 1] - b);
  }

  TStream& in_;
  TOdsContentParser* p_ = nullptr;
  XML_Parser parser_;
  std::string part_ = "content.xml";
  bool stopped_ = false;
  std::string message_;
  std::exception_ptr error_;
  bool scanEnabled_;
  bool scanning_ = false, eof_ = false;
  // The bytes [bufAbs_, bufAbs_ + len_) of the part; next_ is the first not yet fed or scanned.
  std::vector<char> buf_;
  uint64_t bufAbs_ = 0, next_ = 0, lastFeed_ = 0;
  size_t len_ = 0;
  // The expat parser's input starts with prefixLen_ bytes of start tags, then the part's bytes
  // from feedBase_, whose line is lineBase_.
  uint64_t feedBase_ = 0, prefixLen_ = 0;
  int lineBase_ = 1;
  size_t synthetic_ = 0;
  // Where expat stopped for the scanner, and its line; a row where the scanner handed back is
  // expat's (minScanAt_).
  uint64_t suspendAt_ = 0, minScanAt_ = 0;
  int suspendLine_ = 1;
  // Lines counted up to lineAbs_ while scanning.
  uint64_t lineAbs_ = 0, tokenAbs_ = 0;
  int lineNo_ = 1;
  // The names of the open elements, and how many of the last ones the scanner opened.
  std::string names_;
  std::vector<uint32_t> nameEnds_;
  size_t scanOpen_ = 0;
  struct TAttr {
    char *Name, *NameEnd, *Value, *ValueEnd;
    bool Refs;
  };
  TAttr attrs_[kMaxAttributes];
  std::vector<const char*> atts_;
};

class TOdsContentParser {
 public:
  TOdsContentParser(TsSpreadOpenDocReader& reader, TOdsContentRun& run)
      : r_(reader), run_(run), wb_(reader.FWorkbook) {
    readFormulas_ = wb_->Options.Contains(boReadFormulas) && !r_.FIsVirtualMode;
  }

  bool SawBody() const { return sawBody_; }
  bool SawSpreadsheet() const { return sawSpreadsheet_; }

  static void OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* p = static_cast<TOdsContentParser*>(ud);
    if (p->run_.Synthetic()) return;
    if (p->MayScan(name) && p->run_.SuspendForScan()) return;
    p->run_.PushName(name);
    try {
      p->NoteDeclarations(atts);
      p->prefixes_.Start(name, atts);
      p->Start(name, atts);
    } catch (...) {
      p->run_.StopWith(std::current_exception());
    }
  }
  static void OnEnd(void* ud, const XML_Char* name) {
    auto* p = static_cast<TOdsContentParser*>(ud);
    if (p->run_.SuspendedEnd()) return;
    p->run_.PopName();
    try {
      p->EndDeclarations();
      p->prefixes_.End(name);
      p->End(name);
    } catch (...) {
      p->run_.StopWith(std::current_exception());
    }
  }
  static void OnText(void* ud, const XML_Char* text, int len) {
    static_cast<TOdsContentParser*>(ud)->Text(text, static_cast<size_t>(len));
  }
  static void OnDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* p = static_cast<TOdsContentParser*>(ud);
    p->run_.Stop(FormatText("Error in %s at line %d: DOCTYPE is not allowed",
                            {p->run_.Part(), p->run_.Line()}));
  }

 private:
  friend class TOdsContentRun;

  // A row start the scanner may take over from expat: names are as the file writes them.
  bool MayScan(const XML_Char* name) const {
    return where_ == wTable && capture_ == kNone && skipDepth_ == 0 && !linked_ && prefixes_.Idle() &&
           Is(name, "table:table-row");
  }

  // A column run of the table (table:table-column with a known style or a default style).
  struct TColumnRun {
    uint64_t First, Count;
    int32_t ColStyle;       // index into the column styles, -1 none
    int32_t DefaultStyle;   // cell style index, -1 none
    bool Hidden;
  };

  // --- DOM capture of small subtrees ------------------------------------------------------
  void BeginCapture(const XML_Char* name, const XML_Char** atts, int kind) {
    capture_ = kind;
    captureDepth_ = depth_;
    captureSkip_ = 0;
    captureBytes_ = 0;
    captureText_.clear();
    doc_.reset();
    node_ = doc_.append_child(name);
    AddAttributes(atts);
  }
  // Captured subtrees are small parts: the same cap applies to what they hold.
  void CountCaptured(size_t n) {
    captureBytes_ += n;
    if (captureBytes_ > kMaxSmallPartSize)
      throw EReVuriradedozReader(FormatText("Error in %s at line %d: styles larger than %d MiB",
                                            {run_.Part(), run_.Line(), static_cast<int>(kMaxSmallPartSize >> 20)}));
  }
  void AddAttributes(const XML_Char** atts) {
    for (const XML_Char** a = atts; *a; a += 2) {
      CountCaptured(std::strlen(a[0]) + std::strlen(a[1]) + 16);
      node_.append_attribute(a[0]).set_value(a[1]);
    }
  }
  // Text arrives in pieces: it goes into the node once the next tag comes.
  void FlushCapturedText() {
    if (captureText_.empty()) return;
    node_.append_child(pugi::node_pcdata).set_value(captureText_.c_str());
    captureText_.clear();
  }
  void CaptureStart(const XML_Char* name, const XML_Char** atts) {
    if (captureSkip_ > 0 || depth_ - captureDepth_ >= kMaxSubtreeDepth) {
      ++captureSkip_;
      return;
    }
    FlushCapturedText();
    CountCaptured(std::strlen(name) + 32);
    node_ = node_.append_child(name);
    AddAttributes(atts);
  }
  // True when the capture ended with this element.
  bool CaptureEnd() {
    if (captureSkip_ > 0) {
      --captureSkip_;
      return false;
    }
    FlushCapturedText();
    if (depth_ != captureDepth_) {
      node_ = node_.parent();
      return false;
    }
    return true;
  }
  enum : int {
    kNone, kFontFaces, kAutoStyles, kCalcSettings, kFrame, kShapes, kNames, kCondFormats,
    kValidations, kDatabaseRanges, kStyles, kMasterStyles, kMeta, kSettings
  };
  void FinishCapture() {
    pugi::xml_node root = doc_.first_child();
    switch (capture_) {
      case kFontFaces: r_.ReadFontFaces(root); break;
      case kAutoStyles:
        r_.ReadNumFormats(root);
        r_.ReadStyles(root);
        // Those of a flat document hold the page layouts too.
        if (r_.FFlat) r_.ReadPageLayouts(root);
        lastStyleName_.clear();  // a name may mean a style now
        lastStyle_ = -2;
        break;
      case kStyles:
        r_.ReadNumFormats(root);
        r_.ReadStyles(root);
        lastStyleName_.clear();
        lastStyle_ = -2;
        break;
      case kMasterStyles: r_.ReadMasterPages(root); break;
      case kMeta: r_.ReadMetaNode(root); break;
      case kSettings:
        r_.FFlatSettings.reset();
        r_.FFlatSettings.append_copy(root);
        break;
      case kNames: r_.ReadNamedExpressions(root, where_ == wTable ? sheet_ : nullptr); break;
      case kCondFormats:
        if (!r_.FIsVirtualMode) r_.ReadConditionalFormats(root, sheet_);
        break;
      case kValidations:
        if (!validations_) validations_ = std::make_unique<TOdsValidationReader>(*wb_);
        validations_->ReadDefinitions(root);
        break;
      case kDatabaseRanges:
        if (!r_.FIsVirtualMode) ReadDatabaseRanges(root, *wb_);
        break;
      case kCalcSettings:
        if (pugi::xml_node nd = Child(root, "table:null-date"))
          r_.ReadDateMode(nd.attribute("table:date-value").value());
        ReadOdsCriteriaSettings(root, wb_->CriteriaSettings);
        break;
      case kFrame:
        frameSeen_ = true;
        r_.NoteDroppedShape(root);
        if (!r_.FIsVirtualMode) r_.ReadFrame(root, static_cast<uint32_t>(std::min<uint64_t>(row_, kMaxRows - 1)),
                                             static_cast<uint32_t>(std::min<uint64_t>(col_, kMaxCols - 1)));
        break;
      case kShapes:
        // Anchored when the table ends, once its columns and rows are known.
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
          r_.NoteDroppedShape(c);
          r_.ReadFrame(c, ROWCOL_NONE, ROWCOL_NONE);
        }
        break;
      default: break;
    }
    capture_ = kNone;
    doc_.reset();
  }

  // --- element handlers -------------------------------------------------------------------
  void Start(const XML_Char* name, const XML_Char** atts) {
    ++depth_;
    if (capture_ != kNone) {
      CaptureStart(name, atts);
      return;
    }
    if (skipDepth_ > 0) {
      // Something inside an element whose content would be lost.
      if (depth_ == lossDepth_ && lossKind_) {
        wb_->NoteDropped(lossKind_);
        lossKind_ = nullptr;
      }
      return;
    }
    switch (where_) {
      case wDoc:
        if (depth_ == 2) {
          if (Is(name, "office:font-face-decls")) BeginCapture(name, atts, kFontFaces);
          else if (Is(name, "office:automatic-styles")) BeginCapture(name, atts, kAutoStyles);
          else if (r_.FFlat && Is(name, "office:styles")) BeginCapture(name, atts, kStyles);
          else if (r_.FFlat && Is(name, "office:master-styles")) BeginCapture(name, atts, kMasterStyles);
          else if (r_.FFlat && Is(name, "office:meta")) BeginCapture(name, atts, kMeta);
          else if (r_.FFlat && Is(name, "office:settings")) BeginCapture(name, atts, kSettings);
          else if (Is(name, "office:body")) {
            sawBody_ = true;
            where_ = wBody;
          } else if (depth_ > 1) {
            skipDepth_ = depth_;
            // A flat document holds its Basic modules here (script, libraries, library,
            // module); an empty library container is no macro.
            if (Is(name, "office:scripts")) WatchLoss("macros", r_.FFlat ? 4 : 1);
          }
        }
        return;
      case wBody:
        if (depth_ == 3 && Is(name, "office:spreadsheet")) {
          sawSpreadsheet_ = true;
          where_ = wSpreadsheet;
          // Criteria settings when the document has no calculation settings.
          wb_->CriteriaSettings = OdsDefaultCriteriaSettings();
          pugi::xml_document d;
          pugi::xml_node n = d.append_child(name);
          for (const XML_Char** a = atts; *a; a += 2) n.append_attribute(a[0]).set_value(a[1]);
          r_.ReadDocumentProtection(n);
        } else {
          skipDepth_ = depth_;
        }
        return;
      case wSpreadsheet:
        if (Is(name, "table:table")) StartTable(atts);
        else if (Is(name, "table:calculation-settings")) BeginCapture(name, atts, kCalcSettings);
        else if (Is(name, "table:named-expressions")) BeginCapture(name, atts, kNames);
        else if (Is(name, "table:content-validations")) BeginCapture(name, atts, kValidations);
        else if (Is(name, "table:database-ranges")) BeginCapture(name, atts, kDatabaseRanges);
        else SkipNoting(name);
        return;
      case wTable: StartInTable(name, atts); return;
      case wRow:
        if (Is(name, "table:table-cell")) StartCell(atts, false);
        else if (Is(name, "table:covered-table-cell")) StartCell(atts, true);
        else skipDepth_ = depth_;
        return;
      case wCell: StartInCell(name, atts); return;
    }
  }

  void End(const XML_Char* name) {
    if (capture_ != kNone) {
      if (CaptureEnd()) FinishCapture();
      --depth_;
      return;
    }
    if (skipDepth_ > 0) {
      if (depth_ == skipDepth_) {
        skipDepth_ = 0;
        lossKind_ = nullptr;
      }
      --depth_;
      return;
    }
    switch (where_) {
      case wBody:
        if (depth_ == 2) where_ = wDoc;
        break;
      case wSpreadsheet:
        if (depth_ == 3) {
          where_ = wBody;
          if (validations_) validations_->FinishAll();
        }
        break;
      case wTable: EndInTable(name); break;
      case wRow:
        if (depth_ == rowDepth_) EndRow();
        break;
      case wCell: EndInCell(name); break;
      default: break;
    }
    --depth_;
  }

  void Text(const XML_Char* text, size_t len) {
    if (capture_ != kNone) {
      if (captureSkip_ > 0) return;
      try {
        CountCaptured(len);
      } catch (...) {
        run_.StopWith(std::current_exception());
        return;
      }
      captureText_.append(text, len);
      return;
    }
    if (where_ != wCell || skipDepth_ > 0 || textSkip_ > 0) return;
    if (inAnnotation_) {
      if (annParaDepth_ > 0) {
        AppendLimited(comment_, text, len);
        if (len > 0) commentFound_ = true;
      } else if (annField_ && annField_->size() < kMaxAnnotationField) {
        annField_->append(text, std::min(len, kMaxAnnotationField - annField_->size()));
      }
    } else if (paraDepth_ > 0) {
      AppendLimited(text_, text, len);
    }
  }

  static void AppendLimited(std::string& out, const char* s, size_t n) {
    if (out.size() >= kMaxCellBytes) return;
    out.append(s, std::min(n, kMaxCellBytes - out.size()));
  }

  // --- the loss log -------------------------------------------------------------------------
  // Skips the element; one the reader does not read is logged by its kind.
  void SkipNoting(const XML_Char* name) {
    skipDepth_ = depth_;
    if (const char* kind = TsSpreadOpenDocReader::DroppedKindOf(name)) wb_->NoteDropped(kind);
  }
  // Skips the element (skipDepth_ is set) and logs kind if it has any element so many levels
  // down.
  void WatchLoss(const char* kind, int levels = 1) {
    lossDepth_ = depth_ + levels;
    lossKind_ = kind;
  }

  // --- tables -------------------------------------------------------------------------------
  void StartTable(const XML_Char** atts) {
    const char* name = AttrOf(atts, "table:name");
    if (!name || !*name) {
      // A table without a name has no sheet to fill.
      skipDepth_ = depth_;
      return;
    }
    where_ = wTable;
    tableDepth_ = depth_;
    sheet_ = wb_->AddWorksheet(name, true);
    const char* style = AttrOf(atts, "table:style-name");
    tableStyle_ = style ? style : "";
    pugi::xml_document d;
    pugi::xml_node n = d.append_child("table:table");
    for (const XML_Char** a = atts; *a; a += 2) n.append_attribute(a[0]).set_value(a[1]);
    r_.FWorksheet = sheet_;
    r_.ReadTableAttributes(n);
    columns_.clear();
    colCounter_ = 0;
    row_ = 0;
    firstRow_ = true;
    hasHeaderRows_ = false;
    headerCols_[0] = headerCols_[1] = headerRows_[0] = headerRows_[1] = -1;
    inHeaderCols_ = inHeaderRows_ = false;
    colFormats_.clear();
    repeatRuns_.clear();
    linked_ = false;
    outline_.Reset();
  }

  void StartInTable(const XML_Char* name, const XML_Char** atts) {
    if (linked_) {
      skipDepth_ = depth_;
      return;
    }
    if (Is(name, "table:table-source")) {
      // A linked table: its sheet stays empty.
      linked_ = true;
      SkipNoting(name);
    } else if (Is(name, "table:table-column")) {
      ReadColumn(atts);
    } else if (Is(name, "table:table-header-columns")) {
      inHeaderCols_ = true;
      if (headerCols_[0] < 0) headerCols_[0] = static_cast<int64_t>(colCounter_);
    } else if (Is(name, "table:table-column-group")) {
      // Its columns are read as if they stood in the table, with their outline level.
      outline_.BeginGroup(false, AttrOf(atts, "table:display"));
    } else if (Is(name, "table:table-columns")) {
    } else if (Is(name, "table:table-header-rows")) {
      inHeaderRows_ = true;
      hasHeaderRows_ = true;
      if (headerRows_[0] < 0) headerRows_[0] = static_cast<int64_t>(row_);
    } else if (Is(name, "table:table-row-group")) {
      outline_.BeginGroup(true, AttrOf(atts, "table:display"));
    } else if (Is(name, "table:table-rows")) {
    } else if (Is(name, "table:table-row")) {
      StartRow(atts);
    } else if (Is(name, "table:shapes")) {
      BeginCapture(name, atts, kShapes);
    } else if (Is(name, "table:named-expressions")) {
      BeginCapture(name, atts, kNames);
    } else if (Is(name, "calcext:conditional-formats")) {
      BeginCapture(name, atts, kCondFormats);
    } else if (Is(name, "loext:table-protection")) {
      pugi::xml_document d;
      pugi::xml_node n = d.append_child(name);
      for (const XML_Char** a = atts; *a; a += 2) n.append_attribute(a[0]).set_value(a[1]);
      r_.ReadTableProtection(n);
      skipDepth_ = depth_;
    } else if (Is(name, "office:forms")) {
      skipDepth_ = depth_;
      WatchLoss("form controls", 2);  // files carry empty forms: the controls are in them
    } else {
      SkipNoting(name);
    }
  }

  void EndInTable(const XML_Char* name) {
    if (depth_ == tableDepth_) {
      EndTable();
      return;
    }
    if (Is(name, "table:table-header-columns")) {
      inHeaderCols_ = false;
      headerCols_[1] = static_cast<int64_t>(colCounter_) - 1;
    } else if (Is(name, "table:table-header-rows")) {
      inHeaderRows_ = false;
      headerRows_[1] = static_cast<int64_t>(row_) - 1;
    } else if (Is(name, "table:table-row-group")) {
      if (!r_.FIsVirtualMode) outline_.EndGroup(true, row_, *sheet_);
    } else if (Is(name, "table:table-column-group")) {
      if (!r_.FIsVirtualMode) outline_.EndGroup(false, colCounter_, *sheet_);
    }
  }

  void ReadColumn(const XML_Char** atts) {
    const uint64_t n = ParseCount(AttrOf(atts, "table:number-columns-repeated"),
                                  "table:number-columns-repeated");
    const char* style = AttrOf(atts, "table:style-name");
    const int32_t k = style ? r_.FindColStyleByName(style) : -1;
    const char* vis = AttrOf(atts, "table:visibility");
    const bool hidden = vis && std::strcmp(vis, "collapse") == 0;
    const char* d = AttrOf(atts, "table:default-cell-style-name");
    const int32_t def = d ? r_.FindCellStyle(d) : -1;
    if (colCounter_ < kMaxCols && (k >= 0 || def >= 0 || hidden))
      columns_.push_back({colCounter_, std::min<uint64_t>(n, kMaxCols - colCounter_), k, def, hidden});
    outline_.NoteColumns(colCounter_, n, *wb_, *sheet_);
    colCounter_ += n;
  }

  const TColumnRun* ColumnAt(uint64_t col) const {
    // Runs are in ascending order of their first column.
    auto it = std::upper_bound(columns_.begin(), columns_.end(), col,
                               [](uint64_t c, const TColumnRun& run) { return c < run.First; });
    if (it == columns_.begin()) return nullptr;
    --it;
    return col < it->First + it->Count ? &*it : nullptr;
  }

  // The format of the current cell element at col. Neighbouring cells mostly share a style:
  // the last name looked up and the last style's format are kept.
  int32_t CellFormatAt(uint64_t col) {
    int32_t style = -1;
    if (!styleName_.empty()) {
      if (styleName_ != lastStyleName_) {
        lastStyleName_ = styleName_;
        lastStyleByName_ = r_.FindCellStyle(styleName_);
      }
      style = lastStyleByName_;
    }
    if (style < 0) {
      const TColumnRun* run = ColumnAt(col);
      style = run && run->DefaultStyle >= 0 ? run->DefaultStyle : 0;
    }
    if (style != lastStyle_) {
      lastStyle_ = style;
      lastStyleFormat_ = r_.FormatOfStyle(style);
      lastMapGroup_ = r_.StyleMapGroup(style);
    }
    return lastStyleFormat_;
  }

  int32_t ColumnFormat(uint64_t col) {
    const TColumnRun* run = ColumnAt(col);
    return run && run->DefaultStyle >= 0 ? r_.FormatOfStyle(run->DefaultStyle) : 0;
  }

  void EndTable() {
    TsWorksheet* sheet = sheet_;
    if (validations_) validations_->FinishSheet(*sheet);
    if (!r_.FIsVirtualMode) {
      // Column formats from the columns' default cell styles, and from a last row that fills
      // the sheet to its end.
      for (const TColumnRun& run : columns_) {
        if (run.DefaultStyle < 0) continue;
        const int32_t f = r_.FormatOfStyle(run.DefaultStyle);
        if (f <= 0) continue;
        for (uint64_t c = run.First; c < run.First + run.Count; ++c)
          sheet->WriteColFormatIndex(static_cast<uint32_t>(c), f);
      }
      if (!hasHeaderRows_ && row_ > kFillerRow)
        for (size_t c = 0; c < colFormats_.size(); ++c)
          if (colFormats_[c] > 0 && sheet->GetColFormatIndex(static_cast<uint32_t>(c)) == 0)
            sheet->WriteColFormatIndex(static_cast<uint32_t>(c), colFormats_[c]);
    }
    if (headerCols_[0] >= 0) {
      int64_t a = headerCols_[0], b = headerCols_[1] < 0 ? a : headerCols_[1];
      if (b < a) std::swap(a, b);
      if (a < kMaxCols)
        sheet->PageLayout.SetRepeatedCols(static_cast<uint32_t>(a),
                                          static_cast<uint32_t>(std::min<int64_t>(b, kMaxCols - 1)));
    }
    if (headerRows_[0] >= 0) {
      int64_t a = headerRows_[0], b = headerRows_[1] < 0 ? a : headerRows_[1];
      if (b < a) std::swap(a, b);
      if (a < kMaxRows)
        sheet->PageLayout.SetRepeatedRows(static_cast<uint32_t>(a),
                                          static_cast<uint32_t>(std::min<int64_t>(b, kMaxRows - 1)));
    }
    r_.ApplyTableStyle(sheet, tableStyle_);
    if (!r_.FIsVirtualMode) outline_.ApplyColumns(*sheet);
    if (!r_.FIsVirtualMode) ApplyColumns(sheet);
    r_.FixCols(sheet);
    r_.FixRows(sheet);
    r_.EndTableStyling(sheet);
    r_.FinishStyleMaps(*sheet);
    where_ = wSpreadsheet;
    sheet_ = nullptr;
  }

  void ApplyColumns(TsWorksheet* sheet) {
    // The run that fills the sheet to its last column holds the width of the columns nobody
    // sized: the sheet's default.
    if (!columns_.empty()) {
      const TColumnRun& tail = columns_.back();
      if (tail.Count > 1 && tail.First + tail.Count >= 256 && tail.ColStyle >= 0) {
        const double w = r_.FColumnStyles[static_cast<size_t>(tail.ColStyle)].ColWidth;
        if (w > 0) sheet->WriteDefaultColWidth(static_cast<float>(w), wb_->Units);
      }
    }
    if (sheet->GetCellCount() == 0) return;
    const uint64_t last = sheet->GetLastOccupiedColIndex();
    const double def = sheet->GetDefaultColWidth(suMillimeters);
    for (const TColumnRun& run : columns_) {
      if (run.First > last) break;
      const uint64_t end = std::min<uint64_t>(run.First + run.Count, last + 1);
      double w = -1;
      if (run.ColStyle >= 0) w = r_.FColumnStyles[static_cast<size_t>(run.ColStyle)].ColWidth;
      // Widths are written to 0.001 mm: the default width within that stays the default.
      const double mm = w >= 0 ? wb_->ConvertUnits(w, wb_->Units, suMillimeters) : -1;
      for (uint64_t c = run.First; c < end; ++c) {
        // A style without a width keeps the default.
        if (w >= 0 && std::fabs(mm - def) > 0.002)
          sheet->WriteColWidth(static_cast<uint32_t>(c), static_cast<float>(w), wb_->Units, cwtCustom);
        if (run.Hidden) sheet->HideCol(static_cast<uint32_t>(c));
      }
    }
  }

  // --- rows -----------------------------------------------------------------------------------
  void StartRow(const XML_Char** atts) {
    where_ = wRow;
    rowDepth_ = depth_;
    rowRepeat_ = ParseCount(AttrOf(atts, "table:number-rows-repeated"), "table:number-rows-repeated");
    const char* style = AttrOf(atts, "table:style-name");
    rowStyle_ = style ? r_.FindRowStyleByName(style) : -1;
    const char* vis = AttrOf(atts, "table:visibility");
    // Rows a filter hid are hidden rows too.
    rowHidden_ = vis && (std::strcmp(vis, "collapse") == 0 || std::strcmp(vis, "filter") == 0);
    detect_ = !inHeaderRows_;
    col_ = 0;
    firstFormat_ = -1;
    sameStyle_ = true;
    reachesEnd_ = false;
  }

  void EndRow() {
    TsWorksheet* sheet = sheet_;
    const uint64_t r = row_, m = rowRepeat_;
    if (!repeatRuns_.empty()) CopyRow(r, m);
    const bool filler = r + m > kFillerRow;
    if (!r_.FIsVirtualMode && r < kMaxRows) {
      // A row whose cells all share one format to the end of the row gets it as row format.
      if (detect_ && sameStyle_ && reachesEnd_ && firstFormat_ > 0 && !filler)
        for (uint64_t j = r; j < r + m; ++j) sheet->GetRow(static_cast<uint32_t>(j))->FormatIndex = firstFormat_;
      if (!filler) {
        const TOdsRowStyleData* rs =
            rowStyle_ >= 0 ? &r_.FRowStyles[static_cast<size_t>(rowStyle_)] : nullptr;
        // Optimal heights follow the content: only a fixed height becomes a row record.
        const bool height = rs && rs->RowHeightType == rhtCustom && rs->RowHeight > 0;
        if (height || rowHidden_) {
          for (uint64_t j = r; j < std::min<uint64_t>(r + m, kMaxRows); ++j) {
            if (height)
              sheet->WriteRowHeight(static_cast<uint32_t>(j), static_cast<float>(rs->RowHeight),
                                    wb_->Units, rhtCustom);
            if (rowHidden_) sheet->HideRow(static_cast<uint32_t>(j));
          }
        }
        if (const uint8_t level = outline_.Level(true, *wb_, *sheet))
          for (uint64_t j = r; j < std::min<uint64_t>(r + m, kMaxRows); ++j)
            sheet->GetRow(static_cast<uint32_t>(j))->OutlineLevel = level;
      }
    }
    firstRow_ = false;
    row_ += m;
    where_ = wTable;
  }

  // --- cells ----------------------------------------------------------------------------------
  void StartCell(const XML_Char** atts, bool covered) {
    where_ = wCell;
    cellDepth_ = depth_;
    covered_ = covered;
    cellRepeat_ = ParseCount(AttrOf(atts, "table:number-columns-repeated"),
                             "table:number-columns-repeated");
    if (covered) {
      // A covered cell keeps its validation.
      validationName_.clear();
      for (const XML_Char** a = atts; *a; a += 2)
        if (std::strcmp(a[0], "table:content-validation-name") == 0) validationName_ = a[1];
      return;
    }
    // One pass over the attributes: a cell element is read a million times.
    styleName_.clear();
    valueType_.clear();
    calcType_.clear();
    value_.clear();
    dateValue_.clear();
    timeValue_.clear();
    boolValue_.clear();
    stringValue_.clear();
    formula_.clear();
    validationName_.clear();
    hasStringValue_ = false;
    const char* colSpan = nullptr;
    const char* rowSpan = nullptr;
    const char* matrixCols = nullptr;
    const char* matrixRows = nullptr;
    for (const XML_Char** a = atts; *a; a += 2) {
      const char* n = a[0];
      const char* v = a[1];
      if (std::strncmp(n, "office:", 7) == 0) {
        n += 7;
        if (std::strcmp(n, "value-type") == 0) valueType_ = v;
        else if (std::strcmp(n, "value") == 0) value_ = v;
        else if (std::strcmp(n, "date-value") == 0) dateValue_ = v;
        else if (std::strcmp(n, "time-value") == 0) timeValue_ = v;
        else if (std::strcmp(n, "boolean-value") == 0) boolValue_ = v;
        else if (std::strcmp(n, "string-value") == 0) {
          stringValue_ = v;
          hasStringValue_ = true;
        }
      } else if (std::strncmp(n, "table:", 6) == 0) {
        n += 6;
        if (std::strcmp(n, "style-name") == 0) styleName_ = v;
        else if (std::strcmp(n, "formula") == 0) formula_ = v;
        else if (std::strcmp(n, "number-columns-spanned") == 0) colSpan = v;
        else if (std::strcmp(n, "number-rows-spanned") == 0) rowSpan = v;
        else if (std::strcmp(n, "number-matrix-columns-spanned") == 0) matrixCols = v;
        else if (std::strcmp(n, "number-matrix-rows-spanned") == 0) matrixRows = v;
        else if (std::strcmp(n, "content-validation-name") == 0) validationName_ = v;
      } else if (std::strcmp(n, "calcext:value-type") == 0) {
        calcType_ = v;
      }
    }
    colSpan_ = colSpan ? ParseCount(colSpan, "table:number-columns-spanned") : 1;
    rowSpan_ = rowSpan ? ParseCount(rowSpan, "table:number-rows-spanned") : 1;
    // An array formula's range, from this cell.
    matrixCols_ = matrixCols ? ParseCount(matrixCols, "table:number-matrix-columns-spanned") : 0;
    matrixRows_ = matrixRows ? ParseCount(matrixRows, "table:number-matrix-rows-spanned") : 0;
    text_.clear();
    comment_.clear();
    commentAuthor_.clear();
    commentDate_.clear();
    annField_ = nullptr;
    link_.clear();
    linkTitle_.clear();
    linkMarks_.clear();
    linkSpans_.clear();
    linkDepth_ = 0;
    paragraphs_ = 0;
    paraDepth_ = 0;
    inAnnotation_ = false;
    annDepth_ = annParaDepth_ = 0;
    annParagraphs_ = 0;
    commentFound_ = false;
    frameSeen_ = false;
    textSkip_ = 0;
    spanStack_.clear();
    spanMarks_.clear();
    runsMade_ = false;
  }

  void StartInCell(const XML_Char* name, const XML_Char** atts) {
    if (covered_) {
      skipDepth_ = depth_;
      return;
    }
    if (textSkip_ > 0) {
      ++textSkip_;
      return;
    }
    if (inAnnotation_) {
      if (annParaDepth_ == 0) {
        if (Is(name, "text:p")) {
          annParaDepth_ = depth_;
          if (annParagraphs_++ > 0) AppendLimited(comment_, "\n", 1);
        } else if (!annField_ && (Is(name, "dc:creator") || Is(name, "dc:date"))) {
          // A repeated element replaces the one before it.
          annField_ = Is(name, "dc:creator") ? &commentAuthor_ : &commentDate_;
          annField_->clear();
          annFieldDepth_ = depth_;
        } else {
          textSkip_ = 1;
        }
      } else {
        InlineElement(name, atts, comment_);
      }
      return;
    }
    if (paraDepth_ > 0) {
      InlineElement(name, atts, text_);
      return;
    }
    if (depth_ == cellDepth_ + 1) {
      if (Is(name, "text:p")) {
        paraDepth_ = depth_;
        if (paragraphs_++ > 0) {
          // A span that ended with the paragraph before keeps the line end in its font.
          const size_t before = text_.size();
          AppendLimited(text_, "\n", 1);
          if (!spanMarks_.empty() && spanMarks_.back().first == before) spanMarks_.back().first = text_.size();
        }
      } else if (Is(name, "office:annotation")) {
        inAnnotation_ = true;
        annDepth_ = depth_;
        commentFound_ = true;  // a note without text is still a note
      } else {
        BeginCapture(name, atts, kFrame);
      }
      return;
    }
    textSkip_ = 1;
  }

  // Elements inside a paragraph: spaces, tabs, line breaks and links; others only give their
  // text.
  void InlineElement(const XML_Char* name, const XML_Char** atts, std::string& out) {
    if (Is(name, "text:s")) {
      const char* c = AttrOf(atts, "text:c");
      uint64_t n = ParseCount(c, "text:c");
      n = std::min<uint64_t>(n, kMaxCellBytes);
      if (out.size() < kMaxCellBytes) out.append(std::min<size_t>(n, kMaxCellBytes - out.size()), ' ');
      if (&out == &comment_) commentFound_ = true;
    } else if (Is(name, "text:tab")) {
      AppendLimited(out, "\t", 1);
    } else if (Is(name, "text:line-break")) {
      AppendLimited(out, "\n", 1);
    } else if (Is(name, "text:span") && &out == &text_) {
      // Runs: where each span starts and ends, with the text style in force after that point.
      const char* st = AttrOf(atts, "text:style-name");
      spanStack_.emplace_back(depth_, st ? st : "");
      spanMarks_.emplace_back(text_.size(), spanStack_.back().second);
    } else if (Is(name, "text:a") && &out == &text_ && linkDepth_ == 0) {
      const char* href = AttrOf(atts, "xlink:href");
      const char* title = AttrOf(atts, "office:title");
      if (link_.empty()) {
        if (href) link_ = href;
        if (title) linkTitle_ = title;
      }
      if (href) {
        // Every link of the text with the bytes it covers; an empty one is dropped at its end.
        linkMarks_.push_back({text_.size(), text_.size(), href, title ? title : ""});
        linkDepth_ = depth_;
      }
    }
  }

  void EndInCell(const XML_Char* name) {
    (void)name;
    if (depth_ == cellDepth_) {
      EndCell();
      return;
    }
    if (textSkip_ > 0) {
      --textSkip_;
      return;
    }
    if (inAnnotation_) {
      if (annField_ && depth_ == annFieldDepth_) annField_ = nullptr;
      else if (depth_ == annParaDepth_) annParaDepth_ = 0;
      else if (depth_ == annDepth_) inAnnotation_ = false;
      return;
    }
    if (linkDepth_ == depth_) {
      linkDepth_ = 0;
      if (text_.size() > linkMarks_.back().Begin) linkMarks_.back().End = text_.size();
      else linkMarks_.pop_back();
      return;
    }
    if (!spanStack_.empty() && spanStack_.back().first == depth_) {
      spanStack_.pop_back();
      spanMarks_.emplace_back(text_.size(), spanStack_.empty() ? std::string() : spanStack_.back().second);
      return;
    }
    if (depth_ == paraDepth_) paraDepth_ = 0;
  }

  void EndCell() {
    where_ = wRow;
    const uint64_t c = col_, n = cellRepeat_;
    col_ += n;
    const uint64_t r = row_, m = rowRepeat_;
    if (!validationName_.empty() && validations_) validations_->NoteCells(validationName_, r, m, c, n);
    if (covered_) return;
    if (c + n >= kFillerCol) reachesEnd_ = true;
    const bool hasFormula = !formula_.empty();
    const bool hasValue = !valueType_.empty() || hasFormula;
    const bool hasComment = commentFound_;
    const bool spans = colSpan_ > 1 || rowSpan_ > 1;
    const bool content = hasValue || hasComment || spans || frameSeen_ || !link_.empty();
    const int32_t format = CellFormatAt(c);

    if (firstFormat_ == -1 && sameStyle_) firstFormat_ = format;
    else if (format != firstFormat_ && styleName_ != "Default") sameStyle_ = false;

    if (r >= kMaxRows || c >= kMaxCols) {
      if (content) r_.CellInSheetLimits(sheet_, r, c);
      return;
    }
    if (lastMapGroup_ >= 0 && !r_.FIsVirtualMode) r_.NoteMappedCells(lastMapGroup_, r, m, c, n);
    if (!content) {
      // An empty element makes cells only where its format differs from its column's, and
      // never over a run that only fills the row or the sheet.
      const bool filler = c + n >= kFillerCol || r + m > kFillerRow;
      if (detect_ && firstRow_ && !r_.FIsVirtualMode) NoteColumnFormats(c, n, format);
      if (filler) return;
      if (format == ColumnFormat(c) && (n == 1 || format == ColumnFormat(c + n - 1))) return;
      if ((n > 1 || m > 1) && format > 0 && !r_.FIsVirtualMode) {
        // A repeated styled empty element is a style range, whatever its size: no cells, no
        // budget. (The default format over a formatted column stays cells: a range of format 0
        // would show the column's.)
        sheet_->StyleRanges.Set(static_cast<uint32_t>(r), static_cast<uint32_t>(c),
                                static_cast<uint32_t>(std::min<uint64_t>(r + m, kMaxRows) - 1),
                                static_cast<uint32_t>(std::min<uint64_t>(c + n, kMaxCols) - 1), format);
        return;
      }
      MaterialiseElement(c, n, format, false);
      return;
    }
    if (detect_ && firstRow_ && !r_.FIsVirtualMode) NoteColumnFormats(c, n, format);
    MaterialiseElement(c, n, format, true);
  }

  // The element's cells in the current row; in a repeated row its value is kept for CopyRow.
  void MaterialiseElement(uint64_t c, uint64_t n, int32_t format, bool content) {
    Materialise(row_, 1, c, n, format, content, 1, true);
    if (rowRepeat_ <= 1 || row_ + 1 >= kMaxRows) return;
    TRepeatRun run{c, n, format, content, {}};
    TPrepared& v = run.Value;
    v.Kind = kind_;
    v.Number = number_;
    v.Bool = bool_;
    v.Error = error_;
    v.Text = text_;
    v.FormulaText = formulaText_;
    v.Comment = comment_;
    v.CommentAuthor = commentAuthor_;
    v.CommentDate = commentDate_;
    v.Link = link_;
    v.LinkTitle = linkTitle_;
    v.LinkSpans = linkSpans_;
    v.SpanMarks = spanMarks_;
    v.FormulaNamespace = formulaNamespace_;
    v.MatrixRows = matrixRows_;
    v.MatrixCols = matrixCols_;
    v.CommentFound = commentFound_;
    repeatRuns_.push_back(std::move(run));
  }

  // The other m - 1 rows of a repeated row: the budget is checked for all of them first.
  void CopyRow(uint64_t r, uint64_t m) {
    const uint64_t rEnd = std::min<uint64_t>(r + m, kMaxRows);
    if (rEnd > r + 1) {
      uint64_t perRow = 0;
      for (const TRepeatRun& run : repeatRuns_)
        if (run.Content) perRow += std::min<uint64_t>(run.First + run.Count, kMaxCols) - run.First;
      CheckBudget((rEnd - r - 1) * perRow, r);
      // A partial load copies whole rows only, so that what is loaded is the top of the sheet.
      uint64_t copies = m - 1;
      const uint64_t used = r_.FRepeatCellsUsed, budget = wb_->RepeatCellBudget;
      const uint64_t left = used < budget ? budget - used : 0;
      if (perRow > 0 && (rEnd - r - 1) * perRow > left) {
        copies = left / perRow;
        NoteIncomplete(r + 1 + copies);
      }
      for (TRepeatRun& run : repeatRuns_) {
        TPrepared& v = run.Value;
        kind_ = v.Kind;
        number_ = v.Number;
        bool_ = v.Bool;
        error_ = v.Error;
        text_ = std::move(v.Text);
        formulaText_ = std::move(v.FormulaText);
        comment_ = std::move(v.Comment);
        commentAuthor_ = std::move(v.CommentAuthor);
        commentDate_ = std::move(v.CommentDate);
        link_ = std::move(v.Link);
        linkTitle_ = std::move(v.LinkTitle);
        linkSpans_ = std::move(v.LinkSpans);
        spanMarks_ = std::move(v.SpanMarks);
        runsMade_ = false;
        formulaNamespace_ = v.FormulaNamespace;
        matrixRows_ = v.MatrixRows;
        matrixCols_ = v.MatrixCols;
        commentFound_ = v.CommentFound;
        Materialise(r + 1, copies, run.First, run.Count, run.Format, run.Content, 0, false);
      }
    }
    repeatRuns_.clear();
  }

  // Raises the budget's error when copies more cells do not fit and partial loads are off.
  void CheckBudget(uint64_t copies, uint64_t r) {
    const uint64_t used = r_.FRepeatCellsUsed, budget = wb_->RepeatCellBudget;
    if (copies <= budget && used <= budget - copies) return;
    if (!wb_->PartialLoads)
      throw EReVuriradedozRepeatBudget(FormatText(
          "Sheet \"%s\", row %d: the file repeats more cells than the budget of %d cells made "
          "from repeat counts allows. Raise the budget (the workbook's RepeatCellBudget; "
          "orla-dump --repeat-budget N) or allow partial loads.",
          {sheet_->GetName(), static_cast<int64_t>(r + 1), static_cast<int64_t>(budget)}));
  }

  // Takes up to copies cells from the budget: how many fit. The first shortfall of a partial
  // load is noted in the result and the log. Empty cells that only carry a format never fail
  // the load: beyond the budget their format is left out, once logged.
  uint64_t Spend(uint64_t copies, uint64_t r, bool content) {
    if (content) CheckBudget(copies, r);
    uint64_t& used = r_.FRepeatCellsUsed;
    const uint64_t budget = wb_->RepeatCellBudget;
    const uint64_t left = used < budget ? budget - used : 0;
    if (copies <= left) {
      used += copies;
      return copies;
    }
    used = std::max(used, budget);
    if (!content) {
      if (!formatsCut_) {
        formatsCut_ = true;
        wb_->AddErrorMsgFmt(
            "Sheet \"%s\" from row %d: formats of empty cells repeated beyond the budget of %d "
            "cells made from repeat counts were not loaded.",
            {sheet_->GetName(), static_cast<int64_t>(r + 1), static_cast<int64_t>(budget)});
      }
    } else {
      NoteIncomplete(r);
    }
    return left;
  }

  // A merge reaching past the sheet's edge is cut there, once logged per sheet.
  void NoteCutSpan(uint64_t r, uint64_t c) {
    if (spanCut_ == sheet_) return;
    spanCut_ = sheet_;
    wb_->AddErrorMsgFmt(
        "Sheet \"%s\": the merged cells from %s reach past the sheet's edge (%d columns, %d "
        "rows); the merge was cut there.",
        {sheet_->GetName(), GetCellString(static_cast<uint32_t>(r), static_cast<uint32_t>(c)),
         static_cast<int64_t>(kMaxCols), static_cast<int64_t>(kMaxRows)});
  }

  // The first shortfall of a partial load, from row r on: noted in the result and the log.
  void NoteIncomplete(uint64_t r) {
    if (!wb_->LoadIncomplete.empty()) return;
    wb_->LoadIncomplete = FormatText(
        "Sheet \"%s\" from row %d: cells repeated beyond the budget of %d cells made from "
        "repeat counts were not loaded.",
        {sheet_->GetName(), static_cast<int64_t>(r + 1),
         static_cast<int64_t>(wb_->RepeatCellBudget)});
    wb_->AddErrorMsg(wb_->LoadIncomplete);
  }

  // Column-format detection on the first row; later rows only break it.
  void NoteColumnFormats(uint64_t c, uint64_t n, int32_t format) {
    const uint64_t end = std::min<uint64_t>(c + n, kMaxCols);
    if (colFormats_.size() < end) colFormats_.resize(end, 0);
    for (uint64_t k = c; k < end; ++k) colFormats_[k] = format;
  }

  void BreakColumnFormat(uint64_t c, int32_t format) {
    if (firstRow_ || c >= colFormats_.size()) return;
    if (colFormats_[c] >= 0 && colFormats_[c] != format) colFormats_[c] = -1;
  }

  // Fills rows r..r+m-1, columns c..c+n-1 within the sheet and the budget, of which the first
  // `written` cells (those the file writes itself) take nothing. A copy of a repeated row
  // (merge false) keeps the value prepared for the row's first copy.
  void Materialise(uint64_t r, uint64_t m, uint64_t c, uint64_t n, int32_t format, bool content,
                   uint64_t written, bool merge) {
    const uint64_t rEnd = std::min<uint64_t>(r + m, kMaxRows);
    const uint64_t cEnd = std::min<uint64_t>(c + n, kMaxCols);
    if (r + m > kMaxRows || c + n > kMaxCols) r_.CellInSheetLimits(sheet_, r + m - 1, c + n - 1);
    if (rEnd <= r || cEnd <= c) return;
    if (merge) PrepareValue(format);
    const uint64_t cells = (rEnd - r) * (cEnd - c);
    uint64_t fill = std::min(cells, written);
    if (cells > fill) fill += Spend(cells - fill, r, content);
    bool first = true;
    for (uint64_t i = r; i < rEnd && fill > 0; ++i) {
      for (uint64_t k = c; k < cEnd && fill > 0; ++k, --fill) {
        FillCell(static_cast<uint32_t>(i), static_cast<uint32_t>(k), format, content, first);
        first = false;
      }
    }
    if (merge && content && colSpan_ * rowSpan_ > 1 && !r_.FIsVirtualMode && c < kMaxCols && r < kMaxRows) {
      if (c + colSpan_ > kMaxCols || r + rowSpan_ > kMaxRows) NoteCutSpan(r, c);
      const uint64_t r2 = std::min<uint64_t>(r + rowSpan_ - 1, kMaxRows - 1);
      const uint64_t c2 = std::min<uint64_t>(c + colSpan_ - 1, kMaxCols - 1);
      sheet_->MergeCellsFromFile(static_cast<uint32_t>(r), static_cast<uint32_t>(c),
                                 static_cast<uint32_t>(r2), static_cast<uint32_t>(c2));
    }
  }

  // Namespace declarations in force, for the prefixes of formulas ("msoxl:=…"): those of the
  // element starting (one deeper than depth_) are noted, and dropped when it ends.
  void NoteDeclarations(const XML_Char** atts) {
    for (const XML_Char** a = atts; *a; a += 2)
      if (a[0][0] == 'x' && std::strncmp(a[0], "xmlns:", 6) == 0) {
        declared_.emplace_back(depth_ + 1, a[0] + 6);
        bound_[declared_.back().second].emplace_back(a[1]);
        lastPrefix_.clear();
      }
  }
  void EndDeclarations() {
    while (!declared_.empty() && declared_.back().first == depth_) {
      auto it = bound_.find(declared_.back().second);
      it->second.pop_back();
      if (it->second.empty()) bound_.erase(it);
      declared_.pop_back();
      lastPrefix_.clear();
    }
  }

  // The formula namespace of the prefix: 0 for OpenFormula's, no prefix or one not declared.
  uint8_t FormulaNamespace(std::string_view prefix) {
    if (prefix.empty()) return 0;
    if (prefix == lastPrefix_) return lastNamespace_;
    lastPrefix_ = prefix;
    lastNamespace_ = 0;
    auto it = bound_.find(absl::string_view(prefix.data(), prefix.size()));
    if (it != bound_.end() && it->second.back() != kOpenFormulaNamespace)
      lastNamespace_ = wb_->FormulaNamespaceNumber(prefix, it->second.back());
    return lastNamespace_;
  }

  // The value of the scratch record, decided once for all its copies.
  enum TKind : uint8_t { vkNone, vkNumber, vkDateTime, vkText, vkBool, vkError };
  void PrepareValue(int32_t format) {
    kind_ = vkNone;
    const TsCellFormat* fmt = wb_->GetPointerToCellFormat(format);
    const TsNumFormatParams* params =
        fmt && fmt->UsedFormattingFields.Contains(uffNumberFormat) ? wb_->GetNumberFormat(fmt->NumberFormatIndex) : nullptr;
    const bool isDate = IsDateTimeFormatParams(params);
    const bool isInterval = IsTimeIntervalFormatParams(params);
    const double offset = r_.FDateMode == 1 ? 2 : r_.FDateMode == 2 ? 1462 : 0;
    formulaText_.clear();
    if (!formula_.empty()) {
      // "of:=…", "msoxl:=…", or a bare "=…": the namespace goes, the "=" too.
      std::string f = formula_;
      size_t eq = f.find('=');
      size_t colon = f.find(':');
      formulaNamespace_ = 0;
      if (colon != std::string::npos && (eq == std::string::npos || colon < eq))
        formulaNamespace_ = FormulaNamespace(std::string_view(f).substr(0, colon));
      if (colon != std::string::npos && colon < eq && colon + 1 == eq) f.erase(0, eq + 1);
      else if (colon != std::string::npos && (eq == std::string::npos || colon < eq)) f.erase(0, colon + 1);
      else if (!f.empty() && f[0] == '=') f.erase(0, 1);
      if (!f.empty() && f[0] == '=') f.erase(0, 1);
      TsErrorValue e;
      if (TryStrToErrorValue(f, e) && e != errOK) {
        // An error literal is the error alone.
        kind_ = vkError;
        error_ = e;
        return;
      }
      formulaText_ = std::move(f);
    }
    std::string_view vt = valueType_;
    if (calcType_ == "error") {
      // The shown text names the error; an error of no known form is still an error.
      std::string_view t = hasStringValue_ && !stringValue_.empty() ? std::string_view(stringValue_) : std::string_view(text_);
      kind_ = vkError;
      if (!ShownError(t, error_)) error_ = errArgError;
    } else if (!formula_.empty() && calcType_.empty() && vt == "float" && IsZero(value_) &&
               ShownError(text_, error_)) {
      // Older files keep an error result as 0 shown as the error.
      kind_ = vkError;
    } else if (vt == "float" || vt == "percentage" || vt == "currency") {
      double v;
      if (value_ == "1.#INF" || value_ == "1.#inf") v = HUGE_VAL;
      else if (value_ == "-1.#INF" || value_ == "-1.#inf") v = -HUGE_VAL;
      else if (!ParseDouble(value_, v))
        throw EReVuriradedozReader(FormatText("Invalid number \"%s\" in %s.", {value_, Where()}));
      number_ = v;
      kind_ = vkNumber;
      // A text format ("@") only says how the number is shown: it stays a number.
      if (isDate) {
        kind_ = vkDateTime;
        if (!isInterval && v >= 1.0) number_ = v + offset;
      }
    } else if (vt == "date" || vt == "time") {
      double v = 0;
      if (!dateValue_.empty()) {
        if (!ParseISODateTime(dateValue_, v))
          throw EReVuriradedozReader(FormatText("Invalid date \"%s\" in %s.", {dateValue_, Where()}));
        if (v - offset < 1.0) v -= offset;
      } else if (!timeValue_.empty()) {
        if (!ParseDuration(timeValue_, v))
          throw EReVuriradedozReader(FormatText("Invalid time \"%s\" in %s.", {timeValue_, Where()}));
        if (!isInterval && v >= 1.0) v += offset;
      }
      number_ = v;
      kind_ = vkDateTime;
    } else if (vt == "boolean") {
      kind_ = vkBool;
      bool_ = AsciiLowerEq(boolValue_, "true") || boolValue_ == "1";
    } else if (vt == "string") {
      kind_ = vkText;
      if (!formula_.empty()) {
        if (hasStringValue_) text_ = stringValue_;
        TsErrorValue e;
        // A formula whose text result is an error literal is that error.
        if (TryStrToErrorValue(text_, e) && e != errOK) {
          kind_ = vkError;
          error_ = e;
        }
      }
    } else if (!formula_.empty() && !value_.empty()) {
      kind_ = vkText;
      text_ = value_;
    }
    if (kind_ == vkText) {
      std::string_view capped = r_.CapCellText(sheet_, text_);
      if (capped.size() != text_.size()) text_.resize(capped.size());
    }
    if (!link_.empty() && link_.rfind("../", 0) == 0) link_.erase(0, 3);
    linkSpans_.clear();
    if (!linkMarks_.empty() && kind_ == vkText && formula_.empty()) MakeLinkSpans();
  }

  // The links of a text cell as character spans, when they are several or cover a part of the
  // text; the first becomes the cell's link.
  void MakeLinkSpans() {
    size_t byte = 0;
    uint32_t cp = 0;
    auto charsTo = [&](size_t pos) {
      pos = std::min(pos, text_.size());
      while (byte < pos) {
        ++byte;
        while (byte < pos && (static_cast<unsigned char>(text_[byte]) & 0xC0) == 0x80) ++byte;
        ++cp;
      }
      return cp;
    };
    for (TLinkMark& m : linkMarks_) {
      if (m.Begin >= text_.size()) break;
      const uint32_t start = charsTo(m.Begin), end = charsTo(m.End);
      if (m.Target.rfind("../", 0) == 0) m.Target.erase(0, 3);
      // A link the writer split at a line end is one link again.
      if (!linkSpans_.empty()) {
        TsHyperlinkSpan& prev = linkSpans_.back();
        if (prev.Start + prev.Length + 1 == start && m.Begin > 0 && text_[m.Begin - 1] == '\n' &&
            prev.Target == m.Target && prev.Tooltip == m.Title) {
          prev.Length = end - prev.Start;
          continue;
        }
      }
      linkSpans_.push_back({start, end - start, std::move(m.Target), std::move(m.Title)});
    }
    if (linkSpans_.empty()) return;
    if (linkSpans_.size() == 1 && linkSpans_[0].Start == 0 && charsTo(text_.size()) == linkSpans_[0].Length) {
      linkSpans_.clear();
      return;
    }
    link_ = linkSpans_[0].Target;
    linkTitle_ = linkSpans_[0].Tooltip;
  }

  static bool IsZero(const std::string& text) {
    double v;
    return ParseDouble(text, v) && v == 0;
  }

  static bool AsciiLowerEq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (x != b[i]) return false;
    }
    return true;
  }

  // "cell E2 of sheet "Data"", for messages.
  std::string Where() const {
    return FormatText("cell %s of sheet \"%s\"", {CellName(), sheet_ ? sheet_->GetName() : std::string()});
  }

  std::string CellName() const {
    return GetCellString(static_cast<uint32_t>(std::min<uint64_t>(row_, kMaxRows - 1)),
                         static_cast<uint32_t>(std::min<uint64_t>(col_ - cellRepeat_, kMaxCols - 1)));
  }

  // The rich-text runs of the cell's spans, made once for all copies of the element: each text
  // style completes a copy of the cell's own font.
  const TsRichTextParams& RunsOf(int32_t format) {
    if (runsMade_) return runs_;
    runsMade_ = true;
    runs_.clear();
    const TsCellFormat* fmt = wb_->GetPointerToCellFormat(format);
    const int32_t cellFont = fmt && fmt->UsedFormattingFields.Contains(uffFont) ? fmt->FontIndex : 0;
    int32_t current = cellFont;
    size_t byte = 0;
    int32_t cp = 1;
    for (const auto& [pos, style] : spanMarks_) {
      if (pos >= text_.size()) break;
      while (byte < pos) {
        ++byte;
        while (byte < pos && (static_cast<unsigned char>(text_[byte]) & 0xC0) == 0x80) ++byte;
        ++cp;
      }
      int32_t font = style.empty() ? cellFont : r_.RunFontIndex(style, cellFont);
      if (font < 0) font = cellFont;
      if (font == current) continue;
      if (!runs_.empty() && runs_.back().FirstIndex == cp) {
        // A span closed and another opened at one place (around a link or a paragraph
        // start): the run before goes on when its font comes back.
        runs_.pop_back();
        if (runs_.empty() ? font == cellFont : runs_.back().FontIndex == font) {
          current = font;
          continue;
        }
      }
      if (runs_.empty() && font == cellFont) {
        current = font;
        continue;
      }
      TsRichTextParam p;
      p.FirstIndex = cp;
      p.FontIndex = font;
      runs_.push_back(p);
      current = font;
    }
    return runs_;
  }

  void FillCell(uint32_t row, uint32_t col, int32_t format, bool content, bool first) {
    TCell* cell;
    if (r_.FIsVirtualMode) {
      InitCell(sheet_, row, col, scratch_);
      cell = scratch_.get();
    } else {
      cell = sheet_->AddCell(row, col);
    }
    cell->FormatIndex = format;
    BreakColumnFormat(col, format);
    if (content) {
      switch (kind_) {
        case vkNumber:
          cell->ContentType = ctNumber;
          cell->NumberValue = number_;
          break;
        case vkDateTime:
          cell->ContentType = ctDateTime;
          cell->DateTimeValue = number_;
          if (!r_.FIsVirtualMode) GiveDateFormat(cell);
          break;
        case vkText:
          cell->SetTextValue(text_);
          cell->ContentType = text_.empty() ? ctEmpty : ctText;
          if (!spanMarks_.empty() && !text_.empty()) cell->SetRichTextParams(RunsOf(format));
          break;
        case vkBool:
          cell->ContentType = ctBoolean;
          cell->BoolValue = bool_;
          break;
        case vkError:
          cell->ContentType = ctError;
          cell->ErrorValue = error_;
          break;
        default: break;
      }
      if (!r_.FIsVirtualMode) {
        if (!formulaText_.empty() && readFormulas_)
          r_.FPendingFormulas.push_back(
              {sheet_, row, col, formulaText_, matrixRows_, matrixCols_, formulaNamespace_});
        if (commentFound_) {
          // Writing an empty comment would delete it: one without text is added as it is.
          TsComment* comment = !comment_.empty() ? sheet_->WriteComment(cell, comment_)
                                                 : sheet_->Comments.AddComment(row, col, {});
          if (comment) {
            cell->Flags.Include(cfHasComment);
            comment->Author = commentAuthor_;
            comment->Date = ParseIsoTimeStamp(commentDate_).value_or(0);
          }
        }
        // The cell's style names the font the file shows it in: no hyperlink font is added.
        if (!link_.empty()) {
          sheet_->WriteHyperlink(cell, link_, linkTitle_, false);
          if (!linkSpans_.empty())
            if (TsHyperlink* h = sheet_->FindHyperlink(cell)) h->Spans = linkSpans_;
        }
      }
    }
    (void)first;
    if (r_.FIsVirtualMode && wb_->OnReadCellData) wb_->OnReadCellData(sheet_, row, col, cell);
  }

  // A date without a date format gets the model's default one for its kind: time of day,
  // whole day or both; the format for each cell format and kind is made once.
  void GiveDateFormat(TCell* cell) {
    const TsCellFormat* fmt = wb_->GetPointerToCellFormat(cell->FormatIndex);
    if (fmt && fmt->UsedFormattingFields.Contains(uffNumberFormat) &&
        IsDateTimeFormatParams(wb_->GetNumberFormat(fmt->NumberFormatIndex)))
      return;
    const double v = cell->DateTimeValue;
    const int kind = (v >= 0 && v < 1) ? 0 : v == std::floor(v) ? 1 : 2;
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(cell->FormatIndex)) << 2) | kind;
    auto it = dateFormats_.find(key);
    if (it != dateFormats_.end()) {
      cell->FormatIndex = it->second;
      return;
    }
    const int32_t before = cell->FormatIndex;
    TsNumberFormat nf = kind == 0 ? nfLongTime : kind == 1 ? nfShortDate : nfShortDateTime;
    sheet_->WriteDateTimeWithFormat(cell, v, nf);
    dateFormats_.emplace((static_cast<uint64_t>(static_cast<uint32_t>(before)) << 2) | kind,
                         cell->FormatIndex);
  }

  TsSpreadOpenDocReader& r_;
  TOdsContentRun& run_;
  TsWorkbook* wb_;
  bool readFormulas_;
  // Elements and attributes are matched by namespace: other prefixes become the usual ones.
  TXmlPrefixMapper prefixes_{Namespaces()};
  enum TWhere : uint8_t { wDoc, wBody, wSpreadsheet, wTable, wRow, wCell };
  TWhere where_ = wDoc;
  int depth_ = 0, skipDepth_ = 0;
  int lossDepth_ = 0;
  const char* lossKind_ = nullptr;
  bool sawBody_ = false, sawSpreadsheet_ = false;
  // Capture.
  int capture_ = kNone, captureDepth_ = 0, captureSkip_ = 0;
  uint64_t captureBytes_ = 0;
  std::string captureText_;
  pugi::xml_document doc_;
  pugi::xml_node node_;
  // Table.
  TsWorksheet* sheet_ = nullptr;
  int tableDepth_ = 0;
  std::string tableStyle_;
  std::vector<TColumnRun> columns_;
  uint64_t colCounter_ = 0;
  ods::TOutlineReader outline_;
  int64_t headerCols_[2] = {-1, -1}, headerRows_[2] = {-1, -1};
  bool inHeaderCols_ = false, inHeaderRows_ = false, hasHeaderRows_ = false, linked_ = false;
  std::vector<int32_t> colFormats_;
  // The value of a cell element prepared once, kept for the copies of a repeated row.
  struct TPrepared {
    TKind Kind = vkNone;
    double Number = 0;
    bool Bool = false;
    TsErrorValue Error = errOK;
    std::string Text, FormulaText, Comment, CommentAuthor, CommentDate, Link, LinkTitle;
    std::vector<TsHyperlinkSpan> LinkSpans;
    std::vector<std::pair<size_t, std::string>> SpanMarks;
    uint8_t FormulaNamespace = 0;
    uint64_t MatrixRows = 0, MatrixCols = 0;
    bool CommentFound = false;
  };
  struct TRepeatRun {
    uint64_t First, Count;
    int32_t Format;
    bool Content;
    TPrepared Value;
  };
  // The elements of the current row when it is repeated.
  std::vector<TRepeatRun> repeatRuns_;
  bool formatsCut_ = false;  // logged once per read
  const TsWorksheet* spanCut_ = nullptr;  // the sheet whose cut merge was logged
  // Row.
  int rowDepth_ = 0;
  uint64_t row_ = 0, rowRepeat_ = 1;
  int32_t rowStyle_ = -1;
  bool rowHidden_ = false, detect_ = true, firstRow_ = true;
  int32_t firstFormat_ = -1;
  bool sameStyle_ = true, reachesEnd_ = false;
  // Cell: the scratch record.
  int cellDepth_ = 0;
  bool covered_ = false;
  uint64_t col_ = 0, cellRepeat_ = 1, colSpan_ = 1, rowSpan_ = 1;
  uint64_t matrixCols_ = 0, matrixRows_ = 0;
  std::unique_ptr<TOdsValidationReader> validations_;
  std::string validationName_;
  std::string styleName_, valueType_, calcType_, value_, dateValue_, timeValue_, boolValue_,
      stringValue_, formula_, formulaText_, text_, comment_, link_, linkTitle_;
  bool hasStringValue_ = false;
  uint8_t formulaNamespace_ = 0;
  // Namespace declarations in force: (depth, prefix) innermost last, and per prefix its URIs,
  // innermost last; the last prefix looked up.
  std::vector<std::pair<int, std::string>> declared_;
  absl::flat_hash_map<std::string, std::vector<std::string>> bound_;
  std::string lastPrefix_;
  uint8_t lastNamespace_ = 0;
  int paragraphs_ = 0, paraDepth_ = 0;
  // Spans of the cell text: (depth, style) open now; (byte offset, style from there on).
  std::vector<std::pair<int, std::string>> spanStack_;
  std::vector<std::pair<size_t, std::string>> spanMarks_;
  // The links of the cell text: the bytes each covers, with its target and title; the one open
  // now (its depth, 0 none); the spans the cell gets.
  struct TLinkMark {
    size_t Begin, End;
    std::string Target, Title;
  };
  std::vector<TLinkMark> linkMarks_;
  int linkDepth_ = 0;
  std::vector<TsHyperlinkSpan> linkSpans_;
  TsRichTextParams runs_;
  bool runsMade_ = false;
  bool inAnnotation_ = false;
  int annDepth_ = 0, annParaDepth_ = 0, annParagraphs_ = 0;
  bool commentFound_ = false, frameSeen_ = false;
  // The annotation's author and date: the element being read into, nullptr none.
  std::string commentAuthor_, commentDate_;
  std::string* annField_ = nullptr;
  int annFieldDepth_ = 0;
  static constexpr size_t kMaxAnnotationField = 4096;
  int textSkip_ = 0;
  TKind kind_ = vkNone;
  double number_ = 0;
  bool bool_ = false;
  TsErrorValue error_ = errOK;
  TsScratchCell scratch_;
  absl::flat_hash_map<uint64_t, int32_t> dateFormats_;
  // CellFormatAt's memory: the last style name and its style, the last style and its format.
  std::string lastStyleName_;
  int32_t lastStyleByName_ = -1, lastStyle_ = -2, lastStyleFormat_ = 0;
  int32_t lastMapGroup_ = -1;  // the last style's style:map group
};

// --- TOdsContentRun --------------------------------------------------------------------------

TOdsContentRun::TOdsContentRun(TStream& in, bool scan) : in_(in), scanEnabled_(scan) {
  parser_ = XML_ParserCreate("UTF-8");
  if (!parser_) throw EReVuriradedozReader("Not enough memory to parse " + part_);
}

void TOdsContentRun::Attach(TOdsContentParser* p) {
  p_ = p;
  SetUp();
}

void TOdsContentRun::SetUp() {
  XML_SetUserData(parser_, p_);
  XML_SetElementHandler(parser_, TOdsContentParser::OnStart, TOdsContentParser::OnEnd);
  XML_SetCharacterDataHandler(parser_, TOdsContentParser::OnText);
  XML_SetStartDoctypeDeclHandler(parser_, TOdsContentParser::OnDoctype);
}

void TOdsContentRun::Stop(std::string message) {
  if (stopped_) return;
  stopped_ = true;
  message_ = std::move(message);
  if (!scanning_) XML_StopParser(parser_, XML_FALSE);
}

void TOdsContentRun::StopWith(std::exception_ptr e) {
  if (stopped_) return;
  stopped_ = true;
  error_ = e;
  if (!scanning_) XML_StopParser(parser_, XML_FALSE);
}

int TOdsContentRun::Line() {
  if (scanning_) return LineAt(tokenAbs_);
  return lineBase_ + static_cast<int>(XML_GetCurrentLineNumber(parser_)) - 1;
}

int TOdsContentRun::LineAt(uint64_t abs) {
  if (abs > lineAbs_) {
    // Files mostly have few line feeds, or none: memchr skips the rest fast.
    const char* b = buf_.data() + (lineAbs_ - bufAbs_);
    const char* e = b + (abs - lineAbs_);
    while ((b = static_cast<const char*>(std::memchr(b, '\n', static_cast<size_t>(e - b)))) != nullptr) {
      ++lineNo_;
      ++b;
    }
    lineAbs_ = abs;
  }
  return lineNo_;
}

void TOdsContentRun::RaiseStopped() {
  if (error_) std::rethrow_exception(error_);
  throw EReVuriradedozReader(message_);
}

void TOdsContentRun::RaiseError() {
  if (stopped_) RaiseStopped();
  throw EReVuriradedozReader(FormatText("Error in %s at line %d: %s",
                                        {part_, Line(), XML_ErrorString(XML_GetErrorCode(parser_))}));
}

void TOdsContentRun::Refill(uint64_t keepFrom) {
  const size_t drop = static_cast<size_t>(keepFrom - bufAbs_);
  const size_t keep = len_ - drop;
  if (drop > 0 && keep > 0) std::memmove(buf_.data(), buf_.data() + drop, keep);
  bufAbs_ = keepFrom;
  len_ = keep;
  if (buf_.size() < len_ + kChunk) buf_.resize(len_ + kChunk);
  const int64_t n = in_.Read(buf_.data() + len_, static_cast<int64_t>(kChunk));
  if (n <= 0) eof_ = true;
  else len_ += static_cast<size_t>(n);
  // The scanner reads UTF-8: a part in UTF-16 (a BOM, or a NUL after the first "<") is expat's.
  if (bufAbs_ == 0 && len_ >= 2) {
    const auto* u = reinterpret_cast<const unsigned char*>(buf_.data());
    if ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE) || u[0] == 0 || u[1] == 0)
      scanEnabled_ = false;
  }
}

bool TOdsContentRun::SuspendForScan() {
  if (!scanEnabled_) return false;
  const XML_Index index = XML_GetCurrentByteIndex(parser_);
  if (index < 0 || static_cast<uint64_t>(index) < prefixLen_) return false;
  const uint64_t abs = feedBase_ + static_cast<uint64_t>(index) - prefixLen_;
  if (abs < minScanAt_ || abs < bufAbs_ || abs >= bufAbs_ + len_) return false;
  if (XML_StopParser(parser_, XML_TRUE) != XML_STATUS_OK) return false;
  scanning_ = true;  // from here on expat's events are not the file's
  suspendAt_ = abs;
  suspendLine_ = lineBase_ + static_cast<int>(XML_GetCurrentLineNumber(parser_)) - 1;
  return true;
}

void TOdsContentRun::EnterScan() {
  scanning_ = true;
  next_ = suspendAt_;
  lineAbs_ = tokenAbs_ = suspendAt_;
  lineNo_ = suspendLine_;
  scanOpen_ = 0;
}

void TOdsContentRun::HandOff() {
  // The elements the scanner leaves open end in expat's events: the prefix mapper counts them.
  const size_t n = nameEnds_.size();
  static const XML_Char* const kNoAtts[] = {nullptr};
  std::string name;
  for (size_t i = n - scanOpen_; i < n; ++i) {
    const uint32_t b = i > 0 ? nameEnds_[i - 1] : 0;
    name.assign(names_, b, nameEnds_[i] - b);
    const XML_Char* nm = name.c_str();
    const XML_Char** atts = const_cast<const XML_Char**>(kNoAtts);
    p_->prefixes_.Start(nm, atts);
  }
  scanOpen_ = 0;
  const int line = LineAt(next_);
  scanning_ = false;
  XML_ParserReset(parser_, "UTF-8");
  SetUp();
  std::string prefix;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t b = i > 0 ? nameEnds_[i - 1] : 0;
    prefix += '<';
    prefix.append(names_, b, nameEnds_[i] - b);
    prefix += '>';
  }
  synthetic_ = n;
  if (XML_Parse(parser_, prefix.data(), static_cast<int>(prefix.size()), XML_FALSE) == XML_STATUS_ERROR)
    RaiseError();
  prefixLen_ = prefix.size();
  feedBase_ = next_;
  lineBase_ = line;
  minScanAt_ = next_ + 1;
}

TOdsContentRun::TScanEnd TOdsContentRun::Scan() {
  char* const base = buf_.data();
  char* const e = base + len_;
  char* p = base + (next_ - bufAbs_);
  TOdsContentParser& ps = *p_;
  for (;;) {
    next_ = tokenAbs_ = bufAbs_ + static_cast<uint64_t>(p - base);
    if (p == e) return kNeedMore;
    if (*p != '<') {
      char* lt = static_cast<char*>(std::memchr(p, '<', static_cast<size_t>(e - p)));
      if (!lt) return kNeedMore;
      bool refs;
      if (!ScanCheckChars(p, lt, false, refs)) return kHandOff;
      char* te = lt;
      if (refs) {
        LineAt(bufAbs_ + static_cast<uint64_t>(lt - base));  // before "&#10;" becomes a line feed
        te = ScanDecodeInPlace(p, lt);
      }
      ps.Text(p, static_cast<size_t>(te - p));
      if (stopped_) RaiseStopped();
      p = lt;
      continue;
    }
    if (e - p < 2) return kNeedMore;
    if (p[1] == '/') {
      char* gt = static_cast<char*>(std::memchr(p + 2, '>', static_cast<size_t>(e - p - 2)));
      if (!gt) return kNeedMore;
      if (scanOpen_ == 0) return kHandOff;  // an element expat opened
      char* q = p + 2;
      char* ne = q;
      while (ne < gt && IsScanNameChar(*ne)) ++ne;
      for (char* s = ne; s < gt; ++s)
        if (!IsScanSpace(*s)) return kHandOff;
      if (TopName() != std::string_view(q, static_cast<size_t>(ne - q))) return kHandOff;
      if (ne != gt) LineAt(bufAbs_ + static_cast<uint64_t>(gt - base));
      *ne = '\0';
      PopName();
      --scanOpen_;
      ps.End(q);
      p = gt + 1;
      continue;
    }
    char* after = nullptr;
    const TScanEnd r = ScanStartTag(p, e, after);
    if (!after) return r;
    p = after;
  }
}

// One start tag at p: after is set past it when it was read, else the reason is returned.
TOdsContentRun::TScanEnd TOdsContentRun::ScanStartTag(char* p, char* e, char*& after) {
  char* q = p + 1;
  if (!IsScanNameStart(*q)) return kHandOff;  // "<!", "<?", other names
  while (q < e && IsScanNameChar(*q)) ++q;
  if (q == e) return kNeedMore;
  char* nameEnd = q;
  size_t n = 0;
  bool selfClose, newline = false;
  for (;;) {
    char* s = q;
    while (q < e && IsScanSpace(*q)) newline |= *q++ == '\n';
    if (q == e) return kNeedMore;
    if (*q == '>') {
      selfClose = false;
      ++q;
      break;
    }
    if (*q == '/') {
      if (q + 1 == e) return kNeedMore;
      if (q[1] != '>') return kHandOff;
      selfClose = true;
      q += 2;
      break;
    }
    if (q == s || !IsScanNameStart(*q) || n == kMaxAttributes) return kHandOff;
    TAttr& a = attrs_[n++];
    a.Name = q;
    while (q < e && IsScanNameChar(*q)) ++q;
    a.NameEnd = q;
    while (q < e && IsScanSpace(*q)) newline |= *q++ == '\n';
    if (q == e) return kNeedMore;
    if (*q != '=') return kHandOff;
    ++q;
    while (q < e && IsScanSpace(*q)) newline |= *q++ == '\n';
    if (q == e) return kNeedMore;
    const char quote = *q;
    if (quote != '"' && quote != '\'') return kHandOff;
    a.Value = ++q;
    char* ve = static_cast<char*>(std::memchr(q, quote, static_cast<size_t>(e - q)));
    if (!ve) return kNeedMore;
    a.ValueEnd = ve;
    q = ve + 1;
    const size_t len = static_cast<size_t>(a.NameEnd - a.Name);
    // Declarations go to expat, and so do repeated attributes, an error of expat's.
    if (len >= 5 && std::memcmp(a.Name, "xmlns", 5) == 0) return kHandOff;
    for (size_t i = 0; i + 1 < n; ++i)
      if (static_cast<size_t>(attrs_[i].NameEnd - attrs_[i].Name) == len && std::memcmp(attrs_[i].Name, a.Name, len) == 0)
        return kHandOff;
    if (!ScanCheckChars(a.Value, a.ValueEnd, true, a.Refs)) return kHandOff;
  }
  // The tag is read: now it is cut into C strings in place, its lines counted first if a
  // line feed could go or come ("&#10;").
  for (size_t i = 0; i < n; ++i) newline |= attrs_[i].Refs;
  if (newline) LineAt(bufAbs_ + static_cast<uint64_t>(q - buf_.data()));
  *nameEnd = '\0';
  atts_.clear();
  for (size_t i = 0; i < n; ++i) {
    TAttr& a = attrs_[i];
    *a.NameEnd = '\0';
    char* ve = a.Refs ? ScanDecodeInPlace(a.Value, a.ValueEnd) : a.ValueEnd;
    *ve = '\0';
    atts_.push_back(a.Name);
    atts_.push_back(a.Value);
  }
  atts_.push_back(nullptr);
  after = q;
  const char* name = p + 1;
  PushName(std::string_view(name, static_cast<size_t>(nameEnd - name)));
  ++scanOpen_;
  TOdsContentParser& ps = *p_;
  ps.Start(name, atts_.data());
  if (selfClose) {
    PopName();
    --scanOpen_;
    ps.End(name);
  }
  return kNeedMore;
}

void TOdsContentRun::Run() {
  for (;;) {
    if (scanning_) {
      const TScanEnd r = Scan();
      if (r == kNeedMore && !eof_ && bufAbs_ + len_ - next_ <= kMaxToken) {
        LineAt(next_);
        Refill(next_);
      } else {
        HandOff();
      }
      continue;
    }
    const uint64_t end = bufAbs_ + len_;
    if (next_ < end || eof_) {
      const char* data = buf_.data() + (next_ - bufAbs_);
      const int n = static_cast<int>(end - next_);
      lastFeed_ = next_;
      next_ = end;
      const XML_Status st = XML_Parse(parser_, data, n, eof_ ? XML_TRUE : XML_FALSE);
      if (st == XML_STATUS_ERROR) RaiseError();
      if (st == XML_STATUS_SUSPENDED) {
        EnterScan();
        continue;
      }
      if (eof_) return;
      continue;
    }
    // A row start can lie in the bytes fed before: they stay while the scanner may need them.
    Refill(scanEnabled_ ? lastFeed_ : next_);
  }
}

// --- the reader ---------------------------------------------------------------------------------

void TsSpreadOpenDocReader::ReadContent() {
  std::unique_ptr<TStream> member;
  if (!FFlat) {
    member = FUnzip->OpenMemberAhead("content.xml");
    if (!member)
      throw EReVuriradedozReader(FormatText("Defective internal structure of %s file.", {"content.xml"}));
  }
  TOdsContentRun run(FFlat ? *FStream : *member, gScanTables);
  if (FFlat) run.SetPart("the flat OpenDocument file");
  TOdsContentParser parser(*this, run);
  run.Attach(&parser);
  run.Run();
  if (!parser.SawBody())
    throw EReVuriradedozReader("The file is damaged or no spreadsheet: it has no \"office:body\".");
  if (!parser.SawSpreadsheet())
    throw EReVuriradedozReader(
        "The file is damaged or no spreadsheet: it has no \"office:spreadsheet\".");
}

}  // namespace orla
