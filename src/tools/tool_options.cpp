/*
 * Turns command-line words into settings for a conversion. Two constant tables carry the format
 * knowledge: one describes each format, the other leads from a file extension to a format name,
 * which is then looked up in the first. The option parser takes one option per call and moves the
 * caller's index past a value it uses. Its results go to two places: CSV settings straight into
 * the process-wide parameters, the rest into the options struct. The struct's read settings reach
 * a workbook only through ApplyReadOptions, which therefore has to run before the workbook loads.
 */
#include "orla/tools/tool_options.h"

#include <array>
#include <charconv>

#include "orla/base/text.h"
#include "orla/io/codepage.h"
#include "orla/io/csv.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

constexpr std::array<TsToolFormat, 10> kFormats{{
    {"xlsx", sfidOOXML, ".xlsx", false, "Office Open XML workbook"},
    {"xlsm", sfidOOXML, ".xlsm", false, "Office Open XML workbook, macro-enabled"},
    {"ods", sfidOpenDocument, ".ods", false, "OpenDocument spreadsheet"},
    {"xls", sfidBIFF8, ".xls", false, "binary workbook, BIFF8 (97 and later)"},
    {"xls5", sfidBIFF5, ".xls", false, "binary workbook, BIFF5 (95)"},
    {"xls2", sfidBIFF2, ".xls", false, "binary worksheet, BIFF2 (2.1): one sheet"},
    {"xml", sfidExcelXML, ".xml", false, "XML spreadsheet 2003"},
    {"csv", sfidCSV, ".csv", true, "comma-separated values: one sheet"},
    {"html", sfidHTML, ".html", true, "HTML table: one sheet"},
    {"wikitable", sfidWikiTableWikiMedia, ".wiki", true,
     "MediaWiki table: one sheet (written only)"},
}};

// Extensions of files written, to the name of their format.
constexpr std::pair<std::string_view, std::string_view> kExtensions[] = {
    {".xlsx", "xlsx"},
    {".xlsm", "xlsm"},
    {".ods", "ods"},
    {".xls", "xls"},
    {".xml", "xml"},
    {".csv", "csv"},
    {".txt", "csv"},
    {".html", "html"},
    {".htm", "html"},
    {".wiki", "wikitable"},
    {".wikitable_wikimedia", "wikitable"},
};

// Option values: the next argument, which must exist.
const char* Value(const std::vector<std::string>& args, size_t& i, std::string_view option,
                  std::string& error) {
  // With the option as the last argument, i stays where it is. Otherwise the next argument is
  // taken whatever it looks like, even one that starts with "--".
  if (i + 1 >= args.size()) {
    error = std::string(option) + " needs a value";
    return nullptr;
  }
  // Moves the caller's index onto the value, so its loop does not read the value as an option. The
  // pointer stays good only while args is unchanged.
  return args[++i].c_str();
}

}  // namespace

std::span<const TsToolFormat> ToolFormats() {
  return kFormats;
}

// The result points into the constant table, so it stays valid for the whole run and nobody frees
// it.
const TsToolFormat* FindToolFormat(std::string_view name) {
  for (const TsToolFormat& f : kFormats)
    if (SameText(f.Name, name)) return &f;
  return nullptr;
}

// Goes from extension to name to table entry: "A.HTM" gives ".htm", then "html". The names xls5
// and xls2 have no extension leading to them, because ".xls" selects xls, so they are reached only
// by name.
const TsToolFormat* ToolFormatForFile(const std::string& fileName) {
  const std::string ext = AsciiLower(ExtractFileExt(fileName));
  for (const auto& [e, name] : kExtensions)
    if (e == ext) return FindToolFormat(name);
  return nullptr;
}

TsOptionParse ParseSharedOption(const std::vector<std::string>& args, size_t& i,
                                TsToolOptions& options, std::string& error) {
  // Refers to the option's own string, not to the index, so messages still name the option after
  // Value has advanced i.
  const std::string_view option = args[i];
  TsCSVParams& csv = CSVParams();
  if (option == "--to") {
    const char* v = Value(args, i, option, error);
    if (!v) return TsOptionParse::Bad;
    options.To = FindToolFormat(v);
    if (!options.To) {
      error = "unknown format \"" + std::string(v) + "\" (--list-formats names them)";
      return TsOptionParse::Bad;
    }
  } else if (option == "--csv-separator" || option == "--csv-delimiter") {
    const char* v = Value(args, i, option, error);
    if (!v) return TsOptionParse::Bad;
    const std::string_view s = v;
    // The size is in bytes: an empty value or a character of several UTF-8 bytes is refused. The
    // word "tab" is matched in lower case only.
    if (s != "tab" && s.size() != 1) {
      error = std::string(option) + " takes one character or \"tab\"";
      return TsOptionParse::Bad;
    }
    csv.Delimiter = s == "tab" ? '\t' : s[0];
    // A separator given by the user also switches guessing off.
    csv.GuessDelimiter = false;
  } else if (option == "--csv-encoding") {
    const char* v = Value(args, i, option, error);
    if (!v) return TsOptionParse::Bad;
    // Checked before storing, so an unknown name leaves the current encoding as it was.
    if (!IsKnownEncoding(v)) {
      error = "unknown encoding \"" + std::string(v) + "\"";
      return TsOptionParse::Bad;
    }
    csv.Encoding = v;
  } else if (option == "--csv-text") {
    csv.DetectContentType = false;
  } else if (option == "--csv-safe") {
    csv.SafeText = true;
  } else if (option == "--csv-formulas") {
    csv.WriteFormulas = true;
  } else if (option == "--csv-quote-all") {
    csv.QuoteAll = true;
  } else if (option == "--csv-values") {
    csv.WriteValues = true;
  } else if (option == "--repeat-budget") {
    const char* v = Value(args, i, option, error);
    if (!v) return TsOptionParse::Bad;
    const std::string_view n = v;
    const auto r = std::from_chars(n.data(), n.data() + n.size(), options.RepeatBudget);
    // The whole value has to be digits that fit 64 bits: "12x" stops at the x, "-1" fails because
    // the type is unsigned, and a number too large sets r.ec. "0" is accepted.
    if (n.empty() || r.ec != std::errc() || r.ptr != n.data() + n.size()) {
      error = "--repeat-budget takes a whole number of cells";
      return TsOptionParse::Bad;
    }
    options.HaveBudget = true;
  } else if (option == "--partial") {
    options.Partial = true;
  } else {
    // Neither i nor any setting has changed here, so the caller can try the same argument as one
    // of its own options.
    return TsOptionParse::NotShared;
  }
  return TsOptionParse::Taken;
}

// The format names are written out by hand here, so a format added to the table needs adding to
// this text too.
std::string_view SharedOptionsHelp() {
  return "  --to FORMAT          write in FORMAT whatever the output's extension\n"
         "                       (xlsx xlsm ods xls xls5 xls2 xml csv html wikitable)\n"
         "  --csv-separator C    the field separator of CSV files written: one character\n"
         "                       or \"tab\" (orla-dump reads with it too, where\n"
         "                       orla-convert guesses the separator of a file read)\n"
         "  --csv-encoding NAME  the encoding of CSV files read and written (default:\n"
         "                       guessed when read, UTF-8 when written)\n"
         "  --csv-text           read every CSV field as text\n"
         "  --csv-quote-all      quote every non-empty CSV field written\n"
         "  --csv-values         write stored values to CSV (numbers in full, dates as\n"
         "                       ISO 8601), not the text the cells show\n"
         "  --csv-formulas       write formula cells to CSV as their formulas\n"
         "  --csv-safe           write CSV fields that start with = + - @ TAB or CR (texts,\n"
         "                       shown numbers, formula results) with a leading ', so that\n"
         "                       a program opening the file does not run them as formulas;\n"
         "                       not with --csv-formulas\n"
         "  --repeat-budget N    cells a read may make from repeat counts, over the whole\n"
         "                       workbook (default 4000000); beyond it the read fails\n"
         "  --partial            beyond the budget, load what fits and say what was left out\n";
}

void ApplyReadOptions(const TsToolOptions& options, TsWorkbook& book) {
  book.Options.Include(boReadFormulas);
  // Without the option the workbook keeps its own budget; copying the struct's 0 would replace it.
  if (options.HaveBudget) book.RepeatCellBudget = options.RepeatBudget;
  book.PartialLoads = options.Partial;
}

}  // namespace orla
