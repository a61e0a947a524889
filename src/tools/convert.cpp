/*
 * Command-line conversion of one spreadsheet file into another format. RunOrlaConvert turns the
 * arguments into options and two file names, then hands them to Convert, which checks the request,
 * reads the input into a workbook, builds a list of output paths with the sheet each gets,
 * optionally recalculates, and writes the targets in turn. Options and sheet numbers reach the
 * format writers through process-wide parameter objects, so a guard object created first restores
 * them however the run ends. Problems come back as exit statuses with a line on the error stream.
 * Progress display and file size limit are likewise scoped objects that undo themselves on early
 * returns.
 */
#include "orla/tools/convert.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "orla/formula/read_review.h"
#include "orla/io/csv.h"
#include "orla/io/html.h"
#include "orla/io/registry.h"
#include "orla/io/wikitable.h"
#include "orla/model/workbook.h"
#include "orla/tools/tool_options.h"

#ifndef ORLA_VERSION
// Used when the build does not define the macro, so that --version still has something to print.
#define ORLA_VERSION "unknown"
#endif

namespace orla {

namespace {

namespace fs = std::filesystem;

// These are the process's exit statuses; PrintHelp states the same numbers in its text, so a
// change here needs one there.
constexpr int kOk = 0, kCannotRead = 1, kUsage = 2, kCannotWrite = 3;
// Inputs above this size show what is going on, when someone watches stderr.
constexpr uint64_t kProgressBytes = 20u << 20;

void PrintHelp(std::FILE* out) {
  std::fputs(
      "usage: orla-convert [OPTIONS] IN OUT\n"
      "Reads the spreadsheet IN (its format told by its content) and writes OUT in the\n"
      "format of OUT's extension or of --to.\n"
      "\n"
      "  --sheet NAME|N       the sheet a one-sheet format (csv, html, wikitable) gets:\n"
      "                       by name, else by number from 1 (default: the first)\n"
      "  --all-sheets         one file per sheet for a one-sheet format, named after OUT\n"
      "                       with the sheet's name added: out_Sheet1.csv, ...\n"
      "  --recalc             calculate every formula before writing\n"
      "  --log                print the log of the read and the write on stderr\n"
      "  --quiet              print nothing but errors\n"
      "  --max-output SIZE    stop (status 3) when the output would pass SIZE bytes\n"
      "                       (K, M, G: 1024, 1024^2, 1024^3), estimated for csv, html\n"
      "                       and wikitable before writing, counted while writing\n"
      "  --list-formats       list the formats and what the library does with them\n"
      "  --help               print this help\n"
      "  --version            print the version\n",
      out);
  // The copy into a std::string gives fputs a terminated text. The shared options come from their
  // own module, so they are listed without being repeated here.
  std::fputs(std::string(SharedOptionsHelp()).c_str(), out);
  std::fputs(
      "\n"
      "Exit status: 0 done, 1 IN cannot be read, 2 usage (a bad option, an unknown format,\n"
      "a sheet IN does not have, OUT naming IN), 3 OUT cannot be written (a file already\n"
      "there is left as it was).\n",
      out);
}

// Returns the status so that a caller can report and leave in one statement; Fail does the same
// for the other statuses.
int Usage(std::FILE* err, const std::string& why) {
  std::fprintf(err, "orla-convert: %s (usage: orla-convert [OPTIONS] IN OUT; --help lists them)\n",
               why.c_str());
  return kUsage;
}

int Fail(std::FILE* err, int status, const std::string& why) {
  std::fprintf(err, "orla-convert: %s\n", why.c_str());
  return status;
}

void ListFormats(std::FILE* out) {
  std::fprintf(out, "%-10s %-5s %-6s %s\n", "name", "read", "write", "format");
  for (const TsToolFormat& f : ToolFormats()) {
    // The yes and no columns come from asking for a reader and a writer class by format ID, so
    // they follow what is registered rather than a table kept here.
    const bool reads = static_cast<bool>(GetSpreadReaderClass(f.ID));
    const bool writes = static_cast<bool>(GetSpreadWriterClass(f.ID));
    std::fprintf(out, "%-10s %-5s %-6s %s (%s)\n", std::string(f.Name).c_str(),
                 reads ? "yes" : "no", writes ? "yes" : "no", std::string(f.Description).c_str(),
                 std::string(f.Extension).c_str());
  }
  std::fprintf(out,
               "Read only: pipes wiki tables (.wikitable_pipes), .tcd spreadsheets (.tcd). "
               "The format of a file read is told by its content.\n");
}

// OUT with the sheet's name before the extension; characters a file name should not hold
// become "_".
std::string SheetFileName(const std::string& out, const std::string& sheetName) {
  // Only the last extension is split off: "dir/a.b.csv" with the sheet "Q1/Q2" gives
  // "dir/a.b_Q1_Q2.csv". The "_" is added even before an empty sheet name, so the result differs
  // from OUT itself.
  const fs::path p(out);
  std::string name = p.stem().string() + "_";
  // The cast to unsigned char matters where char is signed: bytes of UTF-8 letters would otherwise
  // be negative, count as below 0x20 and turn into "_".
  for (char c : sheetName)
    name += static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' ? '_' : c;
  name += p.extension().string();
  return (p.parent_path() / name).string();
}

// Compares device and inode instead of the path text, so another spelling of the path, a symbolic
// link or a hard link to the input is recognised too. A path that does not exist yet is never the
// same file.
bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b;
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why a file cannot be written there, or empty when it can be tried.
std::string CannotWrite(const std::string& path) {
  // A missing file is no obstacle, since the write can create it; an existing folder is. The rest
  // looks at the parent folder, which must allow both writing and searching for a new name to be
  // made in it.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a folder";
  const fs::path parent = fs::path(path).parent_path();
  // A bare name such as "out.csv" has an empty parent path, which stat would refuse; it means the
  // current folder.
  const std::string dir = parent.empty() ? "." : parent.string();
  if (::stat(dir.c_str(), &st) != 0) return "its folder " + dir + " does not exist";
  if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return "its folder " + dir + " is not writable (" + std::strerror(errno) + ")";
  return {};
}

// A line on stderr that the next stage overwrites.
class TProgress {
 public:
  TProgress(std::FILE* err, bool on)
      : err_(err), on_(on), start_(std::chrono::steady_clock::now()) {}
  // Covers the returns and exceptions that leave Convert without calling Done.
  ~TProgress() { Done(); }
  // Clears the line, for good: what is printed next starts on a clean line.
  void Done() {
    if (on_) std::fputs("\r\033[K", err_);
    // Turning the display off makes a second Done harmless and silences later Stage calls, so no
    // progress line can be drawn over a message already printed.
    on_ = false;
  }
  void Stage(const std::string& what) {
    if (!on_) return;
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The carriage return and the erase sequence replace the previous stage on the same line. No
    // newline is written, hence the explicit flush.
    std::fprintf(err_, "\r\033[Korla-convert: %s (%.1f s)", what.c_str(), s);
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  bool on_;
  std::chrono::steady_clock::time_point start_;
};

struct TsConvertOptions {
  TsToolOptions Shared;
  std::string Sheet;
  // HaveSheet is separate from Sheet so that an empty name given with --sheet still counts as
  // given.
  bool HaveSheet = false, AllSheets = false, Recalc = false, Log = false, Quiet = false;
  uint64_t MaxOutput = 0;  // bytes; 0: no limit
};

// A size such as 500000, 20K, 300M or 2G (powers of 1024); false for anything else.
bool ParseSize(std::string_view text, uint64_t& bytes) {
  // "20K" sets the unit to 1024 and leaves "20", which gives 20480. "20KB" ends in no known unit
  // letter, so the number parse stops at the K and the text is refused.
  uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': unit = 1ull << 10; break;
      case 'M': case 'm': unit = 1ull << 20; break;
      case 'G': case 'g': unit = 1ull << 30; break;
      case 'T': case 't': unit = 1ull << 40; break;
      default: break;
    }
    if (unit > 1) text.remove_suffix(1);
  }
  uint64_t n = 0;
  // The whole remaining text must be digits. Zero is refused because a MaxOutput of 0 means no
  // limit, and the division tests whether n * unit would overflow before it is computed. bytes is
  // left untouched on failure.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || n == 0 ||
      n > UINT64_MAX / unit)
    return false;
  bytes = n * unit;
  return true;
}

// The size a one-sheet text format will have: the sheet's rows and columns from A1 to its
// last cell times the average field of its first 1,000 rows (the shown text and the field's
// markup). A far cell makes a text file of gigabytes from a workbook of a few bytes.
uint64_t EstimateTextSize(const TsWorksheet& sheet, TsSpreadFormatID format) {
  if (sheet.GetCellCount() == 0) return 0;
  // Widened to 64 bits before adding 1, so the highest 32-bit index cannot wrap to 0.
  const uint64_t rows = uint64_t{sheet.GetLastOccupiedRowIndex()} + 1;
  const uint64_t cols = uint64_t{sheet.GetLastOccupiedColIndex()} + 1;
  const uint64_t markup = format == sfidHTML ? 9 : format == sfidWikiTableWikiMedia ? 2 : 1;
  const uint64_t sampled = std::min<uint64_t>(rows, 1000);
  // Markup is counted for every position in the rectangle, filled or not. With csv and a lone cell
  // in row 1,000,000 and column 1,000, the sample is 1000 * 1000 * 1 = 1,000,000 bytes, and
  // scaling by 1,000,000 / 1000 rows gives about 1,000,000,000.
  uint64_t bytes = sampled * cols * markup;
  for (const TCell* cell : const_cast<TsWorksheet&>(sheet).Cells.GetRangeEnumerator(
           0, 0, static_cast<uint32_t>(sampled - 1), static_cast<uint32_t>(cols - 1)))
    bytes += sheet.ReadAsText(cell).size();
  // Done in floating point because the product can exceed 64 bits. The cap below is needed since
  // converting a double outside the range of uint64_t is undefined.
  const double estimate = static_cast<double>(bytes) * static_cast<double>(rows) /
                          static_cast<double>(sampled);
  return estimate >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(estimate);
}

std::string ShownSize(uint64_t bytes) {
  // Units are powers of 1024: 1,610,612,736 bytes show as "1.5 GB", while anything below 1,048,576
  // is shown in plain bytes.
  char buf[32];
  if (bytes >= (1ull << 30))
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / (1ull << 30));
  else if (bytes >= (1ull << 20))
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1ull << 20));
  else
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
  return buf;
}

// Within --max-output, the file size limit of the process stops a write that passes it
// (EFBIG: the write fails and its temporary file goes); the limit and SIGXFSZ's handling are
// put back afterwards.
class TOutputLimit {
 public:
  explicit TOutputLimit(uint64_t bytes) : on_(bytes > 0) {
    if (!on_) return;
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Starts from the old limits so that only the soft limit changes. A lowered hard limit could
    // not be raised again by an ordinary process, and the destructor would then fail to restore
    // it.
    rlimit limit = old_;
    // A soft limit may not exceed the hard one, so a larger request is cut down to the hard limit.
    limit.rlim_cur = old_.rlim_max == RLIM_INFINITY ? bytes : std::min<rlim_t>(bytes, old_.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
    // Convert can catch and report.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~TOutputLimit() {
    if (!on_) return;
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  bool on_;
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

int Convert(std::FILE* err, const TsConvertOptions& o, const std::string& in,
            const std::string& out) {
  // An explicit --to wins over the extension of OUT. The option checks that follow need the format
  // but not the input, so a wrong call is refused before a large file is read.
  const TsToolFormat* format = o.Shared.To ? o.Shared.To : ToolFormatForFile(out);
  if (!format)
    return Usage(err, "cannot tell the format to write from the name \"" + out + "\"; give --to");
  if ((o.HaveSheet || o.AllSheets) && !format->OneSheet)
    return Usage(err,
                 "--sheet and --all-sheets are for the one-sheet formats csv, html and wikitable");
  if (o.HaveSheet && o.AllSheets) return Usage(err, "--sheet and --all-sheets exclude each other");

  struct stat inStat;
  if (::stat(in.c_str(), &inStat) != 0)
    return Fail(err, kCannotRead, "cannot read " + in + ": " + std::strerror(errno));
  if (S_ISDIR(inStat.st_mode))
    return Fail(err, kCannotRead, "cannot read " + in + ": it is a folder");
  if (inStat.st_size == 0)
    return Fail(err, kCannotRead, "cannot read " + in + ": the file is empty");
  // With --all-sheets OUT is only a pattern for the names and is not written itself; each derived
  // name is compared with the input once the sheets are known.
  if (!o.AllSheets && SameFile(inStat, out))
    return Usage(err, "the output " + out + " is the input; write to another file");
  // Tested before the read so that a long load is not wasted. It serves --all-sheets as well,
  // because the derived files go into the same folder as OUT.
  if (const std::string why = CannotWrite(out); !why.empty())
    return Fail(err, kCannotWrite, "cannot write " + out + ": " + why);

  // Needs a terminal on err, since the control sequences would only clutter a redirected log.
  TProgress progress(err, !o.Quiet && ::isatty(::fileno(err)) &&
                              static_cast<uint64_t>(inStat.st_size) > kProgressBytes);
  progress.Stage("reading " + in + " (" + std::to_string(inStat.st_size >> 20) + " MB)");
  TsWorkbook book;
  ApplyReadOptions(o.Shared, book);
  // --csv-separator is for the file written; the one read has its separator guessed.
  CSVParams().GuessDelimiter = true;
  try {
    book.ReadFromFile(in);
  } catch (const std::exception& e) {
    progress.Done();
    return Fail(err, kCannotRead, "cannot read " + in + ": " + e.what());
  }
  std::vector<std::string> log = book.ErrorMsgList;
  if (!book.LoadIncomplete.empty() && !o.Quiet) {
    progress.Done();
    std::fprintf(err, "orla-convert: %s was loaded in part: %s\n", in.c_str(),
                 book.LoadIncomplete.c_str());
  }
  // A workbook of chart sheets alone (the read's log names them) has no worksheet: it is
  // written with an empty one, which every format can hold.
  if (book.GetWorksheetCount() == 0) {
    book.AddWorksheet("Sheet1");
    // The line goes to the workbook's list and to log: --recalc later replaces log with the
    // workbook's list, and the line must survive either way.
    book.AddErrorMsg("The workbook has no worksheet: an empty sheet \"Sheet1\" is written.");
    log.push_back(book.ErrorMsgList.back());
  }

  // The files to write and the sheet each gets.
  std::vector<std::pair<std::string, int32_t>> targets;
  if (o.AllSheets) {
    absl::flat_hash_set<std::string> names;
    // Two sheets named "a/b" and "a_b" both map to out_a_b.csv; the second, at index 1, becomes
    // out_a_b_2.csv instead of overwriting the first.
    for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
      std::string name = SheetFileName(out, book.GetWorksheetByIndex(i)->GetName());
      // Names that differ only in characters a file name cannot hold get the sheet's number.
      if (!names.insert(name).second)
        name = SheetFileName(out,
                             book.GetWorksheetByIndex(i)->GetName() + "_" + std::to_string(i + 1));
      if (SameFile(inStat, name)) {
        progress.Done();
        return Usage(err, "the output " + name + " is the input");
      }
      targets.emplace_back(std::move(name), i);
    }
  } else {
    int32_t index = 0;
    if (o.HaveSheet) {
      // The name is tried before the number, so a sheet called "3" is found even when it is not
      // the third.
      index = book.GetWorksheetIndexByName(o.Sheet);
      if (index < 0) {
        char* end = nullptr;
        const long n = std::strtol(o.Sheet.c_str(), &end, 10);
        // The whole text must be a number within the sheet count: "2" gives index 1, while "2x"
        // and "0" are refused. A number too large for long is clamped by strtol and fails the
        // upper bound.
        if (!o.Sheet.empty() && *end == '\0' && n >= 1 && n <= book.GetWorksheetCount())
          index = static_cast<int32_t>(n - 1);
      }
      if (index < 0) {
        progress.Done();
        return Usage(err, in + " has no sheet \"" + o.Sheet + "\" (it has " +
                              std::to_string(book.GetWorksheetCount()) + ")");
      }
    }
    targets.emplace_back(out, index);
  }

  if (o.Recalc) {
    progress.Stage("calculating");
    // Remembers where the calculation's lines begin, so that only those are searched for unknown
    // functions, by a prefix test.
    const size_t before = book.ErrorMsgList.size();
    book.CalcFormulas();
    log = book.ErrorMsgList;  // the read's lines and the calculation's
    // The functions whose calls now give #NAME? are said even without --log.
    if (!o.Quiet)
      for (size_t i = before; i < log.size(); ++i)
        if (log[i].rfind(kUnknownCallsLine, 0) == 0) {
          progress.Done();
          std::fprintf(err, "orla-convert: %s\n", log[i].c_str());
        }
  }

  int status = kOk;
  // Set up after the read and held until Convert returns. The system applies the limit to each
  // file separately, so with --all-sheets each output may reach the full size, just as the
  // estimate below is made per target.
  const TOutputLimit limit(o.MaxOutput);
  for (const auto& [path, sheet] : targets) {
    if (format->OneSheet) {
      const uint64_t estimate = EstimateTextSize(*book.GetWorksheetByIndex(sheet), format->ID);
      // Refuses before anything is written for this target. The estimate rests on a sample, so the
      // process limit still guards the real write.
      if (o.MaxOutput > 0 && estimate > o.MaxOutput) {
        progress.Done();
        status = Fail(err, kCannotWrite,
                      "cannot write " + path + ": it would be about " + ShownSize(estimate) +
                          ", more than --max-output allows");
        break;
      }
      // Only a notice: without a smaller --max-output the write goes ahead. Naming the last cell
      // points to the stray entry that may have stretched the sheet.
      if (estimate > (1ull << 30) && !o.Quiet) {
        progress.Done();
        std::fprintf(err, "orla-convert: %s will be about %s (the sheet spans to %s)\n",
                     path.c_str(), ShownSize(estimate).c_str(),
                     GetCellString(book.GetWorksheetByIndex(sheet)->GetLastOccupiedRowIndex(),
                                   book.GetWorksheetByIndex(sheet)->GetLastOccupiedColIndex())
                         .c_str());
      }
    }
    progress.Stage("writing " + path);
    // The sheet is passed through the parameters of the three one-sheet formats. Setting them
    // together avoids a switch on the format; RunOrlaConvert's TKeepParams puts the old values
    // back.
    CSVParams().SheetIndex = sheet;
    HTMLParams().SheetIndex = sheet;
    WikiTableParams().SheetIndex = sheet;
    try {
      book.WriteToFile(path, format->ID, true);
      log.insert(log.end(), book.ErrorMsgList.begin(), book.ErrorMsgList.end());
    } catch (const std::exception& e) {
      // The messages gathered before the failure are kept too, so --log can show what led to it.
      log.insert(log.end(), book.ErrorMsgList.begin(), book.ErrorMsgList.end());
      progress.Done();
      // The exception offers only its text, so a write stopped by the limit is recognised by the
      // system's EFBIG message inside it.
      const bool tooLarge =
          o.MaxOutput > 0 && std::string_view(e.what()).find(std::strerror(EFBIG)) != std::string_view::npos;
      status = Fail(err, kCannotWrite,
                    "cannot write " + path + ": " +
                        (tooLarge ? std::string("it passed the size --max-output allows") : e.what()));
      // The first failure ends the loop: later targets are not tried, and files already finished
      // stay in place.
      break;
    }
  }
  progress.Done();
  if (o.Log) {
    // An explicit --log prints the lines even together with --quiet; only the hint about the log's
    // length is suppressed.
    for (const std::string& line : log) std::fprintf(err, "%s\n", line.c_str());
  } else if (!o.Quiet && !log.empty()) {
    std::fprintf(err, "orla-convert: the log has %zu line%s; --log prints %s\n", log.size(),
                 log.size() == 1 ? "" : "s", log.size() == 1 ? "it" : "them");
  }
  return status;
}

// The process-wide format parameters as they were, put back when a run ends.
class TKeepParams {
 public:
  // The members copy the parameters when the object is created, so it must exist before anything
  // changes them.
  ~TKeepParams() {
    CSVParams() = csv_;
    HTMLParams() = html_;
    WikiTableParams() = wiki_;
  }

 private:
  TsCSVParams csv_ = CSVParams();
  TsHTMLParams html_ = HTMLParams();
  TsWikiTableParams wiki_ = WikiTableParams();
};

}  // namespace

int RunOrlaConvert(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  // Declared ahead of the argument loop so that early returns, such as those for --help or a bad
  // option, restore the parameters too.
  TKeepParams keep;
  TsConvertOptions o;
  std::vector<std::string> files;
  bool listFormats = false, optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // A lone "-" and an empty argument count as file names, as does everything after "--", which
    // allows names that begin with a dash.
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      files.emplace_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
    } else if (a == "--help" || a == "-h") {
      PrintHelp(out);
      return kOk;
    } else if (a == "--version") {
      std::fprintf(out, "orla-convert %s\n", ORLA_VERSION);
      return kOk;
    } else if (a == "--list-formats") {
      // Only noted here, unlike --help, which returns at once: the remaining arguments are still
      // checked, and a bad one gives a usage error instead of the list.
      listFormats = true;
    } else if (a == "--sheet") {
      if (i + 1 >= args.size()) return Usage(err, "--sheet needs a value");
      o.Sheet = args[++i];
      o.HaveSheet = true;
    } else if (a == "--all-sheets") {
      o.AllSheets = true;
    } else if (a == "--recalc") {
      o.Recalc = true;
    } else if (a == "--log") {
      o.Log = true;
    } else if (a == "--quiet" || a == "-q") {
      o.Quiet = true;
    } else if (a == "--max-output") {
      if (i + 1 >= args.size() || !ParseSize(args[i + 1], o.MaxOutput))
        return Usage(err, "--max-output takes a size such as 500000, 20K, 300M or 2G");
      // Skips the value only after it has been parsed, so the loop does not take it for a file
      // name.
      ++i;
    } else {
      std::string error;
      // Options not recognised above are offered to the shared parser, and only those it does not
      // know either are reported as unknown.
      switch (ParseSharedOption(args, i, o.Shared, error)) {
        case TsOptionParse::Taken:
          break;
        case TsOptionParse::Bad:
          return Usage(err, error);
        case TsOptionParse::NotShared:
          return Usage(err, "unknown option " + std::string(a));
      }
    }
  }
  if (listFormats) {
    ListFormats(out);
    return kOk;
  }
  // Checked after the loop because the two options may come in either order.
  if (CSVParams().SafeText && CSVParams().WriteFormulas)
    return Usage(err, "--csv-safe and --csv-formulas exclude each other: formulas are what "
                      "--csv-safe keeps out");
  if (files.size() != 2)
    return Usage(err, files.size() < 2 ? "IN and OUT are needed" : "too many files");
  try {
    return Convert(err, o, files[0], files[1]);
  } catch (const std::exception& e) {
    // Reads and writes catch their own errors; what reaches here came from elsewhere.
    return Fail(err, kCannotWrite, e.what());
  }
}

}  // namespace orla
