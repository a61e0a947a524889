// The main window as a user works it: menus by mouse and keys, message boxes by keys, where
// windows and pop-ups open, and the window's size kept between runs.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "../platform/gui_test_env.h"
#include "dialog_env.h"
#include "orla/app/widgets/border_button.h"
#include "orla/document/sheet_commands.h"
#include "orla/app/widgets/color_button.h"
#include "orla/app/dialogs/format_win.h"
#include "orla/app/dialogs/ask_text_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/app/dialogs/search_win.h"
#include "orla/app/dialogs/set_size_win.h"
#include "orla/app/dialogs/sort_win.h"
#include "orla/app/window/window_settings.h"
#include "orla/gui/dialog.h"
#include "orla/gui/group.h"

namespace orla {
namespace {

using testing::ProcessEvents;
using testing::ScriptedRequests;

// The window keeps its size in the user's settings: these tests keep theirs in a folder of
// their own, set before any test runs.
const std::string kConfigHome = [] {
  std::string dir = ::testing::TempDir() + "orla_menus_config_" + std::to_string(::getpid());
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  return dir;
}();

QWidget* WidgetOf(TMUIRootClass* o) { return tk::ObjectWidget(o->MUIObj); }

QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

class WindowEnv {
 public:
  explicit WindowEnv(bool fixedSize = true) {
    app_ = std::make_unique<TMUIApplication>();
    w = new TMainWindow;
    CreateDialogWindows();
    // As the event loop sets it: message boxes stand over this window.
    MUIApp->MainWindow = w;
    if (fixedSize) {
      w->SetWidth(780);
      w->SetHeight(560);
    }
    w->Show();
    EXPECT_TRUE(w->Open());
    ProcessEvents();
    QApplication::setActiveWindow(Window());
    ProcessEvents();
  }
  ~WindowEnv() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (w->Open()) w->Close();
    ForgetDialogWindows();
  }
  WindowEnv(const WindowEnv&) = delete;
  WindowEnv& operator=(const WindowEnv&) = delete;

  TOfficeGrid* g() { return w->Grid; }
  QWidget* Window() { return WidgetOf(w)->window(); }
  QWidget* Panel() { return WidgetOf(g()->DrawPanel); }
  QMenuBar* Bar() { return Window()->findChild<QMenuBar*>(); }
  QAction* MenuTitle(const QString& text) {
    for (QAction* a : Bar()->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Opens a menu by a click on its title; the open pop-up.
  QMenu* OpenMenu(const QString& text) {
    QAction* title = MenuTitle(text);
    EXPECT_NE(title, nullptr) << text.toStdString();
    if (!title) return nullptr;
    QTest::mouseClick(Bar(), Qt::LeftButton, {}, Bar()->actionGeometry(title).center());
    ProcessEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  // Selects the block between two grid cells by dragging over it.
  void Drag(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    bool eat = false;
    const TRect a = g()->CellRect(c1, r1), b = g()->CellRect(c2, r2);
    g()->MouseDown(g(), mmbLeft, (a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2, eat);
    g()->MouseMove(g(), (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    g()->MouseUp(g(), mmbLeft, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2, eat);
    ProcessEvents();
  }
  static QAction* Item(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text().section('\t', 0, 0) == text) return a;
    return nullptr;
  }

  TMainWindow* w = nullptr;

 private:
  std::unique_ptr<TMUIApplication> app_;
};

// ---- Menus -----------------------------------------------------------------------------------

// An item that lies over the grid is chosen by a click, and the click stays in the menu: the
// current cell does not move.
TEST(Menus, ClickOnAnItemOverTheGridChoosesIt) {
  WindowEnv env;
  env.g()->SetCurrentCell(1, 1);
  ProcessEvents();
  QMenu* menu = env.OpenMenu("&Project");
  ASSERT_NE(menu, nullptr);
  QAction* add = WindowEnv::Item(menu, "A&dd Sheet");
  ASSERT_NE(add, nullptr);
  // The item really lies over the grid.
  const QPoint itemOnScreen = menu->mapToGlobal(menu->actionGeometry(add).center());
  ASSERT_TRUE(env.Panel()->rect().contains(env.Panel()->mapFromGlobal(itemOnScreen)));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(add).center());
  ProcessEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(env.w->Document().SheetCount(), 2);
  EXPECT_EQ(env.g()->CurrentCol, 1);
  EXPECT_EQ(env.g()->CurrentRow, 1);
}

// Keys in an open menu move in the menu, not the grid's cursor.
TEST(Menus, KeysWorkTheOpenMenu) {
  struct Case {
    const char* name;
    std::vector<Qt::Key> keys;
    int sheets;  // after the keys
    bool open;   // the menu still open
  } cases[] = {
      {"arrows then Return",
       {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 2, false},
      {"access letter", {Qt::Key_D}, 2, false},
      {"Escape", {Qt::Key_Down, Qt::Key_Escape}, 1, false},
      {"arrows only", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowEnv env;
    env.g()->SetCurrentCell(2, 2);
    ProcessEvents();
    QMenu* menu = env.OpenMenu("&Project");
    ASSERT_NE(menu, nullptr);
    for (Qt::Key k : c.keys) {
      QWidget* to = QApplication::activePopupWidget();
      ASSERT_NE(to, nullptr);
      QTest::keyClick(to, k);
      ProcessEvents();
    }
    EXPECT_EQ(env.w->Document().SheetCount(), c.sheets);
    EXPECT_EQ(QApplication::activePopupWidget() != nullptr, c.open);
    EXPECT_EQ(env.g()->CurrentCol, 2);
    EXPECT_EQ(env.g()->CurrentRow, 2);
  }
}

// Alt with a menu's access letter opens it from the grid; the item's letter chooses.
TEST(Menus, AltAndAccessLettersFromTheGrid) {
  WindowEnv env;
  env.g()->SetCurrentCell(1, 1);
  env.Panel()->setFocus();
  ProcessEvents();
  QTest::keyClick(env.Panel(), Qt::Key_P, Qt::AltModifier);
  ProcessEvents();
  QWidget* menu = QApplication::activePopupWidget();
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(menu, Qt::Key_D);
  ProcessEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(env.w->Document().SheetCount(), 2);
  EXPECT_EQ(env.g()->CurrentRow, 1);
}

// Every menu and item has an access letter, none twice within one menu.
TEST(Menus, AccessLettersAreUniquePerMenu) {
  WindowEnv env;
  auto letterOf = [](QAction* a) {
    const QString t = a->text().section('\t', 0, 0).replace("&&", "");
    const qsizetype amp = t.indexOf('&');
    return amp >= 0 && amp + 1 < t.size() ? t[amp + 1].toLower() : QChar();
  };
  std::vector<QChar> titles;
  for (QAction* m : env.Bar()->actions()) {
    titles.push_back(letterOf(m));
    std::vector<QChar> letters;
    for (QAction* a : m->menu()->actions()) {
      if (a->isSeparator()) continue;
      const QChar letter = letterOf(a);
      EXPECT_FALSE(letter.isNull()) << a->text().toStdString();
      EXPECT_EQ(std::count(letters.begin(), letters.end(), letter), 0) << a->text().toStdString();
      letters.push_back(letter);
    }
  }
  EXPECT_EQ(titles, (std::vector<QChar>{'p', 'e', 'i', 'o', 'v', 'h'}));
}

// Each standard key reaches its command from the grid.
TEST(Menus, StandardKeysReachTheirCommands) {
  struct Case {
    QKeySequence key;
    std::string requesterTitle;
  } cases[] = {
      {QKeySequence("Ctrl+O"), "Select Spreadsheet file to load"},
      {QKeySequence("Ctrl+Shift+S"), "Select file name to save"},
      // A workbook never saved asks for a name on Save as well.
      {QKeySequence("Ctrl+S"), "Select file name to save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toString().toStdString());
    WindowEnv env;
    env.Panel()->setFocus();
    ProcessEvents();
    ScriptedRequests requests;
    requests.AnswerFile({});  // cancelled
    QTest::keySequence(env.Panel(), c.key);
    ProcessEvents();
    ASSERT_EQ(requests.FilesShown().size(), 1u);
    EXPECT_EQ(requests.FilesShown()[0].title, c.requesterTitle);
  }
  {
    // Ctrl+N on a fresh workbook replaces it without a question; Ctrl+Q closes the window.
    WindowEnv env;
    AddSheet(env.w->Document());
    env.w->Document().SetModified(false);
    env.Panel()->setFocus();
    ProcessEvents();
    ScriptedRequests none;
    QTest::keySequence(env.Panel(), QKeySequence("Ctrl+N"));
    ProcessEvents();
    EXPECT_EQ(env.w->Document().SheetCount(), 1);
    QTest::keySequence(env.Panel(), QKeySequence("Ctrl+Q"));
    ProcessEvents();
    EXPECT_FALSE(env.w->Open());
  }
}

// ---- Message boxes ---------------------------------------------------------------------------

// Runs work, which shows a real message box, and sends keys to the box once it is up; the
// title of the box and what the window's grid cell and field held afterwards.
struct BoxRun {
  std::string title;
  bool keysSent = false;
};

BoxRun WithRealBox(const std::vector<std::pair<Qt::Key, QString>>& keys, const std::function<void()>& work) {
  tk::SetRequestHook(nullptr);
  BoxRun run;
  QTimer driver;
  driver.setSingleShot(true);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      driver.start(10);
      return;
    }
    run.title = box->windowTitle().toStdString();
    for (const auto& [key, text] : keys) {
      // The box's own focus (its default button), as the window system gives it the keys.
      QWidget* to = box->focusWidget() ? box->focusWidget() : box;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
      QApplication::sendEvent(to, &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
      QApplication::sendEvent(to, &release);
    }
    run.keysSent = true;
  });
  // A box the keys did not close is closed by its last button after a while.
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "the keys did not close the box";
      box->buttons().back()->click();
    }
  });
  driver.start(0);
  rescue.start(5000);
  work();
  ScriptedRequests restore;  // the failing hook is back
  return run;
}

TEST(MessageBoxes, ReturnSpaceAndEscapeAnswer) {
  struct Case {
    TStringArray buttons;
    Qt::Key key;
    QString text;
    int32_t result;
  } cases[] = {
      {{"Yes", "No", "Cancel"}, Qt::Key_Return, "\r", 1}, {{"Yes", "No", "Cancel"}, Qt::Key_Space, " ", 1},
      {{"Yes", "No", "Cancel"}, Qt::Key_Escape, "\x1b", 0}, {{"OK"}, Qt::Key_Escape, "\x1b", 0},
      {{"OK"}, Qt::Key_Return, "\r", 0},                    {{"Ignore", "Close Program"}, Qt::Key_Escape, "\x1b", 0},
  };
  WindowEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons.front() + " " + std::to_string(c.key));
    int32_t result = -1;
    const BoxRun run = WithRealBox({{c.key, c.text}}, [&] { result = MessageBox("Question", "Go on?", c.buttons); });
    EXPECT_TRUE(run.keysSent);
    EXPECT_EQ(result, c.result);
  }
}

// Keys typed while a box is up stay in the box: the grid behind keeps its cell and its text.
TEST(MessageBoxes, TypedKeysNeverReachTheWindowBehind) {
  WindowEnv env;
  env.w->Document().Sheet()->WriteFormulaAt(0, 0, "1+1");
  env.g()->SetCurrentCell(1, 1);
  env.Panel()->setFocus();
  ProcessEvents();
  const std::string before = env.g()->GetCellText(1, 1);
  const BoxRun run = WithRealBox({{Qt::Key_Z, "z"}, {Qt::Key_Z, "z"}, {Qt::Key_Down, ""}, {Qt::Key_Return, "\r"}},
                                 [&] { ShowMessage("Error in Formula", "Message"); });
  EXPECT_TRUE(run.keysSent);
  EXPECT_EQ(env.g()->CurrentRow, 1);
  // Whatever the grid would have begun, Return now ends it, one row further.
  env.Panel()->setFocus();
  QTest::keyClick(env.Panel(), Qt::Key_Return);
  ProcessEvents();
  EXPECT_EQ(env.g()->GetCellText(1, 1), before);
  EXPECT_EQ(env.g()->CurrentCol, 1);
  EXPECT_EQ(env.g()->CurrentRow, 2);
}

// The questions of the program take Escape: "Close Orla?" keeps the window, "Select range to
// sort." goes away.
TEST(MessageBoxes, EscapeOnTheProgramsQuestions) {
  {
    WindowEnv env;
    env.w->Document().SetModified(true);
    const BoxRun run = WithRealBox({{Qt::Key_Escape, "\x1b"}}, [&] { env.w->QuitClick(nullptr); });
    EXPECT_EQ(run.title, "Close Orla?");
    EXPECT_TRUE(env.w->Open());
    env.w->Document().SetModified(false);
  }
  {
    WindowEnv env;
    env.g()->SetCurrentCell(1, 1);
    const BoxRun run = WithRealBox({{Qt::Key_Escape, "\x1b"}}, [&] { env.w->SortClick(nullptr); });
    EXPECT_EQ(run.title, "Message");
    EXPECT_TRUE(run.keysSent);
    EXPECT_FALSE(SortWin->Open());
  }
}

// ---- Where windows open ----------------------------------------------------------------------

// The dialogs open centred on the main window, wherever it stands.
TEST(Windows, DialogsOpenCentredOnTheMainWindow) {
  WindowEnv env;
  env.Window()->move(Screen().x() + 15, Screen().y() + 25);
  ProcessEvents();
  const QPoint centre = env.Window()->frameGeometry().center();
  struct Case {
    const char* name;
    std::function<TMUIWindow*()> open;
  } cases[] = {
      {"set size", [&] { env.w->SetSizeClick(nullptr); return static_cast<TMUIWindow*>(SetSizeWin); }},
      {"format", [&] { env.w->FormatClick(nullptr); return static_cast<TMUIWindow*>(FormatWin); }},
      {"search", [&] { env.w->SearchClick(nullptr); return static_cast<TMUIWindow*>(SearchWin); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMUIWindow* d = c.open();
    ProcessEvents();
    ASSERT_TRUE(d->Open());
    const QRect at = WidgetOf(d)->frameGeometry();
    // Within the width of a frame.
    EXPECT_LE(std::abs(at.center().x() - centre.x()), 3) << at.x() << "," << at.y();
    EXPECT_LE(std::abs(at.center().y() - centre.y()), 3) << at.x() << "," << at.y();
    d->Close();
  }
  // The modal ones, looked at while they wait for the user.
  struct Modal {
    const char* name;
    TMUIWindow* win;
    std::function<void()> open;
  } modals[] = {
      {"rename", AskTextWin, [&] { env.w->RenameSheetClick(nullptr); }},
      {"sort", SortWin, [&] {
         env.g()->SetCurrentCell(1, 1);
         env.Drag(1, 1, 2, 3);
         env.w->SortClick(nullptr);
       }},
  };
  for (const Modal& m : modals) {
    SCOPED_TRACE(m.name);
    testing::DriverClock clock([&] { m.win->Close(); });
    QRect at;
    clock.Then([&] {
      at = WidgetOf(m.win)->frameGeometry();
      m.win->Close();
    });
    m.open();
    ASSERT_FALSE(at.isNull());
    EXPECT_LE(std::abs(at.center().x() - centre.x()), 3) << at.x() << "," << at.y();
    EXPECT_LE(std::abs(at.center().y() - centre.y()), 3) << at.x() << "," << at.y();
  }
}

// A window holding only the button, at the given place; the application object is the test's.
struct ButtonWindow {
  ButtonWindow(TMUIArea* button, int32_t left, int32_t top) {
    win = new TMUIWindow;
    auto* row = new TMUIGroup;
    row->SetHoriz(true);
    (new TMUIRectangle)->SetParent(row);
    button->SetParent(row);
    row->SetParent(win);
    win->SetLeftEdge(left);
    win->SetTopEdge(top);
    win->SetWidth(220);
    win->Show();
    ProcessEvents();
  }
  ~ButtonWindow() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    win->Close();
  }
  TMUIWindow* win;
};

bool IsPopup(QWidget* w) { return w && (w->windowFlags() & Qt::WindowType_Mask) == Qt::Popup; }

// Pop-ups open under their button, untitled, and inside the screen also at its right edge.
TEST(Windows, PopupsOpenUnderTheirButtonInsideTheScreen) {
  const QRect screen = Screen();
  struct Case {
    const char* name;
    int32_t left;  // of the window holding the button
  } cases[] = {{"left", screen.x() + 10}, {"right edge", screen.right() - 219}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AppEnv app;
    {
      auto* border = new TBorderButton;
      ButtonWindow holder(border, c.left, screen.y() + 40);
      QWidget* button = WidgetOf(border);
      ASSERT_NE(button, nullptr);
      testing::Click(button);
      ASSERT_TRUE(border->Popup->Open());
      QWidget* popup = WidgetOf(border->Popup);
      EXPECT_TRUE(IsPopup(popup));
      const QRect at = popup->geometry();
      EXPECT_TRUE(screen.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
      EXPECT_EQ(at.top(), button->mapToGlobal(QPoint(0, button->height())).y());
      // Where there is room, the pop-up starts at the button's left edge.
      if (screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), at.size()).translated(0, button->height()))) {
        EXPECT_EQ(at.left(), button->mapToGlobal(QPoint(0, 0)).x());
      }
    }
    {
      auto* colour = new TColorButton;
      ButtonWindow holder(colour, c.left, screen.y() + 40);
      QWidget* arrow = WidgetOf(colour->Arrow);
      ASSERT_NE(arrow, nullptr);
      testing::Click(arrow);
      ASSERT_TRUE(colour->PaletteWin->Open());
      QWidget* popup = WidgetOf(colour->PaletteWin);
      EXPECT_TRUE(IsPopup(popup));
      const QRect at = popup->geometry();
      EXPECT_TRUE(screen.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
      EXPECT_EQ(at.top(), arrow->mapToGlobal(QPoint(0, arrow->height())).y());
      // Escape leaves the pop-up.
      QTest::keyClick(popup, Qt::Key_Escape);
      ProcessEvents();
      EXPECT_FALSE(colour->PaletteWin->Open());
    }
  }
}

// ---- The main window's size ------------------------------------------------------------------

TEST(WindowSize, SettingsFileReadsOnlyPlausibleSizes) {
  const std::string path = kConfigHome + "/probe/window";
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    int32_t width, height;
  } cases[] = {
      {"written", "width=1200\nheight=700\n", true, 1200, 700},
      {"any order, other lines", "# size\nheight=640\r\nzoom=3\nwidth=900\n", true, 900, 640},
      {"too small", "width=10\nheight=700\n", false, 0, 0},
      {"huge", "width=99999999999999999999\nheight=700\n", false, 0, 0},
      {"negative", "width=-800\nheight=-600\n", false, 0, 0},
      {"one side missing", "width=800\n", false, 0, 0},
      {"not numbers", "width=wide\nheight=tall\n", false, 0, 0},
      {"binary", std::string("\0\xff\x01width", 9), false, 0, 0},
      {"beyond the first kilobytes", std::string(10000, '#') + "\nwidth=800\nheight=600\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWindowSize(path, {1, 1}));  // makes the folders
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    TWindowSize size;
    EXPECT_EQ(ReadWindowSize(path, size), c.ok);
    if (c.ok) {
      EXPECT_EQ(size.Width, c.width);
      EXPECT_EQ(size.Height, c.height);
    }
  }
  TWindowSize size;
  EXPECT_FALSE(ReadWindowSize(kConfigHome + "/none/window", size));
  EXPECT_FALSE(ReadWindowSize("", size));
  // A folder where the file belongs cannot be written; nothing breaks.
  EXPECT_FALSE(WriteWindowSize(path + "/below", {800, 600}));
}

// Without settings the window takes two thirds of the screen; closing it keeps its size,
// which the next start takes.
TEST(WindowSize, TwoThirdsOfTheScreenThenWhatTheUserLeft) {
  const std::string file = WindowSettingsPath();
  ASSERT_EQ(file, kConfigHome + "/orla/window");
  std::remove(file.c_str());
  {
    WindowEnv env(false);
    // Or the least the window's contents need.
    const QSize least = env.Window()->minimumSizeHint();
    EXPECT_NEAR(env.w->Width(), std::max(Screen().width() * 67 / 100, least.width()), 1);
    EXPECT_NEAR(env.w->Height(), std::max(Screen().height() * 67 / 100, least.height()), 1);
    env.Window()->resize(610, 430);
    ProcessEvents();
    env.w->QuitClick(nullptr);
    EXPECT_FALSE(env.w->Open());
  }
  TWindowSize kept;
  ASSERT_TRUE(ReadWindowSize(file, kept));
  EXPECT_EQ(kept.Width, 610);
  EXPECT_EQ(kept.Height, 430);
  {
    WindowEnv env(false);
    EXPECT_EQ(env.w->Width(), 610);
    EXPECT_EQ(env.w->Height(), 430);
    // A close the user cancels keeps the old size in the file.
    env.w->Document().SetModified(true);
    env.Window()->resize(500, 300);
    ScriptedRequests requests;
    requests.Answer("Cancel");
    env.w->QuitClick(nullptr);
    EXPECT_TRUE(env.w->Open());
    env.w->Document().SetModified(false);
  }
  ASSERT_TRUE(ReadWindowSize(file, kept));
  EXPECT_EQ(kept.Width, 610);
  // A size kept on a larger screen shrinks to this one.
  ASSERT_TRUE(WriteWindowSize(file, {Screen().width() + 3000, Screen().height() + 2000}));
  {
    WindowEnv env(false);
    EXPECT_LE(env.w->Width(), Screen().width());
    EXPECT_LE(env.w->Height(), Screen().height());
  }
  std::remove(file.c_str());
}

}  // namespace
}  // namespace orla
