// References into other workbooks in every format: files made by LibreOffice read as their
// expected dumps, and workbooks written and read back (also from one format into another) keep
// the formula text, the cached value and the list of external documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/formats/biff/biff8_extern.h"
#include "orla/formula/formula.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "../io/orla_dump_run.h"

namespace orla {
namespace {

std::string Data(const std::string& name) { return std::string(ORLA_TEST_DIR) + "/formats/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// extname_lo.ods uses a defined name of b.ods (LibreOffice's form of it; the values are the
// errors LibreOffice cached without b.ods at hand).
// a.ods refers to b.ods (cell, range, absolute cell, in expressions); LibreOffice saved it as
// .xlsx, and an .xls ORLA wrote from that .xlsx was saved again by LibreOffice. LibreOffice's
// own .xls of a.ods names no sheet of b.ods: those formulas cannot be kept (their values are).
TEST(ExternalLinkFixtures, DumpsMatch) {
  for (const char* name : {"ods/data/extlink.ods", "ooxml/data/extlink.xlsx", "biff/data/extlink.xls",
                           "biff/data/extlink_nosheet.xls", "data/extname_lo.ods"}) {
    const std::string file = Data(name);
    const std::string dump = file.substr(0, file.rfind('.')) + ".dump";
    int status;
    EXPECT_EQ(test::RunOrlaDump(file, status), ReadFile(dump)) << name;
    EXPECT_EQ(status, 0) << name;
  }
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(Data("biff/data/extlink_nosheet.xls"));
  EXPECT_NE(std::find(wb.DroppedKinds.begin(), wb.DroppedKinds.end(), "external links"),
            wb.DroppedKinds.end());
}

struct Expected {
  const char* Cell;
  const char* Formula;
  const char* Value;
};

const Expected kCells[] = {
    {"A1", "[1]Sheet1!A1*2", "42"},
    {"A2", "SUM('[1]My Data'!A1:B3)", "7.5"},
    {"A3", "[2]Data!$B$1&\"x\"", "tx"},
    {"A4", "A1+1", "43"},
    {"A5", "SUM([1]!Total)*2", "20"},
    {"A6", "[2]!Rate+A5", "20.5"},
};

// Two documents; the second with the values a file cached for it.
void BuildWorkbook(TsWorkbook& wb) {
  TsWorksheet* ws = wb.AddWorksheet("S");
  TsExternalLinks& links = wb.ExternalLinks();
  int32_t d = links.Add("file:///d/b.ods");
  links.FindOrAddSheet(d, "Sheet1");
  links.FindOrAddSheet(d, "My Data");
  d = links.Add("file:///d/c.xlsx");
  links.FindOrAddSheet(d, "Data");
  TsExternalCell n;
  n.Kind = evNumber;
  n.Number = 5;
  TsExternalCell t;
  t.Col = 1;
  t.Kind = evString;
  t.Text = "t";
  links.Document(d)->Sheets[0].Cells = {n, t};
  links.Document(d)->Names.push_back({"Rate", "=Data!$C$1"});
  for (const Expected& e : kCells) {
    uint32_t row, col;
    ASSERT_TRUE(ParseCellString(e.Cell, row, col));
    TCell* c = ws->WriteFormulaAt(row, col, e.Formula);
    if (std::string(e.Value) == "tx") {
      c->ContentType = ctText;
      c->SetTextValue(e.Value);
    } else {
      c->ContentType = ctNumber;
      c->NumberValue = std::stod(e.Value);
    }
  }
}

void Check(TsWorkbook& wb, const std::string& what) {
  TsWorksheet* ws = wb.GetWorksheetByIndex(0);
  ASSERT_NE(ws, nullptr) << what;
  for (const Expected& e : kCells) {
    uint32_t row, col;
    ASSERT_TRUE(ParseCellString(e.Cell, row, col));
    const TCell* c = ws->FindCell(row, col);
    ASSERT_NE(c, nullptr) << what << " " << e.Cell;
    EXPECT_EQ(ws->ReadFormulaAsString(c, fdExcelA1), e.Formula) << what << " " << e.Cell;
    EXPECT_EQ(ws->ReadAsText(c), e.Value) << what << " " << e.Cell;
  }
  const TsExternalLinks& links = wb.ExternalLinks();
  ASSERT_EQ(links.Count(), 2) << what;
  EXPECT_EQ(links.Document(0)->Target, "file:///d/b.ods") << what;
  EXPECT_EQ(links.Document(1)->Target, "file:///d/c.xlsx") << what;
  ASSERT_EQ(links.Document(0)->Sheets.size(), 2u) << what;
  EXPECT_EQ(links.Document(0)->Sheets[1].Name, "My Data") << what;
  EXPECT_GE(links.FindName(0, "Total"), 0) << what;
  EXPECT_GE(links.FindName(1, "Rate"), 0) << what;
}

TEST(ExternalLinkRoundTrip, FormulaTextAndCachedValueKept) {
  const struct {
    TsSpreadFormatID First, Second;
    const char* Name;
  } chains[] = {
      {sfidOOXML, sfidOOXML, "xlsx-xlsx"},
      {sfidOpenDocument, sfidOpenDocument, "ods-ods"},
      {sfidBIFF8, sfidBIFF8, "xls-xls"},
      {sfidOOXML, sfidOpenDocument, "xlsx-ods"},
      {sfidOpenDocument, sfidBIFF8, "ods-xls"},
  };
  for (const auto& ch : chains) {
    TsWorkbook wb;
    BuildWorkbook(wb);
    TMemoryStream first;
    wb.WriteToStream(first, ch.First);
    first.SetPosition(0);
    TsWorkbook mid;
    mid.Options.Include(boReadFormulas);
    mid.ReadFromStream(first, ch.First);
    TMemoryStream second;
    mid.WriteToStream(second, ch.Second);
    second.SetPosition(0);
    TsWorkbook last;
    last.Options.Include(boReadFormulas);
    last.ReadFromStream(second, ch.Second);
    Check(last, ch.Name);
    last.CalcFormulas();  // nothing into other workbooks is recalculated
    Check(last, std::string(ch.Name) + " recalculated");
    EXPECT_TRUE(last.DroppedKinds.empty()) << ch.Name;
  }
}

// BIFF5 keeps references into other workbooks through EXTERNSHEET entries of encoded names;
// it has no names of other workbooks, whose formulas leave their values.
TEST(ExternalLinkRoundTrip, Biff5KeepsReferences) {
  TsWorkbook wb;
  BuildWorkbook(wb);
  TMemoryStream m;
  wb.WriteToStream(m, sfidBIFF5);
  m.SetPosition(0);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(m, sfidBIFF5);
  TsWorksheet* ws = back.GetWorksheetByIndex(0);
  ASSERT_NE(ws, nullptr);
  for (const Expected& e : kCells) {
    uint32_t row, col;
    ASSERT_TRUE(ParseCellString(e.Cell, row, col));
    const TCell* c = ws->FindCell(row, col);
    ASSERT_NE(c, nullptr) << e.Cell;
    EXPECT_EQ(ws->ReadAsText(c), e.Value) << e.Cell;
    if (std::string(e.Formula).find("]!") == std::string::npos) {
      EXPECT_EQ(ws->ReadFormulaAsString(c, fdExcelA1), e.Formula) << e.Cell;
    }
  }
  const TsExternalLinks& links = back.ExternalLinks();
  ASSERT_EQ(links.Count(), 2);
  EXPECT_EQ(links.Document(0)->Target, "file:///d/b.ods");
  EXPECT_EQ(links.Document(1)->Target, "file:///d/c.xlsx");
}

// The encoded names of BIFF5 entries: folders, drives and URLs, read back as written; the
// sheet may also follow the last separator.
TEST(ExternalLinkRoundTrip, Biff5EntryNames) {
  for (const char* target : {"file:///d/b.ods", "file:///C:/My Files/b.xls", "b.xls", "dir/b.xls",
                             "https://example.org/b.xls"}) {
    std::string t, s;
    ASSERT_TRUE(SplitBiff5ExternalSheet(EncodeBiff5ExternalSheet(target, "My Data"), t, s)) << target;
    EXPECT_EQ(t, target);
    EXPECT_EQ(s, "My Data");
  }
  std::string t, s;
  ASSERT_TRUE(SplitBiff5ExternalSheet("\x02" "d\x03" "b.xls\x03" "Sheet1", t, s));
  EXPECT_EQ(t, "file:///d/b.xls");
  EXPECT_EQ(s, "Sheet1");
  for (const char* bad : {"", "b.xls", "[b.xls]", "]Sheet1"})
    EXPECT_FALSE(SplitBiff5ExternalSheet(bad, t, s)) << bad;
}

// The values a file caches for another workbook's cells go back into the file.
TEST(ExternalLinkRoundTrip, CachedCellsKept) {
  for (TsSpreadFormatID format : {sfidOOXML, sfidBIFF8}) {
    TsWorkbook wb;
    BuildWorkbook(wb);
    TMemoryStream m;
    wb.WriteToStream(m, format);
    m.SetPosition(0);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    back.ReadFromStream(m, format);
    const TsExternalDocument* doc = back.ExternalLinks().Document(1);
    ASSERT_NE(doc, nullptr) << format;
    ASSERT_EQ(doc->Sheets.size(), 1u) << format;
    const std::vector<TsExternalCell>& cells = doc->Sheets[0].Cells;
    ASSERT_EQ(cells.size(), 2u) << format;
    EXPECT_EQ(cells[0].Kind, evNumber) << format;
    EXPECT_EQ(cells[0].Number, 5) << format;
    EXPECT_EQ(cells[1].Kind, evString) << format;
    EXPECT_EQ(cells[1].Col, 1u) << format;
    EXPECT_EQ(cells[1].Text, "t") << format;
    ASSERT_EQ(doc->Names.size(), 1u) << format;
    EXPECT_EQ(doc->Names[0].Name, "Rate") << format;
  }
  // The definition of another workbook's name goes back into an .xlsx as it came.
  TsWorkbook wb;
  BuildWorkbook(wb);
  TMemoryStream m;
  wb.WriteToStream(m, sfidOOXML);
  m.SetPosition(0);
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  back.ReadFromStream(m, sfidOOXML);
  ASSERT_EQ(back.ExternalLinks().Count(), 2);
  EXPECT_EQ(back.ExternalLinks().Document(1)->Names[0].RefersTo, "=Data!$C$1");
}

// Broken or foreign external link parts load: the formulas keep their place in the list, the
// unusable content is skipped and logged as a lost kind.
TEST(ExternalLinkRoundTrip, DamagedLinkPartsLoad) {
  TsWorkbook wb;
  BuildWorkbook(wb);
  TMemoryStream good;
  wb.WriteToStream(good, sfidOOXML);
  const char* kPart = "xl/externalLinks/externalLink2.xml";
  const struct {
    const char* Name;
    const char* Part;  // nullptr: the part is missing
    bool Dropped;
    size_t CachedCells;
  } cases[] = {
      {"missing part", nullptr, true, 0},
      {"DDE link", "<externalLink><ddeLink ddeService=\"x\" ddeTopic=\"y\"/></externalLink>", true, 0},
      {"bad cached cells",
       "<externalLink><externalBook><sheetNames><sheetName val=\"Data\"/></sheetNames>"
       "<sheetDataSet><sheetData sheetId=\"9\"><row><cell r=\"A1\"><v>1</v></cell></row></sheetData>"
       "<sheetData sheetId=\"-1\"/><sheetData sheetId=\"0\"><row><cell r=\"A\"><v>1</v></cell>"
       "<cell r=\"B1\"><v>abc</v></cell><cell r=\"C1\"/><cell r=\"D1\" t=\"e\"><v>#BAD</v></cell>"
       "<cell r=\"E1\"><v> 2 </v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>",
       false, 2},
  };
  for (const auto& c : cases) {
    good.SetPosition(0);
    TStreamUnzipper unzip(good);
    TStreamZipper zip;
    for (const std::string& name : unzip.EntryNames()) {
      TMemoryStream part;
      unzip.UnzipFile(name, part);
      if (name != kPart) zip.AddEntry(name, part.TakeData());
      else if (c.Part) zip.AddEntry(name, c.Part);
    }
    TMemoryStream damaged;
    zip.SaveToStream(damaged);
    damaged.SetPosition(0);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    back.ReadFromStream(damaged, sfidOOXML);
    const bool dropped = std::find(back.DroppedKinds.begin(), back.DroppedKinds.end(),
                                   "external links") != back.DroppedKinds.end();
    EXPECT_EQ(dropped, c.Dropped) << c.Name;
    ASSERT_EQ(back.ExternalLinks().Count(), 2) << c.Name;
    const TsExternalDocument* doc = back.ExternalLinks().Document(1);
    size_t cached = 0;
    for (const TsExternalSheet& sh : doc->Sheets) cached += sh.Cells.size();
    EXPECT_EQ(cached, c.CachedCells) << c.Name;
    // The first document's formulas are untouched; the second's keep their text.
    TsWorksheet* ws = back.GetWorksheetByIndex(0);
    EXPECT_EQ(ws->ReadFormulaAsString(ws->FindCell(0, 0), fdExcelA1), "[1]Sheet1!A1*2") << c.Name;
    EXPECT_EQ(ws->ReadFormulaAsString(ws->FindCell(2, 0), fdExcelA1), "[2]Data!$B$1&\"x\"")
        << c.Name;
  }
}

// An .xlsx whose formulas name other workbooks by their targets as quoted text (as some
// programs write them, without an external link part): each is a reference into the workbook's
// external links with the value the file cached, and goes back into every format as one.
TEST(ExternalLinkRoundTrip, QuotedTargetsInXlsxFormulas) {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  TStreamZipper z;
  z.AddEntry("xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"http://schemas."
             "openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
             "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  z.AddEntry("xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"" + ns + "\"><sheetData><row r=\"1\">"
             "<c r=\"A1\"><f>['file:///d/b.xlsx']Sheet1!A1*2</f><v>42</v></c>"
             "<c r=\"B1\" t=\"str\"><f>'file:///d/[b.xlsx]Sheet1'!B1</f><v>hello</v></c>"
             "<c r=\"C1\"><f>SUM(['file:///d/my c.xlsx']'My Data'!A1:B2)+A1</f><v>49</v></c>"
             "</row></sheetData></worksheet>");
  TMemoryStream file;
  z.SaveToStream(file);
  const Expected cells[] = {{"A1", "[1]Sheet1!A1*2", "42"},
                            {"B1", "[1]Sheet1!B1", "hello"},
                            {"C1", "SUM('[2]My Data'!A1:B2)+A1", "49"}};
  auto check = [&](TsWorkbook& wb, const std::string& what) {
    TsWorksheet* ws = wb.GetWorksheetByIndex(0);
    for (const Expected& e : cells) {
      uint32_t row, col;
      ASSERT_TRUE(ParseCellString(e.Cell, row, col));
      EXPECT_EQ(ws->ReadFormulaAsString(ws->FindCell(row, col), fdExcelA1), e.Formula) << what;
      EXPECT_EQ(ws->ReadAsText(ws->FindCell(row, col)), e.Value) << what << " " << e.Cell;
    }
    const TsExternalLinks& links = wb.ExternalLinks();
    ASSERT_EQ(links.Count(), 2) << what;
    EXPECT_EQ(links.Document(0)->Target, "file:///d/b.xlsx") << what;
    EXPECT_EQ(links.Document(1)->Target, "file:///d/my c.xlsx") << what;
    EXPECT_EQ(*links.SheetName(1, 0), "My Data") << what;
  };
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  file.SetPosition(0);
  wb.ReadFromStream(file, sfidOOXML);
  check(wb, "read");
  wb.CalcFormulas();
  check(wb, "calculated");
  for (TsSpreadFormatID id : {sfidOOXML, sfidOpenDocument, sfidBIFF8}) {
    TMemoryStream out;
    wb.WriteToStream(out, id);
    out.SetPosition(0);
    TsWorkbook back;
    back.Options.Include(boReadFormulas);
    back.ReadFromStream(out, id);
    check(back, "format " + std::to_string(id));
  }
}

}  // namespace
}  // namespace orla
