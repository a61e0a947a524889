// Macros kept, never run: the project of an .xlsm, the VBA storage of an .xls and the Basic
// libraries of an .ods come back byte for byte from a save into their own format, and every
// other save names what it drops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "orla/base/streams.h"
#include "orla/formats/cfb/ole_layer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "ooxml/ooxml_test_util.h"
#include "save_load.h"
#include "soffice_oracle.h"

namespace orla {
namespace {

namespace fs = std::filesystem;

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kMsRel = "http://schemas.microsoft.com/office/2006/relationships";

// A storage entry of a compound file made by the library's own writer: a stream, or a
// storage with a class id.
struct TEntry {
  TEntry(std::string path, std::string bytes, bool folder = false, std::string classId = {})
      : Path(std::move(path)), Bytes(std::move(bytes)), Folder(folder), ClassId(std::move(classId)) {}
  std::string Path;
  std::string Bytes;
  bool Folder = false;
  std::string ClassId;
};

// The VBA storage's usual shape; the bytes mean nothing, which is the point: they are kept,
// not read. One stream is large enough to leave the mini stream.
std::vector<TEntry> ProjectTree(const std::string& root) {
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  std::string clsid(16, '\0');
  for (int i = 0; i < 16; ++i) clsid[static_cast<size_t>(i)] = static_cast<char>(0xA0 + i);
  const std::string p = root.empty() ? "" : root + "/";
  return {
      {p + "PROJECT", "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\nDocument=ThisWorkbook/&H00000000\r\n"},
      {p + "PROJECTwm", std::string("ThisWorkbook\0T\0h\0\0\0", 20)},
      {p + "VBA", "", true},
      {p + "VBA/_VBA_PROJECT", std::string("\xCC\x61\xFF\xFF\x00", 5)},
      {p + "VBA/dir", big},
      {p + "VBA/Module1", "Attribute VB_Name = \"Module1\"\r\nSub Hello()\r\nEnd Sub\r\n"},
      {p + "UserForm1", "", true, clsid},
      {p + "UserForm1/\x01" "CompObj", std::string("\x01\x00\xFE\xFF", 4)},
  };
}

// A compound file of the entries (root storage entries made before what they hold).
std::string CompoundFile(const std::vector<TEntry>& entries, const std::string& workbookStream = "") {
  TMemoryStream file;
  TVirtualLayer_OLE layer(&file);
  layer.Format();
  if (!workbookStream.empty()) {
    TVirtualLayer_Stream out(&layer, "/Workbook", fmCreate);
    out.WriteBuffer(workbookStream.data(), static_cast<int64_t>(workbookStream.size()));
    EXPECT_TRUE(out.Close());
  }
  for (const TEntry& e : entries) {
    if (e.Folder) {
      EXPECT_TRUE(layer.MakeFolder("/" + e.Path)) << e.Path;
      if (e.ClassId.size() == 16) {
        uint8_t id[16];
        std::copy(e.ClassId.begin(), e.ClassId.end(), id);
        layer.SetClassId("/" + e.Path, id);
      }
      continue;
    }
    TVirtualLayer_Stream out(&layer, "/" + e.Path, fmCreate);
    out.WriteBuffer(e.Bytes.data(), static_cast<int64_t>(e.Bytes.size()));
    EXPECT_TRUE(out.Close());
  }
  layer.Close();
  return file.TakeData();
}

// The Workbook stream of a compound file.
std::string WorkbookStreamOf(const std::string& file) {
  TMemoryStream in(file);
  TOLEDocument doc;
  TOLEStorage().ReadOLEStream(in, doc, "Workbook");
  if (!doc.Stream) return {};
  std::string stream(static_cast<size_t>(doc.Stream->GetSize()), '\0');
  doc.Stream->SetPosition(0);
  doc.Stream->ReadBuffer(stream.data(), static_cast<int64_t>(stream.size()));
  return stream;
}

// The Excel 97 save of src with a VBA project storage beside its workbook stream.
std::string XlsWithProject(TsWorkbook& src) {
  const std::string stream = WorkbookStreamOf(test::Save(src, sfidBIFF8));
  EXPECT_FALSE(stream.empty());
  std::vector<TEntry> tree = ProjectTree("_VBA_PROJECT_CUR");
  tree.insert(tree.begin(), TEntry{"_VBA_PROJECT_CUR", "", true});
  return CompoundFile(tree, stream);
}

// Every entry of the storage root of a compound file as "path[/]=bytes" lines, class ids of
// storages included, for comparing.
std::string TreeOf(const std::string& file, const std::string& root) {
  TMemoryStream in(file);
  std::vector<TOLETreeEntry> tree;
  std::string error;
  if (!ReadOLETree(in, root, tree, uint64_t{1} << 30, 100000, error)) return "error: " + error;
  std::string out;
  for (const TOLETreeEntry& e : tree)
    out += e.Path + (e.Folder ? "/ class " + e.ClassId : "=" + e.Bytes) + "\n";
  return out;
}

std::string TempDir() {
  const fs::path dir = fs::temp_directory_path() / ("orla-macros-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool LogHas(const TsWorkbook& wb, const std::string& part) {
  for (const std::string& m : wb.ErrorMsgList)
    if (Has(m, part)) return true;
  return false;
}

std::string LogOf(const TsWorkbook& wb) {
  std::string s;
  for (const std::string& m : wb.ErrorMsgList) s += m + "\n";
  return s;
}

// A macro-enabled package: one sheet with code names, the project and a signature of it.
std::string Xlsm(const std::string& project, const std::string& signature) {
  return test::MakePackage({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
       "<Override PartName=\"/xl/vbaProjectSignature.bin\" "
       "ContentType=\"application/vnd.ms-office.vbaProjectSignature\"/></Types>"},
      {"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                              "\"><workbookPr codeName=\"DieseArbeitsmappe\"/><sheets><sheet "
                              "name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId9\" Type=\"" +
           kMsRel + "/vbaProject\" Target=\"vbaProject.bin\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain +
                                       "\"><sheetPr codeName=\"Tabelle1\"/><sheetData><row r=\"1\">"
                                       "<c r=\"A1\"><v>5</v></c></row></sheetData></worksheet>"},
      {"xl/vbaProject.bin", project},
      {"xl/_rels/vbaProject.bin.rels",
       "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kMsRel +
           "/vbaProjectSignature\" Target=\"vbaProjectSignature.bin\"/></Relationships>"},
      {"xl/vbaProjectSignature.bin", signature},
  });
}

// ---------------------------------------------------------------------------------------------

TEST(Macros, XlsmProjectAndSignatureComeBackByteIdentical) {
  const std::string project = CompoundFile(ProjectTree(""));
  const std::string signature = std::string("\x30\x82\x01\x00signed", 10);
  TsWorkbook wb;
  test::LoadXlsx(wb, Xlsm(project, signature));
  EXPECT_TRUE(wb.ErrorMsgList.empty()) << LogOf(wb);
  EXPECT_EQ(wb.Macros.Kind, mkOOXML);
  EXPECT_EQ(wb.Macros.CodeName, "DieseArbeitsmappe");
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->CodeName, "Tabelle1");

  const std::string dir = TempDir();
  wb.WriteToFile(dir + "/book.xlsm", sfidOOXML, true);
  EXPECT_TRUE(wb.ErrorMsgList.empty()) << LogOf(wb);
  const std::string saved = ReadFile(dir + "/book.xlsm");
  EXPECT_EQ(test::PartOf(saved, "xl/vbaProject.bin"), project);
  EXPECT_EQ(test::PartOf(saved, "xl/vbaProjectSignature.bin"), signature);
  const std::string types = test::PartOf(saved, "[Content_Types].xml");
  EXPECT_TRUE(Has(types, "PartName=\"/xl/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\"")) << types;
  EXPECT_TRUE(Has(types, "PartName=\"/xl/vbaProjectSignature.bin\" ContentType=\"application/vnd.ms-office.vbaProjectSignature\"")) << types;
  EXPECT_TRUE(Has(test::PartOf(saved, "xl/_rels/workbook.xml.rels"), kMsRel + "/vbaProject\""));
  EXPECT_TRUE(Has(test::PartOf(saved, "xl/_rels/vbaProject.bin.rels"), kMsRel + "/vbaProjectSignature\""));
  EXPECT_TRUE(Has(test::PartOf(saved, "xl/workbook.xml"), "codeName=\"DieseArbeitsmappe\""));
  EXPECT_TRUE(Has(test::PartOf(saved, "xl/worksheets/sheet1.xml"), "<sheetPr codeName=\"Tabelle1\">"));
  // And again from the saved file: what was written is what is read.
  TsWorkbook again;
  test::LoadXlsx(again, saved);
  EXPECT_TRUE(again.ErrorMsgList.empty()) << LogOf(again);
  ASSERT_EQ(again.Macros.Parts.size(), 2u);
  EXPECT_EQ(again.Macros.Parts[0].Bytes, project);
  EXPECT_EQ(again.Macros.Parts[1].Bytes, signature);
  EXPECT_EQ(TreeOf(again.Macros.Parts[0].Bytes, ""), TreeOf(project, ""));
  fs::remove_all(dir);
}

// A save that cannot hold the project names it: an .xlsx, any other format, and a project of
// another format's kind.
TEST(Macros, SavesWithoutTheProjectSaySo) {
  TsWorkbook wb;
  test::LoadXlsx(wb, Xlsm(CompoundFile(ProjectTree("")), "sig"));
  ASSERT_EQ(wb.Macros.Kind, mkOOXML);
  const std::string dir = TempDir();
  struct Case {
    const char* file;
    TsSpreadFormatID format;
    const char* line;
  } cases[] = {
      {"plain.xlsx", sfidOOXML, "Not saved: macros (the VBA project of an .xlsm file): only an .xlsm file holds them."},
      {"book.ods", sfidOpenDocument, "Not saved: macros (the VBA project of an .xlsm file): they are kept only for a file of the kind they came from."},
      {"book.xls", sfidBIFF8, "Not saved: macros (the VBA project of an .xlsm file)"},
      {"book.csv", sfidCSV, "Not saved: macros (the VBA project of an .xlsm file)"},
  };
  for (const Case& c : cases) {
    wb.ErrorMsgList.clear();
    wb.WriteToFile(dir + "/" + c.file, c.format, true);
    EXPECT_TRUE(LogHas(wb, c.line)) << c.file << "\n" << LogOf(wb);
  }
  EXPECT_EQ(test::PartOf(ReadFile(dir + "/plain.xlsx"), "xl/vbaProject.bin"), "<missing>");
  // The .xls written holds no project of its own kind either.
  EXPECT_EQ(TreeOf(ReadFile(dir + "/book.xls"), "_VBA_PROJECT_CUR").rfind("error:", 0), 0u);
  // A project read from an .xls does not go into an .xlsm.
  wb.Macros.Kind = mkBIFF;
  wb.ErrorMsgList.clear();
  wb.WriteToFile(dir + "/other.xlsm", sfidOOXML, true);
  EXPECT_TRUE(LogHas(wb, "Not saved: macros (the VBA project of an .xls file)")) << LogOf(wb);
  EXPECT_EQ(test::PartOf(ReadFile(dir + "/other.xlsm"), "xl/vbaProject.bin"), "<missing>");
  fs::remove_all(dir);
}

// An .xls with a VBA storage keeps it, entry by entry with the storages' class ids, with the
// OBPROJ record and the code names it needs.
TEST(Macros, XlsVbaStorageComesBackWhole) {
  TsWorkbook src;
  TsWorksheet* sheet = src.AddWorksheet("Data");
  sheet->WriteNumberAt(0, 0, 42);
  sheet->CodeName = "Tabelle1";
  src.Macros.CodeName = "DieseArbeitsmappe";
  const std::string file = XlsWithProject(src);

  TsWorkbook wb;
  test::Load(wb, file, sfidBIFF8);
  EXPECT_TRUE(wb.ErrorMsgList.empty()) << LogOf(wb);
  EXPECT_EQ(wb.Macros.Kind, mkBIFF);
  EXPECT_EQ(wb.Macros.CodeName, "DieseArbeitsmappe");
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->CodeName, "Tabelle1");
  const std::string saved = test::Save(wb, sfidBIFF8);
  EXPECT_TRUE(wb.ErrorMsgList.empty()) << LogOf(wb);
  EXPECT_EQ(TreeOf(saved, "_VBA_PROJECT_CUR"), TreeOf(file, "_VBA_PROJECT_CUR"));
  EXPECT_EQ(TreeOf(saved, "_VBA_PROJECT_CUR").rfind("error:", 0), std::string::npos);
  // OBPROJ in the globals, before the first sheet's BOF.
  const std::string records = WorkbookStreamOf(saved);
  ASSERT_FALSE(records.empty());
  bool obproj = false;
  for (size_t pos = 0; pos + 4 <= records.size();) {
    const unsigned id = static_cast<uint8_t>(records[pos]) | static_cast<uint8_t>(records[pos + 1]) << 8;
    const unsigned size = static_cast<uint8_t>(records[pos + 2]) | static_cast<uint8_t>(records[pos + 3]) << 8;
    if (id == 0x00D3) obproj = true;
    if (id == 0x000A) break;  // the globals' EOF
    pos += 4 + size;
  }
  EXPECT_TRUE(obproj);
  TsWorkbook again;
  test::Load(again, saved, sfidBIFF8);
  EXPECT_EQ(again.Macros.Kind, mkBIFF);
  EXPECT_EQ(again.Macros.CodeName, "DieseArbeitsmappe");
  EXPECT_EQ(again.GetWorksheetByIndex(0)->CodeName, "Tabelle1");
  EXPECT_EQ(again.GetWorksheetByIndex(0)->ReadAsNumberAt(0, 0), 42);
  // Into a package: named as dropped.
  const std::string xlsx = test::SaveXlsx(again);
  EXPECT_TRUE(LogHas(again, "Not saved: macros (the VBA project of an .xls file)")) << LogOf(again);
  EXPECT_EQ(test::PartOf(xlsx, "xl/vbaProject.bin"), "<missing>");
}

// A damaged project costs the project, said in one line, never the workbook: a stream of the
// storage that declares far more bytes than the file has, and a storage that is a stream.
TEST(Macros, XlsDamagedStorageIsLoggedAndSkipped) {
  TsWorkbook src;
  src.AddWorksheet("S")->WriteNumberAt(0, 0, 1);
  std::string file = XlsWithProject(src);
  // The directory entry of "Module1": its size field (at 120 of the 128 bytes) says 2 GB.
  const std::u16string name = u"Module1";
  const std::string name16(reinterpret_cast<const char*>(name.data()), name.size() * 2);
  size_t at = file.find(name16);
  while (at != std::string::npos && at % 128 != 0) at = file.find(name16, at + 1);
  ASSERT_NE(at, std::string::npos);
  for (int i = 0; i < 4; ++i) file[at + 120 + static_cast<size_t>(i)] = i == 3 ? '\x7F' : '\xF0';

  struct Case {
    std::string file;
    const char* line;
  } cases[] = {
      {file, "The macro project (storage \"_VBA_PROJECT_CUR\") was not kept: "},
      {CompoundFile({{"_VBA_PROJECT_CUR", "x"}}, WorkbookStreamOf(test::Save(src, sfidBIFF8))),
       "The macro project (storage \"_VBA_PROJECT_CUR\") was not kept: \"_VBA_PROJECT_CUR\" is a stream, not a storage."},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    test::Load(wb, c.file, sfidBIFF8);
    EXPECT_TRUE(LogHas(wb, c.line)) << LogOf(wb);
    EXPECT_EQ(wb.DroppedKinds, std::vector<std::string>{"macros"});
    EXPECT_TRUE(wb.Macros.Empty());
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsNumberAt(0, 0), 1);
  }
}

// The Basic libraries of an .ods and their dialogs come back as they were, with their lines
// of the manifest.
TEST(Macros, OdsBasicLibraryComesBack) {
  const std::string ns = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                         " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
  const std::string lc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE library:libraries PUBLIC "
      "\"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"libraries.dtd\">\n"
      "<library:libraries xmlns:library=\"http://openoffice.org/2000/library\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n <library:library library:name=\"Standard\" "
      "library:link=\"false\"/>\n</library:libraries>";
  const std::string lb =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE library:library PUBLIC "
      "\"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"library.dtd\">\n"
      "<library:library xmlns:library=\"http://openoffice.org/2000/library\" "
      "library:name=\"Standard\" library:readonly=\"false\" library:passwordprotected=\"false\">\n"
      " <library:element library:name=\"Module1\"/>\n</library:library>";
  const std::string module =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE script:module PUBLIC "
      "\"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"module.dtd\">\n"
      "<script:module xmlns:script=\"http://openoffice.org/2000/script\" script:name=\"Module1\" "
      "script:language=\"StarBasic\" script:moduleType=\"normal\">Sub OrlaKeepsMe\n"
      "  MsgBox &quot;kept&quot;\nEnd Sub\n</script:module>";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("content.xml", "<office:document-content" + ns +
                                "><office:body><office:spreadsheet><table:table table:name=\"S\">"
                                "<table:table-row><table:table-cell office:value-type=\"float\" "
                                "office:value=\"3\"/></table:table-row></table:table>"
                                "</office:spreadsheet></office:body></office:document-content>");
  z.AddEntry("Basic/script-lc.xml", lc);
  z.AddEntry("Basic/Standard/script-lb.xml", lb);
  z.AddEntry("Basic/Standard/Module1.xml", module);
  z.AddEntry("META-INF/manifest.xml",
             "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
             "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
             "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
             "<manifest:file-entry manifest:full-path=\"Basic/Standard/Module1.xml\" manifest:media-type=\"text/xml\"/>"
             "<manifest:file-entry manifest:full-path=\"Basic/Standard/script-lb.xml\" manifest:media-type=\"text/xml\"/>"
             "<manifest:file-entry manifest:full-path=\"Basic/script-lc.xml\" manifest:media-type=\"text/xml\"/>"
             "<manifest:file-entry manifest:full-path=\"Basic/Standard/Gone.xml\" manifest:media-type=\"text/xml\"/>"
             "</manifest:manifest>");
  TMemoryStream pkg;
  z.SaveToStream(pkg);
  TsWorkbook wb;
  test::Load(wb, pkg.TakeData());
  EXPECT_EQ(LogOf(wb), "The macro entry \"Basic/Standard/Gone.xml\" the manifest names is missing.\n");
  EXPECT_TRUE(wb.DroppedKinds.empty());
  ASSERT_EQ(wb.Macros.Kind, mkODS);
  wb.ErrorMsgList.clear();
  const std::string saved = test::Save(wb);
  EXPECT_TRUE(wb.ErrorMsgList.empty()) << LogOf(wb);
  EXPECT_EQ(test::PartOf(saved, "Basic/script-lc.xml"), lc);
  EXPECT_EQ(test::PartOf(saved, "Basic/Standard/script-lb.xml"), lb);
  EXPECT_EQ(test::PartOf(saved, "Basic/Standard/Module1.xml"), module);
  const std::string manifest = test::PartOf(saved, "META-INF/manifest.xml");
  for (const char* path : {"Basic/script-lc.xml", "Basic/Standard/script-lb.xml", "Basic/Standard/Module1.xml"})
    EXPECT_TRUE(Has(manifest, std::string("manifest:media-type=\"text/xml\" manifest:full-path=\"") + path + "\"")) << manifest;
  TsWorkbook again;
  test::Load(again, saved);
  EXPECT_TRUE(again.ErrorMsgList.empty()) << LogOf(again);
  EXPECT_EQ(again.Macros.Kind, mkODS);
  test::SaveXlsx(again);
  EXPECT_TRUE(LogHas(again, "Not saved: macros (the Basic library of an .ods file)")) << LogOf(again);

  if (!test::HaveSoffice()) GTEST_SKIP() << "LibreOffice is not installed";
  // LibreOffice finds the module in the file ORLA wrote: converted to a flat document, it
  // carries the module's text.
  const std::string flat = test::SofficeConvert(saved, "macros.ods", "fods");
  EXPECT_TRUE(Has(flat, "OrlaKeepsMe")) << flat.substr(0, 500);
}

// Bad packages: a project part the workbook names but the package lacks, and one whose
// declared size is 1 GB; the workbook is read, the log says what happened.
TEST(Macros, XlsmBadProjectPartsAreLogged) {
  std::string forged = Xlsm(CompoundFile(ProjectTree("")), "sig");
  // Both headers of the member declare 1 GB inflated.
  const std::string name = "xl/vbaProject.bin";
  for (const std::string& sig : {std::string("PK\x01\x02", 4), std::string("PK\x03\x04", 4)}) {
    const size_t nameAt = sig[2] == '\x01' ? 46 : 30, sizeAt = sig[2] == '\x01' ? 24 : 22;
    for (size_t at = forged.find(sig); at != std::string::npos; at = forged.find(sig, at + 1)) {
      if (forged.compare(at + nameAt, name.size(), name) != 0) continue;
      for (int i = 0; i < 4; ++i) forged[at + sizeAt + static_cast<size_t>(i)] = i == 3 ? '\x40' : '\0';
    }
  }
  std::string missing = test::MakePackage({
      {"xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                              "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
           kMsRel + "/vbaProject\" Target=\"vbaProject.bin\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMain +
                                       "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row></sheetData></worksheet>"},
  });
  struct Case {
    std::string package;
    std::string line;
  } cases[] = {
      {forged, "The macro project part \"xl/vbaProject.bin\" was not kept: "},
      {missing, "The macro project part \"xl/vbaProject.bin\" the workbook names is missing: there are no macros to keep."},
  };
  for (const Case& c : cases) {
    TsWorkbook wb;
    test::LoadXlsx(wb, c.package);
    EXPECT_TRUE(LogHas(wb, c.line)) << LogOf(wb);
    EXPECT_TRUE(wb.Macros.Empty());
    EXPECT_EQ(wb.GetWorksheetByIndex(0)->ReadAsNumberAt(0, 0), 5);
  }
}

// Other programs read ORLA's .xlsm and find the project there.
TEST(Macros, OtherProgramsSeeTheXlsmProject) {
  const bool openpyxl = std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
  if (!openpyxl) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
  const std::string project = CompoundFile(ProjectTree(""));
  TsWorkbook wb;
  test::LoadXlsx(wb, Xlsm(project, "sig"));
  const std::string dir = TempDir();
  wb.WriteToFile(dir + "/book.xlsm", sfidOOXML, true);
  // openpyxl keeps the project of the file it reads and writes it into its own save.
  std::ofstream(dir + "/check.py") <<
      "import sys, zipfile, openpyxl\n"
      "wb = openpyxl.load_workbook(sys.argv[1], keep_vba=True)\n"
      "print(wb.active['A1'].value, wb.vba_archive is not None)\n"
      "wb.save(sys.argv[2])\n"
      "z = zipfile.ZipFile(sys.argv[2])\n"
      "sys.stdout.buffer.write(z.read('xl/vbaProject.bin'))\n";
  const std::string cmd = "/usr/bin/python3 '" + dir + "/check.py' '" + dir + "/book.xlsm' '" + dir +
                          "/again.xlsm' > '" + dir + "/out' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir + "/out");
  const std::string out = ReadFile(dir + "/out");
  EXPECT_EQ(out.substr(0, 7), "5 True\n") << out.substr(0, 200);
  EXPECT_EQ(out.substr(std::min<size_t>(7, out.size())), project);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orla
