// The binary and zipped built-in formats, in registration order, ahead of the text formats of
// io/builtin_formats.cpp.
#include "orla/formats/biff/biff2_reader.h"
#include "orla/formats/biff/biff2_writer.h"
#include "orla/formats/biff/biff5_reader.h"
#include "orla/formats/biff/biff5_writer.h"
#include "orla/formats/biff/biff8_reader.h"
#include "orla/formats/biff/biff8_writer.h"
#include "orla/formats/ods/ods.h"
#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/xml2003.h"
#include "orla/formats/tcd/tcd_reader.h"
#include "orla/io/registry.h"

namespace orla {

namespace {

constexpr const char* kNames[] = {"Excel 2.1", "Excel 5",  "Excel 97-2003", "Excel XP/2003 XML",
                                  "Excel 2007+ XML", "OpenDocument", "CSV", "HTML",
                                  "WikiTable (Pipes)", "WikiTable (WikiMedia)", "TCD spreadsheet"};

// kNames index of each format id.
enum : int { nBIFF2, nBIFF5, nBIFF8, nExcelXML, nOOXML, nODS, nCSV, nHTML, nPipes, nWikiMedia, nTCD };

void RegisterFormatModules(TsSpreadFormatRegistry& r) {
  r.Register(sfidBIFF2, SpreadReaderClass<TsSpreadBIFF2Reader>(),
             SpreadWriterClass<TsSpreadBIFF2Writer>(), kNames[nBIFF2], "BIFF2", {".xls"});
  r.Register(sfidBIFF5, SpreadReaderClass<TsSpreadBIFF5Reader>(),
             SpreadWriterClass<TsSpreadBIFF5Writer>(), kNames[nBIFF5], "BIFF5", {".xls"});
  r.Register(sfidBIFF8, SpreadReaderClass<TsSpreadBIFF8Reader>(),
             SpreadWriterClass<TsSpreadBIFF8Writer>(), kNames[nBIFF8], "BIFF8", {".xls"});
  r.Register(sfidOOXML, SpreadReaderClass<TsSpreadOOXMLReader>(),
             SpreadWriterClass<TsSpreadOOXMLWriter>(), kNames[nOOXML], "OOXML",
             {".xlsx", ".xlsm"});
  r.Register(sfidExcelXML, SpreadReaderClass<TsSpreadExcelXMLReader>(),
             SpreadWriterClass<TsSpreadExcelXMLWriter>(), kNames[nExcelXML],
             "ExcelXML", {".xml"});
  r.Register(sfidOpenDocument, SpreadReaderClass<TsSpreadOpenDocReader>(),
             SpreadWriterClass<TsSpreadOpenDocWriter>(), kNames[nODS], "ODS", {".ods"});
  r.Register(sfidTCD, SpreadReaderClass<TsSpreadTCDReader>(), {}, kNames[nTCD], "TCD", {".tcd"});
}

}  // namespace

// Linking the formats layer installs its table: the build names this symbol as undefined so the
// linker always takes this file from the static library.
extern "C" int orla_formats_startup;
int orla_formats_startup = (InstallBuiltinFormatModules(&RegisterFormatModules), 1);

}  // namespace orla
