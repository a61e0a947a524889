/*
 * Checks the MUI-style object layer on top of Qt, its requesters and its file name patterns
 * through their public calls. Objects are made by class name, driven with SetAttr and DoMethod,
 * read back with XGet, and disposed of at the root of their tree. Notifications call the hook
 * function Count, which records the triggering values in a vector owned by the test. Tests that
 * need widgets open a window first and look the widgets up afterwards. Some switches, such as the
 * refusals and the request hook, outlive a call, so a test sets them back before it ends.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include "gui_test_env.h"
#include "orla/platform/pattern.h"
#include "orla/platform/toolkit.h"

namespace orla::tk {
namespace {

const char* const kClassNames[] = {
    "Application.mui", "Window.mui", "Group.mui",  "Area.mui",     "Rectangle.mui", "Text.mui",
    "String.mui",      "Prop.mui",   "Scrollbar.mui", "Menustrip.mui", "Menu.mui",   "Menuitem.mui",
    "Virtgroup.mui",   "Scrollgroup.mui", "Bitmap.mui", "Listview.mui", "List.mui",   "Cycle.mui",
    "Image.mui",       "Radio.mui",  "Coloradjust.mui"};

TEST(Toolkit, EveryClassNameMakesAnObjectAndUnknownNamesNone) {
  for (const char* name : kClassNames) {
    Object* obj = MUI_NewObjectA(name, nullptr);
    ASSERT_NE(obj, nullptr) << name;
    EXPECT_STREQ(ClassName(obj), name);
    MUI_DisposeObject(obj);
  }
  // Names must match exactly, including case and the .mui ending; the empty string and null yield
  // null as well.
  for (const char* name : {"Gadget.mui", "", "window.mui", "Window"}) EXPECT_EQ(MUI_NewObjectA(name, nullptr), nullptr) << name;
  EXPECT_EQ(MUI_NewObjectA(nullptr, nullptr), nullptr);
}

// Hook function for the notifications below. The vector comes in through h_Data, so a test can
// check both how often a hook ran and with which values; the vector must outlive the notifications
// that use it.
IPTR Count(Hook* hook, Object*, void* msg) {
  auto* seen = static_cast<std::vector<IPTR>*>(hook->h_Data);
  seen->push_back(static_cast<IPTR*>(msg)[0]);  // the value that triggered
  return 0;
}

TEST(Toolkit, NotificationsFireOnEverySetByTriggerValue) {
  Object* str = MUI_NewObjectA("String.mui", nullptr);
  std::vector<IPTR> every, onFalse;
  Hook h1{nullptr, nullptr, Count, Count, &every};
  Hook h2{nullptr, nullptr, Count, Count, &onFalse};
  // The 2 counts the values after it: the method to send and its argument. h1 fires on every set,
  // h2 when the value set is 0, so setting MUIA_Pressed to 1 leaves onFalse empty.
  DoMethod(str, MUIM_Notify, MUIA_String_Contents, MUIV_EveryTime, str, 2, MUIM_CallHook, &h1);
  DoMethod(str, MUIM_Notify, MUIA_Pressed, 0, str, 2, MUIM_CallHook, &h2);
  SetAttr(str, MUIA_String_Contents, reinterpret_cast<IPTR>("abc"));
  SetAttr(str, MUIA_String_Contents, reinterpret_cast<IPTR>("abc"));  // unchanged still fires
  EXPECT_EQ(every.size(), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(XGet(str, MUIA_String_Contents)), "abc");
  SetAttr(str, MUIA_Pressed, 1);
  SetAttr(str, MUIA_Pressed, 0);
  EXPECT_EQ(onFalse, std::vector<IPTR>{0});
  // The store keeps its own copy of a text.
  std::string temp = "temporary";
  SetAttr(str, MUIA_String_Contents, reinterpret_cast<IPTR>(temp.c_str()));
  temp = "changed!!";
  EXPECT_STREQ(reinterpret_cast<const char*>(XGet(str, MUIA_String_Contents)), "temporary");
  DoMethod(str, MUIM_KillNotifyAll);
  SetAttr(str, MUIA_String_Contents, reinterpret_cast<IPTR>("x"));
  EXPECT_EQ(every.size(), 3u);
  MUI_DisposeObject(str);
}

TEST(Toolkit, AttributesReadBackWhatWasAccepted) {
  Object* a = MUI_NewObjectA("Text.mui", nullptr);
  Object* b = MUI_NewObjectA("Text.mui", nullptr);
  TagItem tags[] = {{MUIA_Group_Child, reinterpret_cast<IPTR>(a)}, {MUIA_Group_Child, reinterpret_cast<IPTR>(b)},
                    {MUIA_Group_PageMode, 1}, {TAG_DONE, 0}};
  Object* g = MUI_NewObjectA("Group.mui", tags);
  // A page index out of range is moved to the nearest page: with two children 5 becomes 1 and -3
  // becomes 0.
  SetAttr(g, MUIA_Group_ActivePage, 5);
  EXPECT_EQ(XGet(g, MUIA_Group_ActivePage), 1);
  SetAttr(g, MUIA_Group_ActivePage, -3);
  EXPECT_EQ(XGet(g, MUIA_Group_ActivePage), 0);

  Object* prop = MUI_NewObjectA("Prop.mui", nullptr);
  SetAttr(prop, MUIA_Prop_Entries, 100);
  SetAttr(prop, MUIA_Prop_Visible, 10);
  // The first visible entry stops where the last screenful begins: 100 entries less 10 visible
  // leaves 90.
  SetAttr(prop, MUIA_Prop_First, 500);
  EXPECT_EQ(XGet(prop, MUIA_Prop_First), 90);

  Object* list = MUI_NewObjectA("List.mui", nullptr);
  EXPECT_EQ(XGet(list, MUIA_List_Active), -1);
  SetAttr(list, MUIA_List_ConstructHook, -1);
  SetAttr(list, MUIA_List_DestructHook, -1);
  DoMethod(list, MUIM_List_InsertSingle, "one", MUIV_List_Insert_Bottom);
  DoMethod(list, MUIM_List_InsertSingle, "two", MUIV_List_Insert_Bottom);
  SetAttr(list, MUIA_List_Active, 1);
  EXPECT_EQ(XGet(list, MUIA_List_Active), 1);
  // An index past the two entries clears the selection to -1 rather than being clamped like the
  // page index above.
  SetAttr(list, MUIA_List_Active, 7);
  EXPECT_EQ(XGet(list, MUIA_List_Active), -1);
  DoMethod(list, MUIM_List_Clear);
  EXPECT_EQ(XGet(list, MUIA_List_Entries), 0);
  // a and b are left out because they are members of g, which disposes of them; listing them would
  // free them twice.
  for (Object* o : {g, prop, list}) MUI_DisposeObject(o);
}

struct PanelData {
  int draws = 0;
  int others = 0;
};

// Counts a method, then hands it to the super class unchanged; without that last step MUIM_Notify
// would have no effect. The pointer in the instance data is still null while the object is being
// created, so methods arriving then go uncounted, which relies on instance data starting out as
// zeros.
IPTR PanelDispatcher(IClass* cl, Object* obj, Msg msg) {
  auto* d = static_cast<PanelData**>(INST_DATA(cl, obj));
  if (msg[0] == static_cast<IPTR>(MUIM_Draw) && *d) ++(*d)->draws;
  else if (*d) ++(*d)->others;
  return DoSuperMethodA(cl, obj, msg);
}

TEST(Toolkit, CustomClassSeesEveryMethodAndKeepsInstanceData) {
  MUI_CustomClass* mcc = MUI_CreateCustomClass(nullptr, "Area.mui", nullptr, sizeof(void*), PanelDispatcher);
  ASSERT_NE(mcc, nullptr);
  EXPECT_EQ(MUI_CreateCustomClass(nullptr, "NoSuch.mui", nullptr, 4, PanelDispatcher), nullptr);
  Object* obj = NewObjectA(mcc->mcc_Class, nullptr, nullptr);
  ASSERT_NE(obj, nullptr);
  PanelData data;
  *static_cast<PanelData**>(INST_DATA(mcc->mcc_Class, obj)) = &data;
  DoMethod(obj, MUIM_Draw, 1);
  std::vector<IPTR> seen;
  Hook h{nullptr, nullptr, Count, Count, &seen};
  DoMethod(obj, MUIM_Notify, MUIA_Selected, MUIV_EveryTime, obj, 2, MUIM_CallHook, &h);  // reaches the super class
  SetAttr(obj, MUIA_Selected, 1);
  EXPECT_EQ(data.draws, 1);
  // The one other method is the MUIM_Notify sent above. SetAttr and the hook call it sets off are
  // expected not to pass through the dispatcher.
  EXPECT_EQ(data.others, 1);
  EXPECT_EQ(seen.size(), 1u);
  MUI_DisposeObject(obj);
  EXPECT_TRUE(MUI_DeleteCustomClass(mcc));
}

TEST(Toolkit, DisposingAParentDisposesItsMembersAndWidgets) {
  Object* text = MUI_NewObjectA("Text.mui", nullptr);
  TagItem gt[] = {{MUIA_Group_Child, reinterpret_cast<IPTR>(text)}, {TAG_DONE, 0}};
  Object* group = MUI_NewObjectA("Group.mui", gt);
  TagItem wt[] = {{MUIA_Window_RootObject, reinterpret_cast<IPTR>(group)}, {TAG_DONE, 0}};
  Object* win = MUI_NewObjectA("Window.mui", wt);
  SetAttr(win, MUIA_Window_Open, 1);
  EXPECT_EQ(XGet(win, MUIA_Window_Open), 1);
  // A QPointer turns null when its widget is deleted, so the check after the disposal can see the
  // deletion without touching freed memory.
  QPointer<QWidget> textWidget = ObjectWidget(text);
  ASSERT_FALSE(textWidget.isNull());
  EXPECT_EQ(ObjectFromWidget(textWidget), text);
  EXPECT_EQ(XGet(text, MUIA_WindowObject), reinterpret_cast<IPTR>(win));
  MUI_DisposeObject(win);
  EXPECT_TRUE(textWidget.isNull());
}

// Rows of labels and spacers keep their height; the list between them takes the rest, and a
// size given as a share of the screen is that share.
TEST(Toolkit, SpareHeightGoesToWhatCanGrow) {
  auto row = [](const char* label) {
    Object* text = MUI_NewObjectA("Text.mui", nullptr);
    SetAttr(text, MUIA_Text_Contents, reinterpret_cast<IPTR>(label));
    Object* spacer = MUI_NewObjectA("Rectangle.mui", nullptr);
    TagItem t[] = {{MUIA_Group_Horiz, 1},
                   {MUIA_Group_Child, reinterpret_cast<IPTR>(text)},
                   {MUIA_Group_Child, reinterpret_cast<IPTR>(spacer)},
                   {TAG_DONE, 0}};
    return MUI_NewObjectA("Group.mui", t);
  };
  Object* top = row("top");
  Object* list = MUI_NewObjectA("List.mui", nullptr);
  Object* bottom = row("bottom");
  TagItem gt[] = {{MUIA_Group_Child, reinterpret_cast<IPTR>(top)},
                  {MUIA_Group_Child, reinterpret_cast<IPTR>(list)},
                  {MUIA_Group_Child, reinterpret_cast<IPTR>(bottom)},
                  {TAG_DONE, 0}};
  Object* root = MUI_NewObjectA("Group.mui", gt);
  // A height of 600 is in pixels, whereas the width of -150 stands for a share: the check below
  // expects half the available screen width.
  TagItem wt[] = {{MUIA_Window_RootObject, reinterpret_cast<IPTR>(root)},
                  {MUIA_Window_Height, 600},
                  {MUIA_Window_Width, IPTR(-150)},
                  {TAG_DONE, 0}};
  Object* win = MUI_NewObjectA("Window.mui", wt);
  SetAttr(win, MUIA_Window_Open, 1);
  QWidget* window = ObjectWidget(win);
  ASSERT_NE(window, nullptr);
  // Qt settles layouts through posted events, so sizes are read after these have run.
  QApplication::processEvents();
  EXPECT_EQ(window->width(), window->screen()->availableGeometry().width() / 2);
  EXPECT_EQ(window->height(), 600);
  for (Object* r : {top, bottom}) {
    QWidget* w = ObjectWidget(r);
    EXPECT_LE(w->height(), w->sizeHint().height() + 4);
  }
  EXPECT_GT(ObjectWidget(list)->height(), 450);
  MUI_DisposeObject(win);
}

TEST(Toolkit, RefusalHooksMakeCreationAndOpeningFail) {
  SetRefuseApplication(true);
  EXPECT_EQ(MUI_NewObjectA("Application.mui", nullptr), nullptr);
  SetRefuseApplication(false);
  Object* win = MUI_NewObjectA("Window.mui", nullptr);
  // SetAttr returns nothing to check here, so a refused opening shows by reading MUIA_Window_Open
  // back as 0. The refusal is lifted afterwards because it would hold for later tests too.
  SetRefuseWindowOpen(true);
  SetAttr(win, MUIA_Window_Open, 1);
  EXPECT_EQ(XGet(win, MUIA_Window_Open), 0);
  SetRefuseWindowOpen(false);
  MUI_DisposeObject(win);
}

TEST(Toolkit, ButtonClickThroughRealEventsReportsPressedFalseOnce) {
  TagItem bt[] = {{MUIA_Text_Contents, reinterpret_cast<IPTR>("OK")}, {MUIA_InputMode, MUIV_InputMode_RelVerify}, {TAG_DONE, 0}};
  Object* button = MUI_NewObjectA("Text.mui", bt);
  TagItem wt[] = {{MUIA_Window_RootObject, reinterpret_cast<IPTR>(button)}, {TAG_DONE, 0}};
  Object* win = MUI_NewObjectA("Window.mui", wt);
  std::vector<IPTR> ends;
  Hook h{nullptr, nullptr, Count, Count, &ends};
  // The trigger value 0 skips the press itself, so one click leaves a single entry, made on
  // release.
  DoMethod(button, MUIM_Notify, MUIA_Pressed, 0, button, 2, MUIM_CallHook, &h);
  SetAttr(win, MUIA_Window_Open, 1);
  testing::Click(testing::FindGadget("Text.mui", "OK"));
  EXPECT_EQ(ends.size(), 1u);
  MUI_DisposeObject(win);
}

TEST(Toolkit, ExceptionsAtQtEntryPointsWaitForTheLoop) {
  // Guard catches the exception and keeps the first one; the second is dropped. RethrowPending
  // clears what it throws, so calling it again does nothing.
  Guard([] { throw std::runtime_error("first"); });
  Guard([] { throw std::runtime_error("second"); });
  try {
    RethrowPending();
    FAIL() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_NO_THROW(RethrowPending());
}

TEST(Toolkit, BreakSignalEndsWait) {
  SignalBreak();
  // Wait returns the break bit out of a mask of two and takes it away, hence TakeBreak finds
  // nothing.
  EXPECT_EQ(Wait(1 | SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C);
  EXPECT_FALSE(TakeBreak());
  // By default SIGINT ends the process, so reaching the next line already shows that a handler is
  // installed.
  std::raise(SIGINT);  // Ctrl-C in the terminal
  EXPECT_EQ(Wait(1 | SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C);
}

// ---- Requesters ------------------------------------------------------------------------------

TEST(Requesters, ButtonsCountFromOneAndTheLastIsZero) {
  // Buttons count from 1 at the left, except that the last gives 0, which is why a lone OK gives
  // 0. An underscore in a label is not part of the text to press: "_Save" is pressed as "Save".
  struct Case {
    const char* buttons;
    const char* press;
    int32_t result;
  } cases[] = {{"Yes|No|Cancel", "Yes", 1}, {"Yes|No|Cancel", "No", 2}, {"Yes|No|Cancel", "Cancel", 0},
               {"OK", "OK", 0},             {"Ignore|Close Program", "Ignore", 1},
               {"Ignore|Close Program", "Close Program", 0}, {"_Save|_Discard", "Save", 1}};
  for (const auto& c : cases) {
    testing::ScriptedRequests script;
    script.Answer(c.press);
    EXPECT_EQ(MUI_RequestA(nullptr, nullptr, 0, "Message", c.buttons, "Question?"), c.result) << c.buttons << " " << c.press;
  }
}

TEST(Requesters, TextIsShownLiterallyInTheRealBox) {
  // The real box, answered through real events once it is up.
  SetRequestHook(nullptr);
  QString shown;
  // Queued before the call below because that call blocks until the box is answered; the timer
  // then fires in the box's own event loop, while the captured locals are still alive.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    }
    ASSERT_NE(box, nullptr);
    shown = box->text();
    QAbstractButton* no = nullptr;
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "No") no = b;
    ASSERT_NE(no, nullptr);
    testing::Click(no);
  });
  // The literal is split after \x1b because a following c would be read as another hex digit.
  // Escape and c vanish from the shown text, while percent signs and markup stay as they are.
  int32_t r = MUI_RequestA(nullptr, nullptr, 0, "Message", "Yes|No|Cancel", "50% done %s %d \x1b" "c<b>&amp;</b>");
  testing::ScriptedRequests restore;  // puts the failing hook back
  EXPECT_EQ(r, 2);
  EXPECT_EQ(shown.toStdString(), "50% done %s %d <b>&amp;</b>");
}

TEST(Requesters, FileRequesterReportsDrawerAndFiles) {
  testing::ScriptedRequests script;
  script.AnswerFile({true, "/data", {"a.ods", "b.csv"}});
  FileRequester* req = MUI_AllocAslRequest(ASL_FileRequest, nullptr);
  TagItem tags[] = {{ASLFR_DoSaveMode, 1}, {ASLFR_DoMultiSelect, 1}, {ASLFR_InitialDrawer, reinterpret_cast<IPTR>("PROGDIR:")},
                    {ASLFR_DoPatterns, 1}, {ASLFR_InitialPattern, reinterpret_cast<IPTR>("#?.ods")}, {TAG_DONE, 0}};
  ASSERT_EQ(MUI_AslRequest(req, tags), 1);
  EXPECT_EQ(req->rf_Drawer, "/data");
  EXPECT_EQ(req->rf_File, "a.ods");
  ASSERT_EQ(script.FilesShown().size(), 1u);
  EXPECT_FALSE(script.FilesShown()[0].multiSelect);  // never with save mode
  EXPECT_EQ(script.FilesShown()[0].drawer, ExpandDrawer("PROGDIR:"));
  EXPECT_EQ(script.FilesShown()[0].pattern, "#?.ods");
  MUI_FreeAslRequest(req);
}

// ---- Patterns ----------------------------------------------------------------------------------

TEST(Patterns, LoadPatternMatchesByExtensionIgnoringCase) {
  // #? stands for a run of characters, even an empty one, so ".csv" matches; "ods" fails for want
  // of the dot, and "x.ods.bak" because the whole name has to match. In the other cases # repeats
  // what follows, ~ negates it and ' takes the next character literally.
  const std::string load = "#?.(ods|xls|xlsx|csv|tcd|html|wikitable_pipes|wikitable_wikimedia)";
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {load.c_str(), "a.ODS", true},       {load.c_str(), "b.wikitable_pipes", true}, {load.c_str(), "c.xml", false},
      {load.c_str(), "ods", false},        {load.c_str(), "x.ods.bak", false},        {load.c_str(), ".csv", true},
      {"?.txt", "a.txt", true},            {"?.txt", "ab.txt", false},                {"#a.x", "aaa.x", true},
      {"[a-c]#?", "b1", true},             {"[a-c]#?", "d1", false},                  {"~(#?.bak)", "x.bak", false},
      {"~(#?.bak)", "x.ods", true},        {"'#?", "#x", true},                       {"'#?", "ax", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchPatternNoCase(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Patterns, MalformedPatternsMatchNothingAndNeverHang) {
  // Long input against nested repeats such as #(#(#(#?)))x can keep a plain backtracking matcher
  // busy practically for ever. The loop checks that matching comes back without throwing; refusal
  // to parse is checked on its own below.
  for (const char* p : {"#?.(ods|xls", "#?.ods)", "((", "[abc", "#", "'", "~", "a|b)", "#(#(#(#?)))x"})
    EXPECT_NO_THROW(MatchPatternNoCase(p, std::string(2000, 'a'))) << p;
  EXPECT_FALSE(FilePattern::Parse("#?.(ods|xls").has_value());
  EXPECT_FALSE(FilePattern::Parse("#?.ods)").has_value());
  // Nesting: a hundred levels are a pattern, thirty thousand a refusal, not a stack overflow.
  struct Nest {
    int depth;
    const char* open;
    const char* close;
    bool parses;
  } nests[] = {{99, "(", ")", true}, {30000, "(", ")", false}, {30000, "~", "", false},
               {30000, "#", "", false}};
  for (const Nest& n : nests) {
    std::string p;
    for (int i = 0; i < n.depth; ++i) p += n.open;
    p += "a";
    for (int i = 0; i < n.depth; ++i) p += n.close;
    EXPECT_EQ(FilePattern::Parse(p).has_value(), n.parses) << n.depth << n.open;
  }
}

TEST(Patterns, NameFiltersForTheFileDialog) {
  auto fp = FilePattern::Parse("#?.(ods|xls|csv)");
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->NameFilters(), (QStringList{"*.ods", "*.xls", "*.csv"}));
  // "#a" has no counterpart among the dialog's globs, so the filter falls back to showing
  // everything.
  auto any = FilePattern::Parse("#a");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->NameFilters(), QStringList{"*"});
}

}  // namespace
}  // namespace orla::tk
