// Files saved by LibreOffice and Gnumeric from one source, each beside the dumps of what ORLA
// reads from it (the values those programs show), and the same files damaged.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/exceptions.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "biff_fixture_util.h"

namespace orla {
namespace {

using test::BiffData;
using test::ReadFile;

TEST(Biff8Fixtures, DumpsMatch) {
  for (const char* name : {"libreoffice", "gnumeric"}) test::ExpectDumpsMatch(name);
}

// Saved by LibreOffice and Gnumeric from the sources of make_reference_fixtures.sh: whole
// columns and rows, a bare 3D range, a range LibreOffice found past the sheet (#REF!), numbers
// in text-formatted cells; a chart sheet (no worksheet, noted as dropped) before a very hidden
// sheet that a 3D reference names.
TEST(Biff8Fixtures, ReferencesAndSheetKinds) {
  for (const char* name : {"lo_refs", "gnumeric_sheets"}) test::ExpectDumpsMatch(name);
}

// Saved by LibreOffice: hyperlink cells in the default font and in a font of their own keep the
// fonts the file gives them (no blue underlined font is added), and a cell whose font is blue
// and underlined (the workbook's second font) keeps it.
TEST(Biff8Fixtures, HyperlinkCellsKeepTheirFonts) { test::ExpectDumpsMatch("lo_links"); }

// Saved by LibreOffice from an .xlsx: functions of the double-byte family the engine lacks
// (LENB, ASC, DBCS, FINDB) keep their calls, and EUROCONVERT, which names an add-in book of no
// sheets, is read as the engine's own with the values xlrd reads.
TEST(Biff8Fixtures, FunctionsTheEngineLacksKeepTheirCalls) { test::ExpectDumpsMatch("lo_addin"); }

// Cut at every sixteenth of the length, or with bytes flipped, a file loads or fails with the
// reader's exception: never a crash, a hang or a sanitizer report.
TEST(Biff8Fixtures, DamagedFilesFailCleanly) {
  for (const char* name :
       {"libreoffice.xls", "gnumeric.xls", "lo_refs.xls", "gnumeric_sheets.xls",
        "lo_conditional.xls", "lo_addin.xls"}) {
    const std::string data = ReadFile(BiffData(name));
    ASSERT_FALSE(data.empty());
    for (const std::string& d : test::DamagedCopies(data, 2463534242u, 12, 40, test::AnyFlip)) {
      TsWorkbook wb;
      TMemoryStream m(d);
      try {
        wb.ReadFromStream(m, sfidBIFF8);
      } catch (const EReVuriradedoz&) {
      }
    }
  }
}

}  // namespace
}  // namespace orla
