// The table of built-in formats, in registration order. The binary and zipped formats live in
// the formats layer above this one, which installs its part of the table at start-up
// (InstallBuiltinFormatModules); the text formats follow it.
#include "orla/io/csv.h"
#include "orla/io/html.h"
#include "orla/io/registry.h"
#include "orla/io/wikitable.h"

namespace orla {

namespace {

constexpr const char* kNames[] = {"Excel 2.1", "Excel 5",  "Excel 97-2003", "Excel XP/2003 XML",
                                  "Excel 2007+ XML", "OpenDocument", "CSV", "HTML",
                                  "WikiTable (Pipes)", "WikiTable (WikiMedia)"};

// kNames index of each format id.
enum : int { nBIFF2, nBIFF5, nBIFF8, nExcelXML, nOOXML, nODS, nCSV, nHTML, nPipes, nWikiMedia };

}  // namespace

void RegisterBuiltinSpreadFormats(TsSpreadFormatRegistry& r) {
  if (const TsSpreadFormatTable modules = BuiltinFormatModules()) modules(r);
  r.Register(sfidCSV, SpreadReaderClass<TsCSVReader>(), SpreadWriterClass<TsCSVWriter>(),
             kNames[nCSV], "CSV", {".csv", ".txt"});
  r.Register(sfidHTML, SpreadReaderClass<TsHTMLReader>(), SpreadWriterClass<TsHTMLWriter>(),
             kNames[nHTML], "HTML",
             {".html", ".htm"});
  r.Register(sfidWikiTablePipes, SpreadReaderClass<TsWikiTable_PipesReader>(), {},
             kNames[nPipes], "WIKITABLE_PIPES", {".wikitable_pipes"});
  r.Register(sfidWikiTableWikiMedia, {}, SpreadWriterClass<TsWikiTable_WikiMediaWriter>(),
             kNames[nWikiMedia], "WIKITABLE_WIKIMEDIA", {".wikitable_wikimedia"});
}

}  // namespace orla
