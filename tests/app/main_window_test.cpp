/*
 * Drives the spreadsheet's main window in-process and checks what a user would see: titles, menus,
 * message boxes, the cell-text field, the selection, the clipboard and the cells behind them. The
 * start-up tests go through RunMainBody or a separate process; most of the others build a
 * WindowEnv, act on it through Qt key events or direct calls to the window's handlers, and then
 * compare state. Answers to message boxes and file requesters are queued in a ScriptedRequests
 * before the command that will ask, and are used up in order. Grid calls take (column, row)
 * counted from 1, with 0 for the headers, while sheet calls take (row, column) counted from 0, so
 * grid cell (2, 3) is sheet cell (2, 1), which is B3.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../platform/gui_test_env.h"
#include "orla/app/dialogs/insert_cells_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/base/temp_files.h"
#include "orla/app/dialogs/ask_text_win.h"
#include "orla/app/dialogs/format_win.h"
#include "orla/app/dialogs/search_win.h"
#include "orla/app/dialogs/set_size_win.h"
#include "orla/app/dialogs/sort_win.h"
#include "orla/model/data_validation.h"
#include "orla/model/types.h"

namespace orla {
namespace {

using testing::ProcessEvents;
using testing::ScriptedRequests;

// The process id keeps test programs that run at the same time out of each other's files. Nothing
// is created here, and the same name gives the same path again within one process, so each test
// removes what it wrote.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "orla_win_" + std::to_string(::getpid()) + "_" + name;
}

// The unnamed stream closes at the end of the statement, so the whole file is on disk on return.
// Binary mode keeps the bytes as given, and an existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives the Qt widget behind a toolkit object, which the tests need for focus, key events and
// window activation.
QWidget* WidgetOf(TMUIRootClass* o) { return tk::ObjectWidget(o->MUIObj); }

// The main window opened in-process, as the event loop would show it.
class WindowEnv {
 public:
  // Leaves the window open, active and with its pending events handled, so that a test can send
  // keys at once.
  WindowEnv() {
    // The application object comes first here and goes last: as a member it is destroyed after the
    // destructor's body, when the window is closed and the dialog pointers are dropped.
    app_ = std::make_unique<TMUIApplication>();
    w = new TMainWindow;
    CreateDialogWindows();
    w->SetWidth(1000);
    w->SetHeight(600);
    w->Show();
    // gtest's fatal ASSERT macros cannot be used in a constructor, so a window that fails to open
    // is reported here and the test still goes on.
    EXPECT_TRUE(w->Open());
    ProcessEvents();
    WidgetOf(w)->activateWindow();
    // activateWindow only asks the window system, which may answer late or not at all;
    // setActiveWindow sets Qt's own record. Without an active window there is no focus widget, and
    // the shortcuts of the window do not fire.
    QApplication::setActiveWindow(WidgetOf(w)->window());
    ProcessEvents();
  }
  ~WindowEnv() {
    // A test may have closed the window already, for instance through QuitClick.
    if (w->Open()) w->Close();
    ForgetDialogWindows();  // the application object frees them
  }
  WindowEnv(const WindowEnv&) = delete;
  WindowEnv& operator=(const WindowEnv&) = delete;

  TOfficeGrid* g() { return w->Grid; }
  // The top-level widget, which owns the title bar text and the menu bar; the widget of the window
  // object itself may be a child of it.
  QWidget* Window() { return WidgetOf(w)->window(); }
  // A key through Qt's shortcut map, as typed on the widget with the focus.
  void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(target, key, mods);
    // Work that the key press only queued is done before the caller checks anything.
    ProcessEvents();
  }
  // The cast gives null if the field is not built on a QLineEdit, so callers check the result
  // before they use it.
  QLineEdit* Edit() { return qobject_cast<QLineEdit*>(WidgetOf(w->CellEdit)); }
  std::string Label(TMUIText* t) { return t->Contents(); }
  // Selects the block between two grid cells by dragging over it.
  void Drag(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    // Presses at the centre of the first cell, moves to the centre of the second and releases
    // there; a cell from x 60 to 120 is hit at 90. Both rectangles are read before the press. The
    // handlers are called directly, not through Qt mouse events. Equal cells make a plain click,
    // and row 0 or column 0 hits a header: Drag(2, 0, 2, 0) clicks the header of column B. What
    // the handlers leave in eat is not used.
    bool eat = false;
    const TRect a = g()->CellRect(c1, r1), b = g()->CellRect(c2, r2);
    g()->MouseDown(g(), mmbLeft, (a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2, eat);
    g()->MouseMove(g(), (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    g()->MouseUp(g(), mmbLeft, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    ProcessEvents();
  }

  // A plain pointer that this class never deletes; it must not be used once the WindowEnv is gone.
  TMainWindow* w = nullptr;

 private:
  std::unique_ptr<TMUIApplication> app_;
};

// ---- Start-up --------------------------------------------------------------------------------

TEST(StartUp, WithoutArgumentOpensTheFreshWindow) {
  // Set inside the callback, because checks that sit in a callback which never runs would pass
  // unnoticed.
  bool ran = false;
  const int status = RunMainBody({}, [&](TMainWindow* w) {
    ran = true;
    // A fatal check inside the lambda leaves only the lambda, not the test, so the checks after
    // RunMainBody still run.
    ASSERT_NE(MUIApp, nullptr);
    EXPECT_EQ(MUIApp->Title(), "ORLA");
    EXPECT_EQ(MUIApp->Version(), "$VER: ORLA 0.08 (26.11.2019)");
    EXPECT_EQ(MUIApp->Description(), "Simple Spreadsheet.");
    EXPECT_EQ(MUIApp->Base(), "ORLA");
    EXPECT_FALSE(MUIApp->Copyright().empty());
    EXPECT_FALSE(MUIApp->Author().empty());
    EXPECT_EQ(MUIApp->MainWindow, w);
    EXPECT_TRUE(w->Open());
    // The dialogs exist before the callback is entered, but stay closed until a command opens
    // them.
    const std::vector<TMUIWindow*> dialogs = {SetSizeWin, FormatWin, AskTextWin, SortWin, SearchWin,
                                              InsertCellsWin};
    for (TMUIWindow* d : dialogs) {
      ASSERT_NE(d, nullptr);
      EXPECT_FALSE(d->Open());
    }
    // Empty angle brackets stand for a workbook without a file name and without changes; a
    // modified one shows "<*>" instead.
    EXPECT_EQ(w->Title(), "ORLA <> Columns:20 Rows:40");
    ASSERT_EQ(w->SheetTabs->Tabs().size(), 1u);
    EXPECT_EQ(w->SheetTabs->Tabs()[0].Name, "My Worksheet");
    EXPECT_EQ(w->SheetTabs->Current(), 0);
    w->Close();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(status, 0);
  // The global pointer is cleared when the body returns, so the next test in this process can make
  // an application object of its own.
  EXPECT_EQ(MUIApp, nullptr);
}

TEST(StartUp, FailedLoadShowsOneBoxAndEndsWithStatusOne) {
  ScriptedRequests requests;
  requests.Answer("OK");
  bool ran = false;
  // The second line of the box gives the path as it was passed, the first only its file part. The
  // callback is skipped, so no window is offered to the caller.
  EXPECT_EQ(RunMainBody({"dir/missing.ods"}, [&](TMainWindow*) { ran = true; }), 1);
  EXPECT_FALSE(ran);
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].title, "Message");
  EXPECT_EQ(requests.Shown()[0].text, "Cannot load file: missing.ods\nFile \"dir/missing.ods\" not found.");
}

TEST(StartUp, LoadsOnlyTheFirstArgumentAndShowsItsName) {
  const std::string first = TempPath("first.csv");
  WriteFile(first, "1;2\n");
  std::string title;
  // The second name belongs to no file. Had it been loaded as well, the load would have failed and
  // the status would not be 0.
  EXPECT_EQ(RunMainBody({first, TempPath("never.csv")}, [&](TMainWindow* w) {
              title = w->Title();
              w->Close();
            }),
            0);
  // Compares the title up to and including the first ">", because the sizes behind it are not the
  // point here. If there is no ">", npos + 1 wraps to 0, the substring is empty and the check
  // fails without throwing.
  EXPECT_EQ(title.substr(0, title.find('>') + 1), "ORLA <" + FilePart(first) + ">");
  std::remove(first.c_str());
}

TEST(StartUp, BadNamesEndCleanly) {
  const std::string dir = TempPath("adir");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const std::string unreadable = TempPath("locked.csv");
  WriteFile(unreadable, "1\n");
  ::chmod(unreadable.c_str(), 0);
  // A directory, a name with a percent sign, a space and a colon, a name without extension, and
  // one whose bytes are not valid UTF-8. Only the directory exists.
  std::vector<std::string> names = {dir, TempPath("50% a:b.ods"), TempPath("noext"), TempPath("bad\xff\xfe.csv")};
  if (::geteuid() != 0) names.push_back(unreadable);  // root reads it anyway
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Made anew for each name, so that the count of boxes starts at zero each time.
    ScriptedRequests requests;
    requests.Answer("OK");
    EXPECT_EQ(RunMainBody({name}, [](TMainWindow* w) {
                ADD_FAILURE() << "the window opened";
                w->Close();
              }),
              1);
    ASSERT_EQ(requests.Shown().size(), 1u);
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // test. The reason on the second line differs from name to name and is left open.
    EXPECT_EQ(requests.Shown()[0].text.rfind("Cannot load file: " + FilePart(name) + "\n", 0), 0u);
  }
  ::rmdir(dir.c_str());
  std::remove(unreadable.c_str());
}

// The program stopped by a signal while a save writes its temporary file leaves no such file,
// and still ends by that signal.
TEST(StartUp, StopSignalDuringASaveRemovesTheTemporaryFile) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const std::string temp = TempPath("save-in-progress.tmp");
    WriteFile(temp, "half a workbook");
    // Recorded before the fork, so that the child starts with its own copy of the record and its
    // handler knows which file to remove.
    RecordTempFile(temp);  // as the save does while it writes
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The handlers are installed in the child only, so the test program keeps its own reaction
      // to these signals. If the signal does not end the child, _exit gives a normal exit that the
      // parent can tell apart, without flushing output buffers inherited from the parent.
      InstallStopHandlers();
      ::raise(sig);
      ::_exit(0);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // True only for a process killed by a signal; a handler that cleaned up and then called exit
    // would fail here. WTERMSIG means something only in that case, hence the condition below.
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_NE(::access(temp.c_str(), F_OK), 0);
    // The child dropped the entry in its own memory at most, so the parent has to clear its copy
    // too. The remove matters only when the check above has failed and the file is still there.
    ForgetTempFile(temp);
    std::remove(temp.c_str());
  }
}

#ifdef ORLA_PROGRAM
// The exit status and standard error of the program run with the environment changes.
int RunProgram(const std::string& envPrefix, std::string& err) {
  const std::string errFile = TempPath("stderr.txt");
  // env first takes the display variables away and then applies the prefix, so "DISPLAY=:93" ends
  // up as the only display setting of the three. Removing QT_QPA_PLATFORM keeps a platform chosen
  // for the tests from reaching the program. Standard error goes to the file and standard output
  // is dropped.
  const std::string cmd = "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " + envPrefix + " '" +
                          ORLA_PROGRAM + "' 2>'" + errFile + "' >/dev/null";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(errFile);
  err.assign(std::istreambuf_iterator<char>(in), {});
  std::remove(errFile.c_str());
  // system returns a wait status, not an exit code, so it has to be unpacked. A program that
  // aborts comes out as -1, or as 128 plus the signal number if the shell reports it, and neither
  // equals the expected 1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(StartUp, ProgramWithoutDisplaySaysSoAndExitsWithOne) {
  std::string err;
  EXPECT_EQ(RunProgram("", err), 1);
  EXPECT_EQ(err, "orla: no display to open the window on (DISPLAY is not set).\n");
  // A display that nobody serves ends the same way instead of aborting.
  EXPECT_EQ(RunProgram("DISPLAY=:93", err), 1);
  EXPECT_EQ(err.rfind("orla: no display to open the window on (", 0), 0u) << err;
}
#endif

// ---- Titles and labels -----------------------------------------------------------------------

TEST(MainWindow, TitleFollowsTheLoadedFile) {
  WindowEnv env;
  const std::string path = TempPath("budget.csv");
  // 39 line ends make 39 empty rows, and 19 semicolons on the next line put the x into column 20,
  // so the only value is in T40. The title then counts one more each way: 21 columns and 41 rows.
  WriteFile(path, std::string(39, '\n') + std::string(19, ';') + "x\n");
  ASSERT_TRUE(env.w->LoadFile(path));
  EXPECT_EQ(env.w->Title(), "ORLA <" + FilePart(path) + "> Columns:21 Rows:41");
  std::remove(path.c_str());
}

// A file whose reader left content out gets one message naming the kinds, whatever how
// often each occurs; a complete file gets none.
TEST(MainWindow, LoadTellsWhatWasLeftOut) {
  // The macro is a string set by the build and points to the sample files of the format tests.
  const std::string data = std::string(ORLA_TEST_DIR) + "/formats/";
  struct Case {
    std::string file, message;
  } cases[] = {
      {data + "ooxml/data/losses.xlsx", ""},  // its chart and chart sheet are kept
      {data + "ods/data/losses.ods",
       "Some content of this file was not loaded and will be lost if you save it: charts."},
      {data + "ods/data/libreoffice.ods", ""},
  };
  for (const Case& c : cases) {
    WindowEnv env;
    ScriptedRequests requests;
    // An answer is queued only where a box is expected.
    if (!c.message.empty()) requests.Answer("OK");
    ASSERT_TRUE(env.w->LoadFile(c.file));
    if (c.message.empty()) {
      EXPECT_TRUE(requests.Shown().empty()) << c.file;
      continue;
    }
    ASSERT_EQ(requests.Shown().size(), 1u) << c.file;
    EXPECT_EQ(requests.Shown()[0].title, "Message");
    EXPECT_EQ(requests.Shown()[0].text, c.message);
  }
}

TEST(MainWindow, SheetTabsFollowTheSheets) {
  WindowEnv env;
  // Reads the tabs afresh at each call, so the same lambda serves before and after each change.
  auto names = [&] {
    std::vector<std::string> out;
    for (const TSheetTab& t : env.w->SheetTabs->Tabs()) out.push_back(t.Name);
    return out;
  };
  env.w->AddSheetClick(nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"My Worksheet", "New Worksheet"}));
  EXPECT_EQ(env.w->SheetTabs->Current(), 1);
  // "New Worksheet" is taken by now, so this sheet becomes "New Worksheet1".
  env.w->AddSheetClick(nullptr);
  env.g()->ShowWorksheet(1);
  env.w->Document().Sheet()->SetName("Sheet2");
  // The name was set on the sheet itself and not through the window, so the tabs are compared
  // after UpdateTitle has run.
  env.w->UpdateTitle();
  EXPECT_EQ(names(), (std::vector<std::string>{"My Worksheet", "Sheet2", "New Worksheet1"}));
  EXPECT_EQ(env.w->SheetTabs->Current(), 1);
}

TEST(MainWindow, CellLabelAndText) {
  WindowEnv env;
  // Row index 9 and column index 26 make grid cell (27, 10); column 27 is the first after Z, hence
  // AA10. The formula is written without "=", and the field is expected to put it in front.
  env.w->Document().Sheet()->WriteFormulaAt(9, 26, "1+2");
  struct Case {
    int32_t col, row;
    const char* label;
    const char* text;
  } cases[] = {{1, 1, "A1", ""}, {27, 10, "AA10", "=1+2"}};
  // The fresh grid has 20 columns, so column 27 has to be made before it can become current.
  env.w->ApplySize(30, 30);
  for (const Case& c : cases) {
    env.g()->SetCurrentCell(c.col, c.row);
    ProcessEvents();
    EXPECT_EQ(env.w->NameBox->Contents(), c.label);
    EXPECT_EQ(env.w->CellEdit->Contents(), c.text);
  }
}

// ---- Menus and keys --------------------------------------------------------------------------

TEST(MainWindow, MenusInOrderWithKeys) {
  WindowEnv env;
  QMenuBar* bar = env.Window()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  // The menus flattened into one list: "[menu]" for each menu, then "text|shortcut" for an item,
  // with nothing after the bar if it has no shortcut, and "-" for a separator. One comparison then
  // covers order, wording and keys.
  std::vector<std::string> got;
  for (QAction* m : bar->actions()) {
    // Qt writes a literal ampersand as "&&" and marks the access letter with a single one. Folding
    // the pairs leaves the marks in place: "Searc&h && Replace..." becomes "Searc&h & Replace...".
    got.push_back("[" + m->text().replace("&&", "&").toStdString() + "]");
    for (QAction* a : m->menu()->actions())
      got.push_back(a->isSeparator() ? "-" : a->text().replace("&&", "&").toStdString() + "|" + a->shortcut().toString().toStdString());
  }
  // The platform's standard keys; "&" before each menu's and item's access letter.
  const std::vector<std::string> want = {
      "[&Project]", "&New|Ctrl+N", "&Load...|Ctrl+O", "&Open Recent|", "&Save|Ctrl+S", "Save &As...|Ctrl+Shift+S", "-",
      "A&dd Sheet|", "&Remove Sheet|", "Rena&me Sheet...|", "-",
      "Set Si&ze...|", "-", "&Quit|Ctrl+Q",
      "[&Edit]", "&Undo|Ctrl+Z", "&Redo|Ctrl+Y", "-", "&Copy|Ctrl+C", "Cu&t|Ctrl+X", "&Paste|Ctrl+V", "Select A&ll|Ctrl+A", "-",
      // Shown, not bound: Del belongs to the gadget with the focus.
      "Er&ase\tDelete|", "&Format...|Ctrl+K", "&Sort...|Ctrl+J", "Searc&h & Replace...|Ctrl+F",
      "&Go To...|Ctrl+G", "-",
      "F&ill|", "Delete Ro&ws|", "Delete Colu&mns|", "Delete C&ells...|", "&Delete...|Ctrl+-",
      "[&Insert]", "&Rows|", "&Columns|", "C&ells...|", "&Insert...|Ctrl++",
      "[F&ormat]", "&Format Cells...|Ctrl+1", "Bo&ld|Ctrl+B", "It&alic|Ctrl+I", "U&nderline|Ctrl+U", "-",
      "&Wrap Text|", "-", "Align &Top|", "Align &Middle|", "Align &Bottom|", "-",
      "M&erge Cells|", "Merge and &Centre|", "&Unmerge Cells|", "Format as Table St&yle...|", "-", "Column Wi&dth...|", "&Row Height...|", "-",
      "&Hide Rows|", "&Show Rows|", "H&ide Columns|", "Sh&ow Columns|",
      "[&View]", "&Freeze Panes|", "&Unfreeze Panes|", "-", "&Hide Sheet|", "&Show Sheet...|",
      "[&Help]", "&About ORLA...|"};
  EXPECT_EQ(got, want);
}

TEST(MainWindow, KeysReachTheirCommands) {
  WindowEnv env;
  QWidget* panel = tk::ObjectWidget(env.g()->DrawPanel->MUIObj);
  panel->setFocus();
  ProcessEvents();
  {
    ScriptedRequests requests;
    requests.AnswerFile({});  // cancelled
    // The workbook is unmodified, so Ctrl+O leads straight to the file requester without a save
    // question.
    env.Key(panel, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(requests.FilesShown().size(), 1u);
    EXPECT_EQ(requests.FilesShown()[0].title, "Select Spreadsheet file to load");
  }
  // Del in the grid erases the selection; typed into the cell-text field it stays there.
  env.w->Document().Sheet()->WriteTextAt(0, 0, "keep");
  env.g()->SetCurrentCell(1, 1);
  ProcessEvents();
  QLineEdit* edit = env.Edit();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->setText("abc");
  // setText leaves the cursor at the end, where Delete has nothing to remove. From position 0 it
  // takes the "a", and "abc" becomes "bc".
  edit->setCursorPosition(0);
  env.Key(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text().toStdString(), "bc");
  EXPECT_EQ(env.g()->GetCellText(1, 1), "keep");

  // Ctrl+C in the field copies the field's text, not the grid's cells.
  edit->selectAll();
  env.Key(edit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "bc");

  // Del in the grid, not typing, erases the selection.
  env.Drag(1, 1, 2, 1);
  // The field had the keyboard until now, and Drag calls the grid's handlers without a real mouse
  // event, so the focus is moved by hand before the key is sent.
  panel->setFocus();
  ProcessEvents();
  env.Key(panel, Qt::Key_Delete);
  EXPECT_EQ(env.g()->GetCellText(1, 1), "");
}

// One Ctrl+C in the grid writes the clipboard once: the grid's own key handling and the menu
// shortcut must not both copy.
TEST(MainWindow, CtrlCInTheGridCopiesOnce) {
  WindowEnv env;
  env.w->Document().Sheet()->WriteTextAt(0, 0, "x");
  // Row index 0, column index 1, value 2: the number 2 in B1, beside the text in A1.
  env.w->Document().Sheet()->WriteNumberAt(0, 1, 2);
  env.Drag(1, 1, 2, 1);
  QWidget* panel = tk::ObjectWidget(env.g()->DrawPanel->MUIObj);
  panel->setFocus();
  ProcessEvents();
  // Without an active window the menu shortcut could not fire, and a double copy would go unseen.
  ASSERT_EQ(QApplication::activeWindow(), env.Window());
  QGuiApplication::clipboard()->clear();
  // Clearing the clipboard may itself announce a change. It is handled here, before the counter is
  // connected, so that it is not counted.
  ProcessEvents();
  int writes = 0;
  const QMetaObject::Connection counter =
      QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] { ++writes; });
  env.Key(panel, Qt::Key_C, Qt::ControlModifier);
  // The lambda holds a reference to the local counter, so it must be disconnected before the test
  // ends; a later clipboard change would otherwise write to a variable that is gone.
  QObject::disconnect(counter);
  EXPECT_EQ(writes, 1);
  // Cells of a row are joined by a tab, and the row ends with a line end, even the last one.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "x\t2\n");
}

// ---- The save question -----------------------------------------------------------------------

TEST(SaveQuestion, AskedOnlyWhenModifiedAndCancelChangesNothing) {
  WindowEnv env;
  {
    ScriptedRequests none;  // unmodified: no question
    env.w->NewWorkbookClick(nullptr);
    EXPECT_TRUE(none.Shown().empty());
  }
  struct Case {
    // A pointer to the handler, so that one loop can put the three commands through the same
    // checks.
    void (TMainWindow::*command)(TObject*);
    const char* title;
    const char* text;
  } cases[] = {
      {&TMainWindow::NewWorkbookClick, "New Workbook", "File not saved, save before new workbook?"},
      {&TMainWindow::LoadClick, "Load File", "File not saved, save before load?"},
      {&TMainWindow::QuitClick, "Close Orla?", "File not saved, save before quit?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Writing to the sheet marks the workbook as modified, which the next line makes sure of
    // before the question is tested.
    env.w->Document().Sheet()->WriteNumberAt(0, 0, 7);
    ASSERT_TRUE(env.w->Document().Modified());
    ScriptedRequests requests;
    requests.Answer("Cancel");
    (env.w->*c.command)(nullptr);
    ASSERT_EQ(requests.Shown().size(), 1u);
    EXPECT_EQ(requests.Shown()[0].title, c.title);
    EXPECT_EQ(requests.Shown()[0].text, c.text);
    EXPECT_EQ(requests.Shown()[0].buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
    // Cancel ends the command before any file requester, both for a save and for the load itself.
    EXPECT_TRUE(requests.FilesShown().empty());
    EXPECT_TRUE(env.w->Document().Modified());
    EXPECT_NE(env.w->Document().Sheet()->FindCell(0, 0), nullptr);
    EXPECT_TRUE(env.w->Open());
  }
}

TEST(SaveQuestion, NoGoesOnAndYesWithAFailedSaveStops) {
  WindowEnv env;
  env.w->Document().Sheet()->WriteNumberAt(0, 0, 7);
  {
    // Yes without a name: Save As; cancelled, the workbook stays.
    ScriptedRequests requests;
    requests.Answer("Yes");
    // The empty answer is a cancelled requester. Nothing was saved, so New must not throw the
    // workbook away.
    requests.AnswerFile({});
    env.w->NewWorkbookClick(nullptr);
    EXPECT_EQ(requests.FilesShown().size(), 1u);
    EXPECT_TRUE(env.w->Document().Modified());
    EXPECT_NE(env.w->Document().Sheet()->FindCell(0, 0), nullptr);
  }
  {
    // Yes, and the save fails: its box, then the workbook stays and the window too.
    ScriptedRequests requests;
    requests.Answer("Yes");
    // The answer holds whether the requester was accepted, the drawer and the chosen names. The
    // extension is one that no writer takes, which makes the save fail.
    requests.AnswerFile({true, ::testing::TempDir(), {"b.xyz"}});
    requests.Answer("OK");
    env.w->QuitClick(nullptr);
    // The question and the error box. The file requester between them is counted apart, in
    // FilesShown.
    ASSERT_EQ(requests.Shown().size(), 2u);
    // 24 characters are exactly the first line: 18 for "Cannot save file: ", 5 for "b.xyz" and the
    // line end. The reason below it is left open.
    EXPECT_EQ(requests.Shown()[1].text.substr(0, 24), "Cannot save file: b.xyz\n");
    EXPECT_TRUE(env.w->Open());
    EXPECT_TRUE(env.w->Document().Modified());
  }
  {
    ScriptedRequests requests;
    // The workbook is still modified from the blocks above, so the question comes again, and No
    // drops the changes.
    requests.Answer("No");
    env.w->NewWorkbookClick(nullptr);
    EXPECT_FALSE(env.w->Document().Modified());
    EXPECT_EQ(env.w->Document().Sheet()->FindCell(0, 0), nullptr);
  }
  {
    // Yes with a name that saves: the command goes on.
    const std::string path = TempPath("kept.csv");
    env.w->Document().Sheet()->WriteNumberAt(0, 0, 7);
    ScriptedRequests requests;
    requests.Answer("Yes");
    requests.AnswerFile({true, ::testing::TempDir(), {FilePart(path)}});
    // Saving as csv brings up one more box, which this answers; the answers come in the order
    // question, file requester, box.
    requests.Answer("Commas");
    env.w->QuitClick(nullptr);
    EXPECT_FALSE(env.w->Open());
    std::ifstream in(path);
    EXPECT_TRUE(in.good());
    std::remove(path.c_str());
  }
}

// ---- File requesters -------------------------------------------------------------------------

TEST(FileRequesters, TitlesPatternsAndDrawers) {
  WindowEnv env;
  const std::string path = TempPath("start.csv");
  WriteFile(path, "1\n");
  ScriptedRequests requests;
  requests.AnswerFile({});
  env.w->LoadClick(nullptr);
  requests.AnswerFile({});
  env.w->SaveAsClick(nullptr);
  // The third of four requesters, and the only one accepted. The Save As after it shows which
  // drawer is proposed once a file is loaded.
  requests.AnswerFile({true, ::testing::TempDir(), {FilePart(path)}});
  env.w->LoadClick(nullptr);
  requests.AnswerFile({});
  env.w->SaveAsClick(nullptr);
  ASSERT_EQ(requests.FilesShown().size(), 4u);
  const auto& f = requests.FilesShown();
  EXPECT_EQ(f[0].title, "Select Spreadsheet file to load");
  EXPECT_EQ(f[0].pattern, "#?.(ods|fods|xls|xlsx|xlsm|xml|csv|txt|tcd|html|htm|wikitable_pipes|wikitable_wikimedia)");
  EXPECT_FALSE(f[0].saveMode);
  EXPECT_EQ(f[1].title, "Select file name to save");
  EXPECT_EQ(f[1].pattern, "#?.(ods|xlsx|xls|csv|html|wikitable_wikimedia)");
  EXPECT_TRUE(f[1].saveMode);
  EXPECT_EQ(env.w->Document().FileName(), path);
  // Keeps the slash: "/tmp/a.csv" gives "/tmp/".
  const std::string drawer = path.substr(0, path.rfind('/') + 1);
  // Before a file: the program's drawer; after: the file's.
  EXPECT_NE(f[0].drawer, drawer);
  // Both sides are cut before the final slash, so "/tmp" and "/tmp/" count as the same drawer.
  EXPECT_EQ(f[3].drawer.substr(0, drawer.size() - 1), drawer.substr(0, drawer.size() - 1));
  std::remove(path.c_str());
}

TEST(FileRequesters, FailedLoadGivesAFreshWorkbookAndFailedSaveKeepsTheName) {
  WindowEnv env;
  // Only a path; no file is made, so the load must fail.
  const std::string bad = TempPath("gone.ods");
  ScriptedRequests requests;
  requests.AnswerFile({true, ::testing::TempDir(), {FilePart(bad)}});
  requests.Answer("OK");
  env.w->LoadClick(nullptr);
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].text.rfind("Cannot load file: " + FilePart(bad) + "\n", 0), 0u);
  // A failed load leaves neither a half-filled workbook nor the name of the missing file in the
  // title.
  EXPECT_EQ(env.w->Document().SheetCount(), 1);
  EXPECT_EQ(env.w->Title(), "ORLA <> Columns:20 Rows:40");

  env.w->Document().Sheet()->WriteNumberAt(0, 0, 1);
  requests.AnswerFile({true, ::testing::TempDir(), {"b.xyz"}});
  requests.Answer("OK");
  env.w->SaveAsClick(nullptr);
  // The same script serves both commands, so the box of the failed load is still at index 0 and
  // the save's box is at index 1.
  ASSERT_EQ(requests.Shown().size(), 2u);
  EXPECT_EQ(requests.Shown()[1].text,
            "Cannot save file: b.xyz\nAttempting to save a spreadsheet by extension, but the extension .xyz is not valid.");
  // The rejected name is not taken over: the workbook had none before the attempt and has none
  // after it.
  EXPECT_EQ(env.w->Document().FileName(), "");
  EXPECT_TRUE(env.w->Document().Modified());
  std::remove(bad.c_str());
}

// ---- Cell text -------------------------------------------------------------------------------

TEST(CellText, SetWritesMovesDownAndKeepsLongTexts) {
  WindowEnv env;
  env.g()->SetCurrentCell(2, 3);
  // Starts with nothing selected, so the one selected cell found below must come from Set itself.
  env.g()->SetAllSelected(false);
  const std::string longText(300, 'x');
  env.w->CellEdit->SetContents(longText);
  // Stores the field's text in the current cell B3 and moves on to B4.
  env.w->CellTextSet(nullptr);
  EXPECT_EQ(env.g()->CurrentRow, 4);
  // The new current cell is the selection: Paste has its target.
  EXPECT_EQ(env.g()->SelectionCount(), 1);
  EXPECT_EQ(env.g()->GetSelection(0), (TPoint{2, 4}));
  EXPECT_EQ(env.g()->GetCellText(2, 3), longText);
  env.g()->SetCurrentCell(2, 3);
  ProcessEvents();
  EXPECT_EQ(env.w->CellEdit->Contents(), longText);
  // The text goes from the cell to the field and back once more; anything cut on the way would
  // show in the comparison below.
  env.w->CellTextSet(nullptr);
  EXPECT_EQ(env.g()->GetCellText(2, 3), longText);
}

// Return in the field stores the text and moves one row; the field shows the next cell and
// the keyboard is the grid's again.
TEST(CellText, ReturnInTheFieldMovesOneRowAndShowsTheNextCell) {
  WindowEnv env;
  // A cell is current from the start and the keyboard is the grid's: arrows move it, text
  // typed into the field is not dropped.
  EXPECT_EQ(env.w->NameBox->Contents(), "A1");
  QWidget* panel = tk::ObjectWidget(env.g()->DrawPanel->MUIObj);
  EXPECT_EQ(QApplication::focusWidget(), panel);
  env.Key(panel, Qt::Key_Down);
  EXPECT_EQ(env.w->NameBox->Contents(), "A2");
  env.g()->SetCurrentCell(1, 1);
  // Row index 1, column index 0: A2, the cell that Return will move to.
  env.w->Document().Sheet()->WriteTextAt(1, 0, "below");
  QLineEdit* edit = env.Edit();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  ProcessEvents();
  QTest::keyClicks(edit, "2024-03-15");
  env.Key(edit, Qt::Key_Return);
  // The typed text is recognised as a date and stored as one, not as a string.
  EXPECT_EQ(env.w->Document().Sheet()->FindCell(0, 0)->ContentType, ctDateTime);
  EXPECT_EQ((TPoint{env.g()->CurrentCol, env.g()->CurrentRow}), (TPoint{1, 2}));
  EXPECT_EQ(env.w->NameBox->Contents(), "A2");
  EXPECT_EQ(env.w->CellEdit->Contents(), "below");
  EXPECT_EQ(QApplication::focusWidget(), panel);
  // The date cell shows a date in the field.
  env.g()->SetCurrentCell(1, 1);
  ProcessEvents();
  // The field shows the stored date in month/day/year form and not the characters that were typed.
  EXPECT_EQ(env.w->CellEdit->Contents(), "3/15/2024");

  // On the sheet's last row the cell stays and the field shows what it now holds.
  env.g()->SetCurrentCell(1, 1048576);
  edit->setFocus();
  // Typing replaces a selection, so the cell ends up with "25%" alone, whatever the field showed
  // before.
  edit->selectAll();
  QTest::keyClicks(edit, "25%");
  env.Key(edit, Qt::Key_Return);
  // There is no row below 1048576, so Return stores the value without moving.
  EXPECT_EQ(env.g()->CurrentRow, 1048576);
  EXPECT_EQ(env.w->CellEdit->Contents(), "25%");
  // The title counts the lines the grid grew to.
  EXPECT_EQ(env.Window()->windowTitle().toStdString(), "ORLA <*> Columns:20 Rows:1048577");
}

// After Set the new current cell takes a paste.
TEST(CellText, PasteAfterSetPastesIntoTheNewCell) {
  WindowEnv env;
  env.w->Document().Sheet()->WriteTextAt(0, 0, "copied");
  env.g()->SetCurrentCell(1, 1);
  env.w->CopyClick(nullptr);
  env.g()->SetCurrentCell(3, 3);
  env.w->CellEdit->SetContents("typed");
  // Writes C3 and moves to C4 without a separate selection step. In the sheet's terms the typed
  // text is then at (2, 2) and the paste goes to (3, 2).
  env.w->CellTextSet(nullptr);
  env.w->PasteClick(nullptr);
  EXPECT_EQ(env.w->Document().Sheet()->ReadAsTextAt(2, 2), "typed");
  EXPECT_EQ(env.w->Document().Sheet()->ReadAsTextAt(3, 2), "copied");
}

TEST(CellText, DoubleClickGivesTheKeyboardToTheField) {
  WindowEnv env;
  // Double-clicks the middle of B2 through the grid's handler; the keyboard must then be in the
  // field, ready for editing.
  bool eat = false;
  const TRect r = env.g()->CellRect(2, 2);
  env.g()->DblClick(env.g(), mmbLeft, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, eat);
  ProcessEvents();
  EXPECT_EQ(QApplication::focusWidget(), env.Edit());
}

// A value typed into the field that the cell's validation refuses: Retry and No keep it in
// the field, selected, with the keyboard; Cancel shows the cell's value again and gives the
// keyboard back to the grid. The cursor stays on the cell either way.
TEST(CellText, RefusedValueInTheField) {
  struct Case {
    TsValidationErrorStyle style;
    const char* answer;
    const char* field;  // the field afterwards
    bool fieldKeeps;    // the field keeps the keyboard, its text selected
  } cases[] = {
      {TsValidationErrorStyle::Stop, "Retry", "12", true},
      {TsValidationErrorStyle::Stop, "Cancel", "4", false},
      {TsValidationErrorStyle::Warning, "No", "12", true},
      {TsValidationErrorStyle::Warning, "Cancel", "4", false},
      {TsValidationErrorStyle::Information, "Cancel", "4", false},
  };
  for (const Case& c : cases) {
    WindowEnv env;
    TsWorksheet* ws = env.w->Document().Sheet();
    TsDataValidation v;
    // Row and column 0 to 0: the rule covers A1 alone. With whole numbers from 1 to 10 it accepts
    // the stored 4 and refuses the typed 12.
    v.Ranges = {{0, 0, 0, 0}};
    v.Kind = TsValidationKind::WholeNumber;
    v.Formula1 = "1";
    v.Formula2 = "10";
    v.ErrorStyle = c.style;
    ws->DataValidations.Add(v);
    ws->WriteNumberAt(0, 0, 4);
    env.g()->SetCurrentCell(1, 1);
    ProcessEvents();
    QLineEdit* edit = env.Edit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // With the old value selected, typing "12" replaces it; otherwise the digits would be added to
    // the 4.
    edit->selectAll();
    ProcessEvents();
    ScriptedRequests requests;
    requests.Answer(c.answer);
    QTest::keyClicks(edit, "12");
    env.Key(edit, Qt::Key_Return);
    // Names the case in each failure message, since the plain checks below carry on after a
    // failure.
    const std::string what = std::string(c.answer) + " " + ValidationErrorStyleName(c.style);
    EXPECT_EQ(requests.Shown().size(), 1u) << what;
    EXPECT_EQ(ws->ReadAsTextAt(0, 0), "4") << what;
    EXPECT_EQ((TPoint{env.g()->CurrentCol, env.g()->CurrentRow}), (TPoint{1, 1})) << what;
    EXPECT_EQ(env.w->CellEdit->Contents(), c.field) << what;
    if (c.fieldKeeps) {
      EXPECT_EQ(QApplication::focusWidget(), edit) << what;
      // With the whole refused text selected, the next key typed replaces it.
      EXPECT_EQ(edit->selectedText().toStdString(), c.field) << what;
    } else {
      EXPECT_EQ(QApplication::focusWidget(), tk::ObjectWidget(env.g()->DrawPanel->MUIObj)) << what;
    }
  }
}

// ---- Size ------------------------------------------------------------------------------------

TEST(MainWindow, ProposedSize) {
  WindowEnv env;
  EXPECT_EQ(env.w->ProposedSize().X, 4);
  EXPECT_EQ(env.w->ProposedSize().Y, 4);
  // The value is in K3. One more than its column 11 gives 12, and one more than its row 3 gives 4,
  // which is also the empty sheet's figure, so only X changes.
  env.w->Document().Sheet()->WriteNumberAt(2, 10, 1);
  EXPECT_EQ(env.w->ProposedSize().X, 12);
  EXPECT_EQ(env.w->ProposedSize().Y, 4);
  env.w->ApplySize(25, 50);
  EXPECT_EQ(env.w->Title(), "ORLA <*> Columns:25 Rows:50");
}

TEST(MainWindow, SetSizeWindowProposesAndApplies) {
  WindowEnv env;
  env.w->Document().Sheet()->WriteNumberAt(2, 10, 1);
  env.w->SetSizeClick(nullptr);
  ProcessEvents();
  // The window's command has to connect the Auto handler; calling it without this check could end
  // the whole test program.
  ASSERT_TRUE(SetSizeWin->OnAuto);
  SetSizeWin->OnAuto(SetSizeWin);
  // Auto fills in the proposal for a value in K3: 12 columns and 4 rows. The figures set next
  // replace it.
  EXPECT_EQ(SetSizeWin->Columns(), 12);
  EXPECT_EQ(SetSizeWin->Rows(), 4);
  SetSizeWin->SetColumns(30);
  SetSizeWin->SetRows(45);
  // Calls the window's handler directly, without pressing the dialog's button, so the test closes
  // the dialog itself at the end.
  env.w->SetSizeOK(nullptr);
  EXPECT_EQ(env.w->Title(), "ORLA <*> Columns:30 Rows:45");
  SetSizeWin->Close();
}

TEST(MainWindow, SortOfOneCellAsksForARange) {
  WindowEnv env;
  env.g()->SetCurrentCell(2, 2);
  env.g()->SetAllSelected(false);
  // The sheet is empty, so B2 has no neighbours from which a range could be made.
  ScriptedRequests requests;
  requests.Answer("OK");
  env.w->SortClick(nullptr);
  ASSERT_EQ(requests.Shown().size(), 1u);
  EXPECT_EQ(requests.Shown()[0].text, "There is nothing beside this cell to sort: select the range to sort.");
}

// Sort on one cell of a block offers the block around it, which becomes the selection.
TEST(MainWindow, SortOfOneCellTakesTheDataRegion) {
  WindowEnv env;
  TsWorksheet* s = env.w->Document().Sheet();
  s->WriteTextAt(1, 1, "name");  // B2:C5, with D6 touching it at a corner
  s->WriteTextAt(1, 2, "size");
  // Row indexes 2 to 4 put 8, 7 and 6 into C3:C5. The text after the loop goes to D6, which
  // touches C5 only diagonally; that is enough to stretch the region to D6.
  for (uint32_t r = 2; r <= 4; ++r) s->WriteNumberAt(r, 2, 10 - r);
  s->WriteTextAt(5, 3, "note");
  env.g()->SetCurrentCell(3, 4);  // C4
  env.g()->SelectCurrentOnly();
  std::string title;
  // Set up before SortClick, because the title has to be read from the Sort window while the
  // command is under way: it is compared as soon as SortClick returns. The step also closes the
  // window.
  testing::DriverClock clock([] { SortWin->Close(); });
  clock.Then([&] {
    title = SortWin->Title();
    SortWin->Close();
  });
  env.w->SortClick(nullptr);
  EXPECT_EQ(title, "Sort B2:D6");
  int32_t c1, r1, c2, r2;
  // The four numbers start out unset, so the test stops here if there are no bounds to read.
  ASSERT_TRUE(env.g()->SelectionBounds(c1, r1, c2, r2));
  EXPECT_EQ(std::vector<int32_t>({c1, r1, c2, r2}), std::vector<int32_t>({2, 2, 4, 6}));
  // The selection grows to the region, but the current cell stays at C4, where the user left it.
  EXPECT_EQ(env.g()->CurrentCol, 3);
  EXPECT_EQ(env.g()->CurrentRow, 4);
}

// ---- Toolbar ---------------------------------------------------------------------------------

TEST(Toolbar, FocusShowsTheStyleAndAButtonWritesIt) {
  WindowEnv env;
  TsWorksheet* s = env.w->Document().Sheet();
  // Strike-out is there to show that a style other than the one pressed survives when Italic is
  // added.
  s->WriteFontStyle(s->GetCell(1, 1), TsFontStyles{fssBold, fssStrikeOut});
  s->WriteNumberAt(3, 3, 1);
  // Clears the mark left by the set-up above, so that a change noticed below can only come from
  // showing the styles.
  env.w->Document().SetModified(false);
  env.g()->SetCurrentCell(2, 2);
  ProcessEvents();
  EXPECT_TRUE(env.w->BoldButton->Selected());
  EXPECT_FALSE(env.w->ItalicButton->Selected());
  EXPECT_FALSE(env.w->Document().Modified());  // showing writes nothing

  env.g()->SetAllSelected(false);
  env.Drag(4, 4, 4, 5);  // selects (4,4) and (4,5); the current cell moves along
  env.g()->SetCurrentCell(2, 2);
  env.g()->MoveFocus(2, 2);
  ProcessEvents();
  // Taken before the button is pressed, as the loop below checks that many cells.
  const int32_t selected = env.g()->SelectionCount();
  env.w->ItalicButton->SetSelected(true);
  ProcessEvents();
  // Italic joins each cell's own styles.
  EXPECT_EQ(env.g()->GetFontStyle(2, 2), (TsFontStyles{fssBold, fssItalic, fssStrikeOut}));
  for (int32_t i = 0; i < selected; ++i) {
    const TPoint p = env.g()->GetSelection(i);
    // B2 was checked above; it has styles of its own, while the other selected cells had none and
    // must now be italic only.
    if (p.X == 2 && p.Y == 2) continue;
    EXPECT_EQ(env.g()->GetFontStyle(p.X, p.Y), TsFontStyles{fssItalic}) << p.X << "," << p.Y;
  }
}

// B, I and U each change their own style only: over a block of differently styled cells, Bold
// keeps the italic and underline the cells have, and taking Bold away again keeps them too.
TEST(Toolbar, StyleButtonsToggleOnlyTheirOwnStyle) {
  WindowEnv env;
  TsWorksheet* s = env.w->Document().Sheet();
  s->WriteFontStyle(s->WriteTextAt(0, 0, "a1"), TsFontStyles{fssItalic});
  s->WriteFontStyle(s->WriteTextAt(1, 1, "b2"), TsFontStyles{fssUnderline, fssItalic});
  s->WriteTextAt(2, 0, "a3");
  env.g()->SetCurrentCell(2, 2);  // away from A1, so that the drag brings A1's styles to the buttons
  env.Drag(1, 1, 2, 3);           // A1:B3, A1 current
  ProcessEvents();
  ASSERT_TRUE(env.w->ItalicButton->Selected());
  // One button press and the styles that A1, B2 and A3 must have after it. The steps build on each
  // other, so their order matters.
  struct Step {
    TMUIButton* button;
    bool on;
    TsFontStyles a1, b2, a3;
  };
  // A3 starts plain and goes through bold, bold with underline, and underline; taking Italic away
  // then changes nothing, as it never had it. B2 is underlined from the start, so the Underline
  // step leaves it as it was.
  const Step steps[] = {
      {env.w->BoldButton, true, {fssBold, fssItalic}, {fssBold, fssUnderline, fssItalic}, {fssBold}},
      {env.w->UnderlineButton, true, {fssBold, fssItalic, fssUnderline}, {fssBold, fssUnderline, fssItalic}, {fssBold, fssUnderline}},
      {env.w->BoldButton, false, {fssItalic, fssUnderline}, {fssUnderline, fssItalic}, {fssUnderline}},
      {env.w->ItalicButton, false, {fssUnderline}, {fssUnderline}, {fssUnderline}},
  };
  for (const Step& st : steps) {
    st.button->SetSelected(st.on);
    ProcessEvents();
    EXPECT_EQ(env.g()->GetFontStyle(1, 1), st.a1);
    EXPECT_EQ(env.g()->GetFontStyle(2, 2), st.b2);
    EXPECT_EQ(env.g()->GetFontStyle(1, 3), st.a3);
  }
}

// A click on a column's header and then Bold formats the column: its format in the sheet, its
// stored cells, no cell for each of its rows; an empty cell of it then shows Bold on the
// button. A row's header does the same for the row.
TEST(Toolbar, HeaderClickThenStyleFormatsTheWholeLine) {
  WindowEnv env;
  TsWorksheet* s = env.w->Document().Sheet();
  s->WriteFontStyle(s->WriteTextAt(1, 1, "b2"), TsFontStyles{fssItalic});
  s->WriteTextAt(0, 2, "c1");
  env.w->Document().SetModified(false);
  env.Drag(2, 0, 2, 0);  // the header of column B
  env.w->BoldButton->SetSelected(true);
  ProcessEvents();
  // Still just B2 and C1: the column's format is kept once for the column and no empty cells are
  // made to carry it.
  EXPECT_EQ(s->GetCellCount(), 2u);
  EXPECT_TRUE(env.w->Document().Modified());
  // The way to the column's style: column to format index, index to cell format, and from there to
  // the font, which holds the bold flag.
  const TsCellFormat* col = env.w->Document().Workbook()->GetPointerToCellFormat(s->GetColFormatIndex(1));
  EXPECT_EQ(env.w->Document().Workbook()->GetFont(col->FontIndex)->Style, TsFontStyles{fssBold});
  EXPECT_EQ(env.g()->GetFontStyle(2, 2), (TsFontStyles{fssBold, fssItalic}));
  EXPECT_EQ(env.g()->GetFontStyle(3, 1), TsFontStyles{});
  env.g()->SetAllSelected(false);
  // Goes to C5, outside the column, first, so that the button's state at B7 comes from showing
  // that cell and is not left over from the press.
  env.g()->MoveFocus(3, 5);
  env.g()->MoveFocus(2, 7);  // an empty cell of column B
  ProcessEvents();
  EXPECT_TRUE(env.w->BoldButton->Selected());
  EXPECT_EQ(s->GetCellCount(), 2u);

  env.Drag(0, 4, 0, 4);  // the header of row 4
  env.w->CenterButton->SetSelected(true);
  ProcessEvents();
  const TsCellFormat* row = env.w->Document().Workbook()->GetPointerToCellFormat(s->GetRowFormatIndex(3));
  EXPECT_EQ(row->HorAlignment, haCenter);
  EXPECT_EQ(env.g()->GetHorAlignment(2, 4), haCenter);  // where row 4 meets the bold column
  EXPECT_EQ(env.g()->GetFontStyle(2, 4), TsFontStyles{fssBold});
  // The third cell is B4, where the two lines cross: neither the column's bold nor the row's
  // centring alone describes it, so it needs a format of its own.
  EXPECT_EQ(s->GetCellCount(), 3u);
}

TEST(Toolbar, AlignmentButtonsActAsARadioGroup) {
  WindowEnv env;
  env.g()->SetCurrentCell(1, 1);
  ProcessEvents();
  env.w->LeftButton->SetSelected(true);
  ProcessEvents();
  EXPECT_EQ(env.g()->GetHorAlignment(1, 1), haLeft);
  env.w->CenterButton->SetSelected(true);
  ProcessEvents();
  EXPECT_FALSE(env.w->LeftButton->Selected());
  EXPECT_FALSE(env.w->RightButton->Selected());
  EXPECT_EQ(env.g()->GetHorAlignment(1, 1), haCenter);
  // Releasing the pressed button does not fall back to left but removes the cell's own alignment.
  env.w->CenterButton->SetSelected(false);
  ProcessEvents();
  EXPECT_EQ(env.g()->GetHorAlignment(1, 1), haDefault);
}

TEST(Toolbar, LeftBorderOverABlockReplacesEveryBorder) {
  WindowEnv env;
  // Gives all nine cells of A1:C3 a border on every side, so that any side left over after the
  // command shows up.
  TsWorksheet* s = env.w->Document().Sheet();
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 3; ++c)
      s->WriteBordersAt(r, c, TsCellBorders{cbNorth, cbSouth, cbEast, cbWest});
  env.Drag(1, 1, 3, 3);
  env.w->BorderSelect(nullptr, blLeft);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 3; ++c) {
      // Only the block's outer left edge stays, so column A keeps its west side and the other
      // cells lose all four.
      const TsCellBorders want = c == 0 ? TsCellBorders{cbWest} : TsCellBorders{};
      EXPECT_EQ(s->ReadCellBorders(s->FindCell(r, c)), want) << r << "," << c;
    }
}

TEST(Toolbar, ColourGoesToTheSelectedCellsOnly) {
  WindowEnv env;
  TsWorksheet* s = env.w->Document().Sheet();
  env.g()->SetCurrentCell(1, 1);
  env.g()->SetAllSelected(false);
  // Nothing is selected. The current cell alone is no target, so no cell is made and the workbook
  // stays unmodified. The false picks the background, as the checks at the end read it back from
  // there.
  env.w->ApplyColor(false, 0x0000FF);
  EXPECT_EQ(s->GetCellCount(), 0u);
  EXPECT_FALSE(env.w->Document().Modified());
  env.Drag(2, 2, 2, 3);
  env.w->ApplyColor(false, 0x0000FF);
  // The drag covered B2 and B3, which are (1, 1) and (2, 1) in the sheet's terms.
  EXPECT_EQ(s->ReadBackgroundColor(s->FindCell(1, 1)), 0x0000FFu);
  EXPECT_EQ(s->ReadBackgroundColor(s->FindCell(2, 1)), 0x0000FFu);
}

// ---- Sheets ----------------------------------------------------------------------------------

TEST(Sheets, AddRemoveAndRename) {
  WindowEnv env;
  // The shown sheet's tab: its index and name.
  auto shown = [&] {
    // Gives position, count and name in one string, such as "2/2  (New Worksheet)". The position
    // is counted from 1; if no tab is current, the name is left empty and the list is not indexed
    // with a negative number.
    const int32_t i = env.w->SheetTabs->Current();
    return std::to_string(i + 1) + "/" + std::to_string(env.w->SheetTabs->Tabs().size()) + "  (" +
           (i < 0 ? std::string() : env.w->SheetTabs->Tabs()[size_t(i)].Name) + ")";
  };
  env.w->AddSheetClick(nullptr);
  EXPECT_EQ(shown(), "2/2  (New Worksheet)");
  {
    ScriptedRequests requests;
    // Removing a sheet asks first; this is the button that confirms it.
    requests.Answer("Remove");
    env.w->RemoveSheetClick(nullptr);
  }
  EXPECT_EQ(shown(), "1/1  (My Worksheet)");
  // Adding and removing sheets came before, so the mark is cleared to show that the rename sets it
  // by itself.
  env.w->Document().SetModified(false);
  env.w->RenameSheet("Data");
  EXPECT_EQ(shown(), "1/1  (Data)");
  EXPECT_TRUE(env.w->Document().Modified());
  // The check for names in use must leave out the sheet itself, or a change of case alone would be
  // refused.
  env.w->RenameSheet("DATA");  // its own name in another case
  EXPECT_EQ(shown(), "1/1  (DATA)");

  env.w->AddSheetClick(nullptr);
  // An empty name, one with a slash, and "DATA", which now belongs to the other sheet because the
  // new one is shown. Each is refused with one box, and the shown sheet keeps its name.
  for (const std::string bad : {"", "a/b", "DATA"}) {
    SCOPED_TRACE(bad);
    ScriptedRequests requests;
    requests.Answer("OK");
    env.w->RenameSheet(bad);
    ASSERT_EQ(requests.Shown().size(), 1u);
    EXPECT_EQ(requests.Shown()[0].title, "Message");
    EXPECT_EQ(requests.Shown()[0].text, "\"" + bad + "\" is not a valid worksheet name.");
    EXPECT_EQ(shown(), "2/2  (New Worksheet)");
  }
}

}  // namespace
}  // namespace orla
