// The main window's file and sheet commands as a user meets them: the requesters' answers, the
// type a bare name gets, what saving as CSV writes and says, the question before a sheet goes,
// the sheet arrows, the parser's message for a formula cut short, and pasted text of other
// programs.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "../platform/gui_test_env.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/base/streams.h"
#include "orla/io/csv.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla/platform/pattern.h"

namespace orla {
namespace {

namespace fs = std::filesystem;
using testing::ProcessEvents;
using testing::ScriptedRequests;

// A folder of its own for each test, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    path_ = ::testing::TempDir() + "orla_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The main window opened in-process, as the event loop shows it.
class WindowEnv {
 public:
  WindowEnv() {
    app_ = std::make_unique<TMUIApplication>();
    w = new TMainWindow;
    CreateDialogWindows();
    w->SetWidth(1000);
    w->SetHeight(600);
    w->Show();
    EXPECT_TRUE(w->Open());
    ProcessEvents();
  }
  ~WindowEnv() {
    if (w->Open()) w->Close();
    ForgetDialogWindows();  // the application object frees them
  }
  WindowEnv(const WindowEnv&) = delete;
  WindowEnv& operator=(const WindowEnv&) = delete;

  TOfficeGrid* g() { return w->Grid; }
  // Selects the block between two grid cells by dragging over it.
  void Drag(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    bool eat = false;
    const TRect a = g()->CellRect(c1, r1), b = g()->CellRect(c2, r2);
    g()->MouseDown(g(), mmbLeft, (a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2, eat);
    g()->MouseMove(g(), (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    g()->MouseUp(g(), mmbLeft, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    ProcessEvents();
  }

  TMainWindow* w = nullptr;

 private:
  std::unique_ptr<TMUIApplication> app_;
};

// ---- Save As: the folder typed with the name, the type a bare name gets ----------------------

TEST(SaveAs, NameWithoutExtensionGetsTheChosenType) {
  TempFolder dir;
  fs::create_directories(dir / "sub");
  const struct {
    const char* typed;  // the answer's file, in the folder "sub"
    int32_t filter;     // the type chosen in the requester, -1 when it does not tell
    const char* written;
  } cases[] = {
      {"a", 1, "a.xlsx"},     {"b", 0, "b.ods"},          {"c", 3, "c.csv"},
      {"d", -1, "d.ods"},     {"e.xls", 1, "e.xls"},      {"f", 2, "f.xls"},
      {"g", 4, "g.html"},     {"h.XLSX", 0, "h.XLSX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    WindowEnv env;
    env.w->Document().Sheet()->WriteTextAt(0, 0, "kept");
    env.w->Document().SetModified(true);
    ScriptedRequests requests;
    tk::FileRequestAnswer answer{true, dir / "sub", {c.typed}};
    answer.filter = c.filter;
    requests.AnswerFile(answer);
    if (std::string(c.written).ends_with(".csv")) requests.Answer("Commas");
    env.w->SaveAsClick(nullptr);
    EXPECT_EQ(env.w->Document().FileName(), dir / "sub/" + c.written);
    EXPECT_FALSE(env.w->Document().Modified());
    EXPECT_TRUE(fs::exists(dir / "sub/" + c.written));
    EXPECT_FALSE(fs::exists(dir / "sub/" + c.typed) && std::string(c.typed) != c.written);
    ASSERT_EQ(requests.FilesShown().size(), 1u);
    const auto& shown = requests.FilesShown()[0];
    ASSERT_EQ(shown.filters.size(), 6u);
    EXPECT_EQ(shown.filters[1].pattern, "#?.xlsx");
    EXPECT_EQ(shown.filter, 0);  // a new workbook starts with the first type
  }
}

TEST(SaveAs, StartsWithTheTypeAndNameOfTheFile) {
  TempFolder dir;
  WindowEnv env;
  ScriptedRequests requests;
  requests.AnswerFile({true, dir.Path(), {"book"}});
  env.w->SaveAsClick(nullptr);
  EXPECT_EQ(env.w->Document().FileName(), dir / "book.ods");
  // A second Save As offers the file's own type and name; the answer keeps the type shown.
  requests.AnswerFile({true, dir.Path(), {"copy"}});
  env.w->Document().Save(dir / "book.xlsx");
  env.w->SaveAsClick(nullptr);
  ASSERT_EQ(requests.FilesShown().size(), 2u);
  EXPECT_EQ(requests.FilesShown()[1].filter, 1);
  EXPECT_EQ(requests.FilesShown()[1].file, "book.xlsx");
  EXPECT_EQ(requests.FilesShown()[1].drawer, dir.Path() + "/");
  EXPECT_EQ(env.w->Document().FileName(), dir / "copy.xlsx");
}

// A folder typed that does not exist: the box names it, and nothing changes.
TEST(SaveAs, AMissingFolderIsNamedInTheMessage) {
  TempFolder dir;
  WindowEnv env;
  env.w->Document().Sheet()->WriteNumberAt(0, 0, 1);
  ScriptedRequests requests;
  requests.AnswerFile({true, dir / "gone", {"a"}});
  requests.Answer("OK");
  env.w->SaveAsClick(nullptr);
  ASSERT_EQ(requests.Shown().size(), 1u);
  const std::string& text = requests.Shown()[0].text;
  EXPECT_EQ(text.rfind("Cannot save file: a.ods\n", 0), 0u) << text;
  EXPECT_NE(text.find(dir / "gone"), std::string::npos) << text;
  EXPECT_EQ(env.w->Document().FileName(), "");
  EXPECT_TRUE(env.w->Document().Modified());
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// The real requester: a name typed with a folder saves in that folder, not in the one shown,
// and a bare name gets the extension of the type chosen in the list.
TEST(SaveAs, RealRequesterTakesTheFolderTypedWithTheName) {
  TempFolder dir;
  fs::create_directories(dir / "shown");
  fs::create_directories(dir / "typed");
  const struct {
    std::string typed;
    int filter;
    std::string drawer, file;
  } cases[] = {
      {dir / "typed/a.xlsx", 0, dir / "typed", "a.xlsx"},
      {dir / "typed/b", 1, dir / "typed", "b.xlsx"},
      {"c", 3, dir / "shown", "c.csv"},
      {"../typed/d", 0, dir / "typed", "d.ods"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    tk::SetFileRequestHook(nullptr);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      QFileDialog* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
      ASSERT_NE(dialog, nullptr);
      seen = true;
      const QStringList filters = dialog->nameFilters();
      ASSERT_GT(filters.size(), c.filter);
      dialog->selectNameFilter(filters[c.filter]);
      emit dialog->filterSelected(filters[c.filter]);
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->setText(QString::fromStdString(c.typed));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    tk::FileFilters filters = {{"OpenDocument", "#?.ods"}, {"Workbook", "#?.xlsx"}, {"Old", "#?.xls"}, {"CSV", "#?.csv"}};
    tk::FileRequester* req = tk::MUI_AllocAslRequest(tk::ASL_FileRequest, nullptr);
    const std::string shown = dir / "shown";
    tk::TagItem tags[] = {{tk::ASLFR_DoSaveMode, 1},
                          {tk::ASLFR_InitialDrawer, reinterpret_cast<IPTR>(shown.c_str())},
                          {tk::ASLFR_FilterList, reinterpret_cast<IPTR>(&filters)},
                          {tk::TAG_DONE, 0}};
    const IPTR ok = tk::MUI_AslRequest(req, tags);
    ScriptedRequests restore;  // puts the failing hook back
    EXPECT_TRUE(seen);
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(fs::weakly_canonical(req->rf_Drawer), fs::weakly_canonical(c.drawer));
    EXPECT_EQ(req->rf_File, c.file);
    EXPECT_EQ(req->rf_Filter, c.filter);
    tk::MUI_FreeAslRequest(req);
  }
}

// ---- Load: the types offered, and files of the added extensions ----------------------------

TEST(Load, OffersEveryReadableExtensionAndReadsThem) {
  TempFolder dir;
  const std::string xlsx = std::string(ORLA_TEST_DIR) + "/formats/ooxml/data/losses.xlsx";
  fs::copy_file(xlsx, dir / "macro.xlsm");
  std::ofstream(dir / "page.htm") << "<html><body><table><tr><td>7</td><td>seven</td></tr></table></body></html>";
  std::ofstream(dir / "list.txt") << "1,one\n2,two\n";
  std::ofstream(dir / "old.xml")
      << "<?xml version=\"1.0\"?><?mso-application progid=\"Excel.Sheet\"?><Workbook "
         "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
         "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"S\"><Table>"
         "<Row><Cell/><Cell><Data ss:Type=\"String\">xml 2003</Data></Cell></Row></Table>"
         "</Worksheet></Workbook>";
  fs::copy_file(std::string(ORLA_TEST_DIR) + "/formats/ods/data/sample.fods", dir / "flat.fods");
  const struct {
    const char* name;
    uint32_t row, col;
    const char* text;
  } cases[] = {{"page.htm", 0, 1, "seven"}, {"list.txt", 1, 1, "two"}, {"macro.xlsm", 0, 0, ""},
               {"old.xml", 0, 1, "xml 2003"}, {"flat.fods", 0, 0, "two   spaces"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    ScriptedRequests requests;
    requests.AnswerFile({true, dir.Path(), {c.name}});
    env.w->LoadClick(nullptr);
    ASSERT_EQ(requests.FilesShown().size(), 1u);
    const auto& shown = requests.FilesShown()[0];
    ASSERT_EQ(shown.filters.size(), 2u);
    for (const char* ext : {"a.xlsm", "a.htm", "a.txt", "a.xlsx", "a.ods", "a.xls", "a.csv", "a.tcd",
                            "a.html", "a.xml", "a.fods"})
      EXPECT_TRUE(tk::MatchPatternNoCase(shown.filters[0].pattern, ext)) << ext;
    EXPECT_TRUE(tk::MatchPatternNoCase(shown.filters[1].pattern, "anything.dat"));
    EXPECT_EQ(env.w->Document().FileName(), dir / c.name);
    if (*c.text) {
      EXPECT_EQ(env.w->Document().Sheet()->ReadAsTextAt(c.row, c.col), c.text);
    }
    EXPECT_GT(env.w->Document().Sheet()->GetCellCount(), 0u);
  }
}

// A file that repeats more cells than the workbook's budget asks before loading what fits;
// cancelled, the load fails with the budget's message.
TEST(Load, AsksBeforeLoadingPastTheRepeatBudget) {
  TempFolder dir;
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"1048576\">"
      "<table:table-cell office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"100\"/>"
      "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  TStreamZipper z;
  z.AddEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  z.AddEntry("content.xml", content);
  TMemoryStream m;
  z.SaveToStream(m);
  m.SaveToFile(dir / "big.ods");
  WindowEnv env;
  ScriptedRequests requests;
  requests.AnswerFile({true, dir.Path(), {"big.ods"}});
  requests.Answer("Cancel");
  requests.Answer("OK");  // cannot load
  env.w->LoadClick(nullptr);
  ASSERT_EQ(requests.Shown().size(), 2u);
  EXPECT_NE(requests.Shown()[0].text.find("Sheet \"S\", row 1: the file repeats more cells than the budget"),
            std::string::npos) << requests.Shown()[0].text;
  EXPECT_NE(requests.Shown()[0].text.find("Load what fits anyway?"), std::string::npos);
  EXPECT_NE(requests.Shown()[1].text.find("Cannot load file: big.ods"), std::string::npos);
  EXPECT_NE(env.w->Document().FileName(), dir / "big.ods");
}

// ---- Saving as CSV: what is written is said, and the separator is asked -------------------

TEST(SaveAsCSV, SaysWhatIsWrittenAndUsesTheChosenSeparator) {
  const struct {
    const char* button;
    const char* content;  // the second sheet, the one shown
  } cases[] = {
      {"Commas", "1,\"a,b\"\n2,x;y\n"},
      {"Semicolons", "1;a,b\n2;\"x;y\"\n"},
      {"Tabs", "1\ta,b\n2\tx;y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    TempFolder dir;
    WindowEnv env;
    env.w->Document().Sheet()->WriteTextAt(0, 0, "first sheet");
    env.w->AddSheetClick(nullptr);
    env.w->AddSheetClick(nullptr);
    env.w->SheetTabs->OnTabClick(1);
    TsWorksheet* shown = env.w->Document().Sheet();
    shown->WriteNumberAt(0, 0, 1);
    shown->WriteTextAt(0, 1, "a,b");
    shown->WriteNumberAt(1, 0, 2);
    shown->WriteTextAt(1, 1, "x;y");
    ScriptedRequests requests;
    requests.AnswerFile({true, dir.Path(), {"out.csv"}});
    requests.Answer(c.button);
    env.w->SaveAsClick(nullptr);
    ASSERT_EQ(requests.Shown().size(), 1u);
    EXPECT_EQ(requests.Shown()[0].title, "Save as CSV");
    EXPECT_EQ(requests.Shown()[0].text,
              "A CSV file keeps one sheet as plain values: only the shown sheet \"" + shown->GetName() +
                  "\" is written, without formats (the other 2 sheets are not saved in it).\n"
                  "Separate the values with:");
    EXPECT_EQ(requests.Shown()[0].buttons, (std::vector<std::string>{"Commas", "Semicolons", "Tabs", "Cancel"}));
    EXPECT_EQ(ReadFile(dir / "out.csv"), c.content);
    EXPECT_FALSE(env.w->Document().Modified());
    // The process-wide settings the clipboard and the reader use are as they were.
    EXPECT_EQ(CSVParams().Delimiter, ',');
    EXPECT_EQ(CSVParams().SheetIndex, 0);

    // Save writes the same file the same way without asking again.
    shown->WriteNumberAt(2, 0, 3);
    env.w->SaveClick(nullptr);
    EXPECT_EQ(requests.Shown().size(), 1u);
    EXPECT_EQ(ReadFile(dir / "out.csv").substr(0, std::string(c.content).size()), c.content);
    EXPECT_FALSE(env.w->Document().Modified());

    // Loaded again, the file gives the same cells whichever separator it has.
    ASSERT_TRUE(env.w->LoadFile(dir / "out.csv"));
    TsWorksheet* back = env.w->Document().Sheet();
    EXPECT_EQ(back->ReadAsTextAt(0, 1), "a,b");
    EXPECT_EQ(back->ReadAsTextAt(1, 1), "x;y");
    EXPECT_EQ(back->ReadAsTextAt(2, 0), "3");
  }
}

TEST(SaveAsCSV, CancelWritesNothingAndALoadedCSVAsksOnItsFirstSave) {
  TempFolder dir;
  WindowEnv env;
  env.w->Document().Sheet()->WriteNumberAt(0, 0, 5);
  env.w->Document().SetModified(true);
  ScriptedRequests requests;
  requests.AnswerFile({true, dir.Path(), {"none.csv"}});
  requests.Answer("Cancel");
  env.w->SaveAsClick(nullptr);
  EXPECT_FALSE(fs::exists(dir / "none.csv"));
  EXPECT_TRUE(env.w->Document().Modified());
  EXPECT_EQ(env.w->Document().FileName(), "");
  // Cancel in the CSV question of the save question stops the command: the work stays.
  requests.Answer("Yes");
  requests.AnswerFile({true, dir.Path(), {"none.csv"}});
  requests.Answer("Cancel");
  env.w->NewWorkbookClick(nullptr);
  EXPECT_FALSE(fs::exists(dir / "none.csv"));
  EXPECT_EQ(env.w->Document().Sheet()->ReadAsTextAt(0, 0), "5");

  std::ofstream(dir / "in.csv") << "1;2\n";
  WindowEnv other;
  ASSERT_TRUE(other.w->LoadFile(dir / "in.csv"));
  other.w->Document().Sheet()->WriteNumberAt(0, 2, 3);
  requests.Answer("Commas");
  other.w->SaveClick(nullptr);
  EXPECT_EQ(ReadFile(dir / "in.csv"), "1,2,3\n");
}

// ---- Sheets ---------------------------------------------------------------------------------

// ---- The view a file gives: the sheet and cell it opens at, what a save keeps ----------------

TEST(FileView, OpensAtTheFilesSheetAndCellAndSavesWhereTheUserLeftIt) {
  TempFolder dir;
  const std::string file = dir / "view.xlsx";
  {
    TsWorkbook book;
    TsWorksheet* one = book.AddWorksheet("One");
    TsWorksheet* two = book.AddWorksheet("Two");
    one->WriteTextAt(0, 0, "first");
    one->Options.Include(soHasFrozenPanes);
    one->TopPaneHeight = 1;
    two->WriteTextAt(0, 0, "second");
    two->SetZoomFactor(1.5);
    two->SetSelection({{5, 3, 7, 5}});  // D6:F8
    two->SelectCell(6, 4);              // E7
    book.SelectSheet(two);
    book.WriteToFile(file, sfidOOXML, true);
  }
  WindowEnv env;
  ASSERT_TRUE(env.w->LoadFile(file));
  ProcessEvents();
  TOfficeGrid* g = env.g();
  ASSERT_EQ(env.w->Document().Sheet()->GetName(), "Two");
  EXPECT_DOUBLE_EQ(g->Zoom(), 1.5);
  EXPECT_EQ(g->CurrentCol, 4 + g->FixedCols);
  EXPECT_EQ(g->CurrentRow, 6 + g->FixedRows);
  EXPECT_TRUE(g->IsSelected(3 + g->FixedCols, 5 + g->FixedRows));
  EXPECT_TRUE(g->IsSelected(5 + g->FixedCols, 7 + g->FixedRows));
  // The user selects B2:C3 with the mouse, then saves.
  env.Drag(1 + g->FixedCols, 1 + g->FixedRows, 2 + g->FixedCols, 2 + g->FixedRows);
  env.w->Document().SetModified(true);
  env.w->SaveClick(nullptr);
  ASSERT_FALSE(env.w->Document().Modified());
  TsWorkbook back;
  back.ReadFromFile(file);
  ASSERT_EQ(back.GetWorksheetCount(), 2);
  const TsWorksheet* one = back.GetWorksheetByIndex(0);
  const TsWorksheet* two = back.GetWorksheetByIndex(1);
  EXPECT_EQ(back.ActiveWorksheet(), two);
  EXPECT_DOUBLE_EQ(two->ZoomFactor, 1.5);
  EXPECT_EQ(two->ActiveRow, 1u);
  EXPECT_EQ(two->ActiveCol, 1u);
  EXPECT_EQ(two->GetSelection(), (TsCellRangeArray{{1, 1, 2, 2}}));
  EXPECT_TRUE(one->Options.Contains(soHasFrozenPanes));
  EXPECT_EQ(one->TopPaneHeight, 1);
}

TEST(RemoveSheet, AsksFirstAndKeepsTheLastSheet) {
  WindowEnv env;
  env.w->AddSheetClick(nullptr);
  env.w->Document().Sheet()->SetName("Data");
  ScriptedRequests requests;
  requests.Answer("Cancel");
  env.w->RemoveSheetClick(nullptr);
  EXPECT_EQ(env.w->Document().SheetCount(), 2);
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].title, "Remove Sheet");
  EXPECT_EQ(requests.Shown()[0].text, "Remove the sheet \"Data\" with all its cells?");
  EXPECT_EQ(requests.Shown()[0].buttons, (std::vector<std::string>{"Remove", "Cancel"}));

  requests.Answer("Remove");
  env.w->RemoveSheetClick(nullptr);
  EXPECT_EQ(env.w->Document().SheetCount(), 1);
  ASSERT_EQ(env.w->SheetTabs->Tabs().size(), 1u);
  EXPECT_EQ(env.w->SheetTabs->Tabs()[0].Name, "My Worksheet");

  // The only sheet: said so, nothing asked, nothing removed.
  requests.Answer("OK");
  env.w->RemoveSheetClick(nullptr);
  ASSERT_EQ(requests.Shown().size(), 3u);
  EXPECT_EQ(requests.Shown()[2].buttons, (std::vector<std::string>{"OK"}));
  EXPECT_EQ(requests.Shown()[2].text, "The sheet \"My Worksheet\" is the only one: a workbook keeps at least one sheet.");
  EXPECT_EQ(env.w->Document().SheetCount(), 1);
}

// The tab strip's arrows scroll the tabs, never the sheets: with every tab in view they do
// nothing.
TEST(SheetArrows, ScrollOnlyTabsThatDoNotFit) {
  WindowEnv env;
  env.w->AddSheetClick(nullptr);
  env.w->AddSheetClick(nullptr);
  TSheetTabs* tabs = env.w->SheetTabs;
  EXPECT_FALSE(tabs->CanScrollLeft());
  EXPECT_FALSE(tabs->CanScrollRight());
  for (const TRect r : {tabs->LeftArrowRect(), tabs->RightArrowRect()}) {
    tabs->MouseDown(mmbLeft, r.Left + 2, 5);
    tabs->MouseUp(mmbLeft, r.Left + 2, 5);
    EXPECT_EQ(tabs->FirstShown(), 0);
    EXPECT_EQ(env.w->Document().SheetIndex(), 2);
  }
  // A new workbook brings the tabs along.
  env.w->Document().SetModified(false);
  env.w->NewWorkbookClick(nullptr);
  EXPECT_EQ(tabs->Tabs().size(), 1u);
  EXPECT_EQ(tabs->Current(), 0);
}

// ---- A formula cut short says what is missing ----------------------------------------------

TEST(FormulaMessage, NamesTheMissingOperand) {
  const struct {
    const char *typed, *message;
  } cases[] = {
      {"=2*", "Operand missing after \"*\" at position 3"},
      {"=(1+", "Operand missing after \"+\" at position 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    WindowEnv env;
    ScriptedRequests requests;
    requests.Answer("OK");
    env.g()->SetCellText(1, 1, c.typed);
    ASSERT_EQ(requests.Shown().size(), 1u);
    EXPECT_EQ(requests.Shown()[0].text, std::string("Error in Formula \n") + c.message);
  }
}

// ---- Cells between this program and others as tab-separated text ---------------------------

TEST(PastedText, ValuesWithTabsLineBreaksAndQuotesComeBackWhole) {
  WindowEnv env;
  TsWorksheet* ws = env.w->Document().Sheet();
  ws->WriteTextAt(0, 0, "two\nlines");
  ws->WriteTextAt(0, 1, "tab\there");
  ws->WriteTextAt(1, 0, "say \"hi\"");
  ws->WriteTextAt(1, 1, "last;semi");
  env.Drag(1, 1, 2, 2);
  env.g()->CopyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "\"two\nlines\"\t\"tab\there\"\n\"say \"\"hi\"\"\"\tlast;semi\n");
  env.g()->SetAllSelected(false);
  env.g()->SetCurrentCell(4, 1);
  env.g()->PasteFromClipboard();
  EXPECT_EQ(ws->ReadAsTextAt(0, 3), "two\nlines");
  EXPECT_EQ(ws->ReadAsTextAt(0, 4), "tab\there");
  EXPECT_EQ(ws->ReadAsTextAt(1, 3), "say \"hi\"");
  EXPECT_EQ(ws->ReadAsTextAt(1, 4), "last;semi");
}

}  // namespace
}  // namespace orla
