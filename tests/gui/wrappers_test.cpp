/*
 * Tests the orla GUI wrappers from three sides: the creation tags they hand to the toolkit, the
 * toolkit objects built from those tags, and the Qt widgets that finally appear on screen. A
 * wrapper holds its settings as plain values until CreateObject, Show or a parent that already has
 * an object brings its own object to life; from then on setters act on the live object and events
 * come back through the On... callbacks. The tests therefore set properties first, then show or
 * run, then act like a user through the testing helpers, and finally compare callback counters.
 * Message boxes and file dialogs are answered by a script that must be filled before the call that
 * opens them.
 */
#include <QCloseEvent>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/gui_test_env.h"
#include "orla/gui/area.h"
#include "orla/gui/dialog.h"
#include "orla/gui/gadget.h"
#include "orla/gui/group.h"
#include "orla/gui/image.h"
#include "orla/gui/list.h"
#include "orla/gui/menu.h"
#include "orla/gui/window.h"

namespace orla {
namespace {

// Gives each test a new application, made before any window. Windows created with a bare new are
// picked up by that application's Run without being handed over. Locals of the test body are gone
// when TearDown destroys the application, so a callback that captures them by reference must not
// fire that late.
class Wrappers : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_unique<TMUIApplication>(); }
  void TearDown() override { app.reset(); }
  std::unique_ptr<TMUIApplication> app;
};

// Checks the rule behind GetCreateTags: a property still at its default adds no tag, so the
// toolkit's own default applies. The closing zero tag is present in Items() but not included in
// Count().
TEST_F(Wrappers, FreshWrappersPassNoTagsOfTheirOwn) {
  TMUIArea area;
  TATagList tags;
  area.GetCreateTags(tags);
  EXPECT_EQ(tags.Count(), 0u);
  EXPECT_EQ(tags.Items().back().ti_Tag, 0u);  // always closed

  // Each row builds a wrapper, collects its tags and names one tag to look for. Rows come largely
  // in pairs around a default: weight 100 is left out while weight 0 is passed, although 0 could
  // be mistaken for "unset". Some values are converted on the way: a maximum length of 100 goes
  // out as 101, the title "\x01" as the number 1, and the menu title "-" as -1.
  struct Case {
    const char* what;
    std::function<void(TATagList&)> fill;
    uint32_t tag;
    IPTR value;
    bool present;
  } cases[] = {
      {"weight 100", [](TATagList& t) { TMUIArea a; a.SetWeight(100); a.GetCreateTags(t); }, tk::MUIA_Weight, 0, false},
      {"weight 0", [](TATagList& t) { TMUIArea a; a.SetWeight(0); a.GetCreateTags(t); }, tk::MUIA_Weight, 0, true},
      {"inner left -1", [](TATagList& t) { TMUIArea a; a.GetCreateTags(t); }, tk::MUIA_InnerLeft, 0, false},
      {"inner left 0", [](TATagList& t) { TMUIArea a; a.SetInnerLeft(0); a.GetCreateTags(t); }, tk::MUIA_InnerLeft, 0, true},
      {"show me false", [](TATagList& t) { TMUIArea a; a.SetShowMe(false); a.GetCreateTags(t); }, tk::MUIA_ShowMe, 0, true},
      {"max len 79", [](TATagList& t) { TMUIString s; s.GetCreateTags(t); }, tk::MUIA_String_MaxLen, 0, false},
      {"max len 100", [](TATagList& t) { TMUIString s; s.SetMaxLen(100); s.GetCreateTags(t); }, tk::MUIA_String_MaxLen, 101, true},
      {"string frame", [](TATagList& t) { TMUIString s; s.GetCreateTags(t); }, tk::MUIA_Frame, tk::MUIV_Frame_String, true},
      {"checkmark weight", [](TATagList& t) { TMUICheckmark c; c.GetCreateTags(t); }, tk::MUIA_Weight, 0, true},
      {"checkmark sel state", [](TATagList& t) { TMUICheckmark c; c.GetCreateTags(t); }, tk::MUIA_ShowSelState, 0, true},
      {"image spec unset", [](TATagList& t) { TMUIImage i; i.GetCreateTags(t); }, tk::MUIA_Image_Spec, 0, false},
      {"image spec 15", [](TATagList& t) { TMUIImage i; i.Spec().SetSpec(15); i.GetCreateTags(t); }, tk::MUIA_Image_Spec, 15, true},
      {"bitmap transparent -1", [](TATagList& t) { TMUIBitmap b; b.GetCreateTags(t); }, tk::MUIA_Bitmap_Transparent, 0, false},
      {"bitmap transparent 0", [](TATagList& t) { TMUIBitmap b; b.SetTransparent(0); b.GetCreateTags(t); }, tk::MUIA_Bitmap_Transparent, 0, true},
      {"button hi char", [](TATagList& t) { TMUIButton b("_OK"); b.GetCreateTags(t); }, tk::MUIA_Text_HiChar, '_', true},
      {"button without caption", [](TATagList& t) { TMUIButton b; b.GetCreateTags(t); }, tk::MUIA_Text_HiChar, 0, false},
      {"text with contents framed", [](TATagList& t) { TMUIText x("a"); x.GetCreateTags(t); }, tk::MUIA_Frame, tk::MUIV_Frame_Text, true},
      {"text plain unframed", [](TATagList& t) { TMUIText x; x.GetCreateTags(t); }, tk::MUIA_Frame, 0, false},
      {"cycle frame", [](TATagList& t) { TMUICycle c; c.GetCreateTags(t); }, tk::MUIA_Frame, tk::MUIV_Frame_Button, true},
      {"radio keeps group frame", [](TATagList& t) { TMUIRadio r; r.GetCreateTags(t); }, tk::MUIA_Frame, tk::MUIV_Frame_Group, true},
      {"radio without entries", [](TATagList& t) { TMUIRadio r; r.GetCreateTags(t); }, tk::MUIA_Radio_Entries, 0, false},
      {"list title #1", [](TATagList& t) { TMUIList l; l.SetTitle("\x01"); l.GetCreateTags(t); }, tk::MUIA_List_Title, 1, true},
      {"list without construct event", [](TATagList& t) { TMUIList l; l.GetCreateTags(t); }, tk::MUIA_List_ConstructHook, 0, false},
      {"menu enabled true", [](TATagList& t) { TMUIMenu m; m.SetEnabled(true); m.GetCreateTags(t); }, tk::MUIA_Menu_Enabled, 0, false},
      {"menu enabled false", [](TATagList& t) { TMUIMenu m; m.SetEnabled(false); m.GetCreateTags(t); }, tk::MUIA_Menu_Enabled, 0, true},
      {"separator item", [](TATagList& t) { TMUIMenuItem i; i.SetTitle("-"); i.GetCreateTags(t); }, tk::MUIA_Menuitem_Title, -1, true},
  };
  // The wrapper inside fill is destroyed before the checks run, so a tag whose value is an address
  // into the wrapper must not be followed here; the rows compare numbers only.
  for (auto& c : cases) {
    TATagList t;
    c.fill(t);
    EXPECT_EQ(t.Has(c.tag), c.present) << c.what;
    // A row with value 0 checks just the presence of its tag; the number is compared only for
    // nonzero values.
    if (c.present && c.value) {
      EXPECT_EQ(t.Value(c.tag), c.value) << c.what;
    }
  }
}

// The first call has five values, so the pairs 1/10 and 2/20 are stored and the lone 3 is dropped
// with a warning. The second has three, but its 0 closes the list after the pair 4/40 and gives no
// warning. A single tag 0 adds nothing either, which leaves three pairs and one debug line.
TEST_F(Wrappers, TagListPairsAndOddCounts) {
  testing::DebugCapture debug;
  TATagList t;
  t.AddTags({1, 10, 2, 20, 3});
  t.AddTags({4, 40, 0});
  t.AddTag(0, 5);
  EXPECT_EQ(t.Count(), 3u);
  ASSERT_EQ(debug.Lines().size(), 1u);
  EXPECT_EQ(debug.Lines()[0], "AddTags called with odd number of Parameter (5)");
  t.Clear();
  EXPECT_EQ(t.Count(), 0u);
}

// Some attributes can be given to the toolkit only while the object is being made. A later change
// must leave the stored value alone and write a warning that names the class, the attribute and
// the refused value.
TEST_F(Wrappers, CreateOnlyPropertiesWarnAfterCreation) {
  testing::DebugCapture debug;
  auto* win = new TMUIWindow;
  auto* area = new TMUIArea;
  area->SetFrame(2);
  area->SetParent(win);
  // Creating the window creates the objects of its children too, so from here on the area's frame
  // is fixed.
  win->CreateObject();
  ASSERT_TRUE(area->HasObj());
  area->SetFrame(3);
  area->SetFrame(2);  // the current value: no warning
  EXPECT_EQ(area->Frame(), 2);
  auto* list = new TMUIList;
  list->SetParent(win);  // created at once: the parent has an object
  ASSERT_TRUE(list->HasObj());
  list->SetSourceStrings({"a", "b", "c"});
  auto* check = new TMUICheckmark;
  check->SetParent(win);
  check->SetShowSelState(true);
  // The refused value is printed by its kind: the frame as its number, the string array as its
  // number of entries (three here) and the flag as True.
  std::vector<std::string> expected = {
      "Warning: TMUIArea tries to set MUIA_Frame to Value 3, but Object is already created and field is not writeable.",
      "Warning: TMUIList tries to set MUIA_List_SourceArray to Value 3, but Object is already created and field is not writeable.",
      "Warning: TMUICheckmark tries to set MUIA_FShowSelState to Value True, but Object is already created and field is not writeable.",
  };
  EXPECT_EQ(debug.Lines(), expected);
}

// An active page beyond the last child is pulled back to the last index: with three children, 5
// becomes 2. The same limit has to hold in the getter, in the creation tag and, after
// CreateObject, for a call on the live object, where 9 becomes 2 as well.
TEST_F(Wrappers, GroupsClampTheActivePage) {
  TMUIGroup group;
  group.SetPageMode(true);
  for (int i = 0; i < 3; ++i) (new TMUIText("p"))->SetParent(&group);
  group.SetActivePage(5);
  EXPECT_EQ(group.ActivePage(), 2);
  TATagList t;
  group.GetCreateTags(t);
  EXPECT_EQ(t.Value(tk::MUIA_Group_ActivePage), 2);
  // Without children there is no valid page index, so the tag is left out instead of carrying a
  // wrong number.
  TMUIGroup empty;
  empty.SetActivePage(5);
  TATagList e;
  empty.GetCreateTags(e);
  EXPECT_FALSE(e.Has(tk::MUIA_Group_ActivePage));
  group.SetSameSize(true);
  EXPECT_TRUE(group.SameSize());
  group.CreateObject();
  group.SetActivePage(0);
  EXPECT_EQ(group.ActivePage(), 0);
  group.SetActivePage(9);
  EXPECT_EQ(group.ActivePage(), 2);
  group.DestroyObject();
}

// The toolkit receives a bare pointer array and finds its end by the null pointer, so two entries
// need three slots. An empty string is a real entry and must not be taken for the end.
TEST_F(Wrappers, RadioEntriesBecomeANullTerminatedArray) {
  TMUIRadio radio;
  TStringArray entries = {"One", ""};
  radio.SetEntries(entries);
  entries[0] = "changed";  // the gadget keeps its own copy
  TATagList t;
  radio.GetCreateTags(t);
  ASSERT_EQ(radio.EntryPointers().size(), 3u);
  EXPECT_STREQ(radio.EntryPointers()[0], "One");
  EXPECT_STREQ(radio.EntryPointers()[1], "");
  EXPECT_EQ(radio.EntryPointers()[2], nullptr);
  // The tag holds the address of the wrapper's own array, not of a copy. Anything that reallocates
  // the array after the tags were collected leaves the tag pointing at freed memory.
  EXPECT_EQ(t.Value(tk::MUIA_Radio_Entries), reinterpret_cast<IPTR>(radio.EntryPointers().data()));
}

// Follows a list through its three states: without an object, just created, and live. Before
// creation the getter reports -1 even after SetActive(1), yet the wish is kept and passed as a
// tag.
TEST_F(Wrappers, ListActiveAndMethodsBeforeAndAfterCreation) {
  TMUIList list;
  list.SetActive(1);
  EXPECT_EQ(list.Active(), -1);
  list.InsertSingle("x", tk::MUIV_List_Insert_Bottom);  // nothing without object
  TATagList t;
  list.GetCreateTags(t);
  EXPECT_EQ(t.Value(tk::MUIA_List_Active), 1);
  int displayed = 0;
  list.SetOnDisplay([&](TObject*, const char** toPrint, void* entry) {
    ++displayed;
    toPrint[0] = static_cast<const char*>(entry);
  });
  list.SetSourceStrings({"a", "b"});
  list.CreateObject();
  // Two entries, from the source strings alone: the "x" inserted before creation was dropped, not
  // queued.
  EXPECT_EQ(list.EntryCount(), 2);
  EXPECT_EQ(list.Active(), -1);  // the toolkit had no entry 1 when the tag came
  list.SetActive(1);
  EXPECT_EQ(list.Active(), 1);
  list.SetOnConstruct(nullptr);  // the toolkit's own copying from now on
  // The buffer is overwritten right after the insertion, as a caller with a temporary string would
  // do; the list must not depend on the caller's memory.
  std::string temp = "temporary";
  list.InsertSingle(temp.c_str(), tk::MUIV_List_Insert_Bottom);
  temp = "xxxxxxxxx";
  EXPECT_EQ(list.EntryCount(), 3);
  list.Clear();
  EXPECT_EQ(list.EntryCount(), 0);
  list.DestroyObject();
}

// A value set before the object exists is kept and reaches the gadget when the window opens, while
// the getter answers 0 until then.
TEST_F(Wrappers, StringGadgetContentsNotifyAndIntegerValue) {
  auto* win = new TMUIWindow;
  auto* str = new TMUIString;
  str->SetParent(win);
  str->SetIntegerValue(42);
  EXPECT_EQ(str->IntegerValue(), 0);  // no object yet
  // Both handlers are bound before Show, so the count of 2 further down also proves that opening
  // the window with the preset 42 is not reported as a change.
  int changes = 0, acks = 0;
  str->OnContentsChange = [&](TObject*) { ++changes; };
  str->OnAcknowledge = [&](TObject*) { ++acks; };
  win->Show();
  EXPECT_EQ(str->IntegerValue(), 42);
  str->SetContents("abc");
  str->SetContents("abc");  // set again, notified again
  EXPECT_EQ(changes, 2);
  // Types one character followed by Return. The character gives the third change and Return the
  // single acknowledgement.
  testing::Type(testing::FindGadget("String.mui"), "d", true);
  EXPECT_EQ(str->Contents(), "abcd");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(acks, 1);
  win->Close();
}

// A string gadget with entries: a text that is no entry stays shown; choosing an entry or
// typing one with Return acknowledges it once, whatever the drop-down box makes of the key.
TEST_F(Wrappers, StringGadgetWithEntries) {
  auto* win = new TMUIWindow;
  auto* str = new TMUIString;
  str->SetPopupEntries({"8", "10", "12"});
  str->SetParent(win);
  std::vector<std::string> acked;
  str->OnAcknowledge = [&](TObject*) { acked.push_back(str->Contents()); };
  win->Show();
  auto* box = qobject_cast<QComboBox*>(testing::FindGadget("String.mui"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->count(), 3);
  // Setting contents from the program must show the text whether or not it is in the list, the
  // empty text included. It must not acknowledge either: the final list of acknowledged texts
  // starts with "12", which comes from the later choice.
  for (const char* text : {"11", "10", "unlisted", ""}) {
    str->SetContents(text);
    EXPECT_EQ(box->lineEdit()->text().toStdString(), text);
  }
  // Emitting the signal does not move the combo box itself, so "12" can appear in the contents
  // only if the wrapper's side takes the text from entry 2.
  emit box->activated(2);
  testing::ProcessEvents();
  EXPECT_EQ(str->Contents(), "12");
  // Selecting the old text first makes the typed key replace it; otherwise "8" would be added to
  // "12".
  box->lineEdit()->selectAll();
  testing::Type(box->lineEdit(), "8", true);
  testing::ProcessEvents();
  // Return again on the same entry acknowledges again, once.
  testing::Type(box->lineEdit(), "", true);
  // Queued events are run after each action, so that an acknowledgement arriving late, or a second
  // one for the same key, is already recorded when the list is compared.
  testing::ProcessEvents();
  box->lineEdit()->selectAll();
  testing::Type(box->lineEdit(), "9", true);
  testing::ProcessEvents();
  // The list still chooses after typing.
  emit box->activated(0);
  testing::ProcessEvents();
  // One text per action, in order: entry 2 chosen, "8" typed, Return pressed again, the unlisted
  // "9" typed, entry 0 chosen. A double report of Return would show up here as an additional
  // element.
  EXPECT_EQ(acked, (std::vector<std::string>{"12", "8", "8", "9", "8"}));
  win->Close();
}

// A hidden menu item is left out of its menu until shown again.
TEST_F(Wrappers, MenuItemsHideAndShow) {
  auto* win = new TMUIWindow;
  auto* strip = new TMUIMenustrip;
  auto* menu = new TMUIMenu;
  menu->SetTitle("File");
  menu->SetParent(strip);
  auto* shown = new TMUIMenuItem;
  shown->SetTitle("Shown");
  shown->SetParent(menu);
  auto* hidden = new TMUIMenuItem;
  hidden->SetTitle("Hidden");
  hidden->SetShown(false);
  hidden->SetParent(menu);
  win->SetMenustrip(strip);
  (new TMUIRectangle)->SetParent(win);
  win->Show();
  // Reads the titles from the real menu bar and looks everything up again on each call, so no
  // QAction pointer is held across a change that may replace the actions. Without a menu bar the
  // result is empty.
  auto visible = [&] {
    std::vector<std::string> out;
    auto* bar = tk::ObjectWidget(win->MUIObj)->window()->findChild<QMenuBar*>();
    if (!bar) return out;
    for (QAction* m : bar->actions())
      for (QAction* a : m->menu()->actions())
        if (a->isVisible()) out.push_back(a->text().toStdString());
    return out;
  };
  EXPECT_EQ(visible(), (std::vector<std::string>{"Shown"}));
  // Both directions are changed while the window is open, so the live menu has to follow, not just
  // the one built at creation.
  hidden->SetShown(true);
  shown->SetShown(false);
  EXPECT_EQ(visible(), (std::vector<std::string>{"Hidden"}));
  win->Close();
}

// A click must reach the handler of the clicked button alone, once, with the wrapper as the sender
// and not the toolkit object beneath it.
TEST_F(Wrappers, ClickOnOkFiresOnClickOnce) {
  auto* win = new TMUIWindow;
  auto* group = new TMUIGroup;
  group->SetParent(win);
  auto* ok = new TMUIButton("_OK");
  auto* other = new TMUIButton("Cancel");
  ok->SetParent(group);
  other->SetParent(group);
  int clicks = 0, otherClicks = 0;
  ok->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, ok);
    ++clicks;
  };
  other->OnClick = [&](TObject*) { ++otherClicks; };
  win->Show();
  ASSERT_TRUE(win->Open());
  // The underscore in "_OK" marks the shortcut and is not part of the visible label, so the gadget
  // is searched for as "OK".
  testing::Click(testing::FindGadget("Text.mui", "OK"));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(otherClicks, 0);
  // The button sits in a group inside the window, so finding the window takes more than one step
  // up the parents.
  EXPECT_EQ(ok->WindowObject(), win);
  win->Close();
}

TEST_F(Wrappers, MenuItemsTriggerAndReportTheirState) {
  auto* win = new TMUIWindow;
  auto* strip = new TMUIMenustrip;
  auto* menu = new TMUIMenu;
  menu->SetTitle("File");
  menu->SetParent(strip);
  auto* item = new TMUIMenuItem;
  item->SetTitle("Grid lines");
  item->SetCheckIt(true);
  item->SetParent(menu);
  auto* sep = new TMUIMenuItem;
  sep->SetTitle("Quit");
  sep->SetParent(menu);
  win->SetMenustrip(strip);
  // The trigger is simulated by setting the attribute on the item's object, the way the toolkit
  // itself would report a choice. This checks the notification path without a menu bar;
  // MenuChoicesArriveFromTheMenuBar takes the path through the real QAction.
  int triggered = 0;
  item->OnTrigger = [&](TObject*) { ++triggered; };
  (new TMUIText("x"))->SetParent(win);
  win->Show();
  // The user chooses the item: the toolkit reports the trigger and the new check state.
  tk::SetAttr(item->MUIObj, tk::MUIA_Menuitem_Trigger, reinterpret_cast<IPTR>(item->MUIObj));
  EXPECT_EQ(triggered, 1);
  item->SetChecked(true);
  EXPECT_TRUE(item->Checked());
  // Changing a live item's title to "-" must be converted to the separator value -1, just as in
  // the creation tags.
  sep->SetTitle("-");
  EXPECT_EQ(tk::XGet(sep->MUIObj, tk::MUIA_Menuitem_Title), -1);
  win->Close();
}

// The cut falls after exactly 30 characters and does not trim: the expected title ends with the
// space that follows "title". A shorter title with umlauts passes unchanged.
TEST_F(Wrappers, ApplicationTitleKeepsThirtyCharacters) {
  app->SetTitle("A very long application title that goes on");
  EXPECT_EQ(app->Title(), "A very long application title ");
  app->SetTitle("Kurz äöü");
  EXPECT_EQ(app->Title(), "Kurz äöü");
  EXPECT_FALSE(app->Title().empty());
}

// With no window to open, Run reports this in a message box and returns instead of waiting in a
// loop that nothing could end. The scripted "OK" answers the box.
TEST_F(Wrappers, RunWithoutWindowSaysSo) {
  testing::ScriptedRequests script;
  script.Answer("OK");
  app->Run();
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "No Windows to open, Exit");
  EXPECT_EQ(script.Shown()[0].title, "Message");
}

TEST_F(Wrappers, RunReportsRefusals) {
  struct Case {
    bool refuseApp, refuseWindow;
    const char* text;
  } cases[] = {{true, false, "Unable to create application"}, {false, true, "Unable to  open Window"}};
  for (const auto& c : cases) {
    // The new application is constructed before the assignment deletes the old one, so both exist
    // for a moment. The window on the next line belongs to the new one.
    app = std::make_unique<TMUIApplication>();
    new TMUIWindow;
    testing::ScriptedRequests script;
    script.Answer("OK");
    tk::SetRefuseApplication(c.refuseApp);
    tk::SetRefuseWindowOpen(c.refuseWindow);
    app->Run();
    // The refusal switches live outside the application object and would affect later tests. They
    // are reset before the ASSERT, because a failing ASSERT leaves the function at once.
    tk::SetRefuseApplication(false);
    tk::SetRefuseWindowOpen(false);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, c.text);
  }
}

// A window that records its own destruction, so a test can tell whether it was freed without
// touching the pointer. The flag is not owned and must outlive the window.
class FreedWindow : public TMUIWindow {
 public:
  explicit FreedWindow(bool* flag) : flag_(flag) {}
  ~FreedWindow() override { *flag_ = true; }

 private:
  bool* flag_;
};

// The close handler picks what happens to the window: caNone leaves it open, caClose closes it but
// keeps the wrapper, caFree deletes the wrapper as well. Each case runs in an application of its
// own.
TEST_F(Wrappers, CloseRequestsKeepCloseOrFreeTheWindow) {
  struct Case {
    TCloseAction action;
    bool open, freed;
  } cases[] = {{caNone, true, false}, {caClose, false, false}, {caFree, false, true}};
  for (const auto& c : cases) {
    app = std::make_unique<TMUIApplication>();
    auto* main = new TMUIWindow;
    (new TMUIText("main"))->SetParent(main);
    bool freed = false;
    auto* popup = new FreedWindow(&freed);
    (new TMUIText("popup"))->SetParent(popup);
    popup->OnCloseRequest = [&](TObject*, TCloseAction& a) { a = c.action; };
    int step = 0;
    bool freedBeforeLoopPass = true, openAfter = false;
    // The test is a small state machine across idle passes. Pass 0 shows the popup and posts the
    // close event; pass 1, after the loop has handled input, looks at the outcome and ends the
    // run.
    app->OnIdle = [&](TObject*) {
      if (step == 0) {
        popup->Show();
        // The close gadget: the request arrives with the next input handling.
        QCoreApplication::postEvent(tk::ObjectWidget(popup->MUIObj), new QCloseEvent);
        // Taken directly after posting: the window must still exist here, since freeing it inside
        // its own event or callback would pull the object away from code still using it.
        freedBeforeLoopPass = freed;
      } else if (step == 1) {
        // After caFree the popup pointer dangles, so Open may be asked only while the flag is
        // still false. For the same reason the open state is compared only for windows that were
        // not freed.
        if (!freed) openAfter = popup->Open();
        app->Terminate();
      }
      ++step;
    };
    app->Run();
    EXPECT_FALSE(freedBeforeLoopPass);
    EXPECT_EQ(freed, c.freed) << c.action;
    if (!c.freed) {
      EXPECT_EQ(openAfter, c.open) << c.action;
    }
    EXPECT_FALSE(app->HasObj());
    app.reset();
  }
}

// An exception thrown in an event handler must not leave the loop. It is shown in a box, where
// "Ignore" carries on and "Close Program" ends Run. The percent sign in the message checks that
// the text is not used as a format string.
TEST_F(Wrappers, ExceptionBoxAndCloseProgramEndTheLoop) {
  auto* main = new TMUIWindow;
  auto* str = new TMUIString;
  str->SetParent(main);
  str->OnContentsChange = [](TObject*) { throw std::runtime_error("disk full 100%"); };
  testing::ScriptedRequests script;
  script.Answer("Ignore");
  script.Answer("Close Program");
  int idles = 0;
  app->OnIdle = [&](TObject*) {
    ++idles;
    // The same text is set on every pass; this still raises again because a string gadget reports
    // a change even when the contents stay equal.
    str->SetContents("x");  // raises inside the handler
    // A way out for a failing test: if the box does not end the loop, the run stops after a few
    // passes instead of hanging.
    if (idles > 5) app->Terminate();
  };
  app->Run();
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[0].title, "Exception");
  EXPECT_EQ(script.Shown()[0].text,
            "Exception: disk full 100%\nTo prevent Data corruption you should close the program.");
  EXPECT_EQ(script.Shown()[0].buttons, (std::vector<std::string>{"Ignore", "Close Program"}));
  EXPECT_EQ(idles, 2);  // "Ignore" went on, "Close Program" ended the loop
}

// With OnException set, Guarded hands the exception to the handler and no box appears, so no
// scripted answer is needed.
TEST_F(Wrappers, OnExceptionReplacesTheBox) {
  std::string seen;
  app->OnException = [&](TObject*, const std::exception& e) { seen = e.what(); };
  TMUIRootClass::Guarded([] { throw std::runtime_error("handled"); });
  EXPECT_EQ(seen, "handled");
  // Objects that are no std::exception pass on.
  EXPECT_THROW(TMUIRootClass::Guarded([] { throw 42; }), int);
}

// There is no idle handler and no polling, so the loop is waiting for events when the break
// arrives after 20 ms. It has to wake up, close the window and dispose of the application object.
TEST_F(Wrappers, BreakSignalEndsTheLoopWhileWaiting) {
  auto* main = new TMUIWindow;
  (new TMUIText("main"))->SetParent(main);
  QTimer::singleShot(20, [] { tk::SignalBreak(); });
  app->Run();
  EXPECT_FALSE(main->Open());
  EXPECT_FALSE(app->HasObj());
}

// A clock whose time moves only when the loop pauses: each Delay adds 25 ms whatever length was
// asked for, and returns at once. Timer tests thus run without real waiting and do not depend on
// the machine's speed.
class FakeClock : public tk::Clock {
 public:
  int64_t now = 1000;
  int delays = 0;
  int64_t NowMs() override { return now; }
  void Delay(int32_t) override {
    ++delays;
    now += 25;
  }
};

TEST_F(Wrappers, TimersFireInIdlePassesOnTheFakeClock) {
  FakeClock clock;
  // Installed before AddTimer, so that the timer's start and the loop's checks are measured on the
  // same clock.
  tk::SetClock(&clock);
  auto* main = new TMUIWindow;
  (new TMUIText("main"))->SetParent(main);
  app->SetPolling(true);
  int fired = 0;
  app->AddTimer(100, [&](TObject*) {
    if (++fired == 3) app->Terminate();
  });
  app->Run();
  // The clock is a local object, so the toolkit must let go of it before the function ends.
  tk::SetClock(nullptr);
  EXPECT_EQ(fired, 3);
  // Three firings of 100 ms, each needing at least four pauses of 25 ms, give 3 x 4 = 12 as the
  // lower bound.
  EXPECT_GE(clock.delays, 12);  // a timer of 100 ms fires after more than four 25 ms pauses
}

// A full path in FileName is divided at the last slash into the drawer and file shown by the
// requester. The answer is joined again and stored in FileName, Directory and Filenames.
TEST_F(Wrappers, FileDialogSplitsTheFileNameAndJoinsTheAnswer) {
  testing::ScriptedRequests script;
  script.AnswerFile({true, "/data/out", {"y.csv"}});
  TFileDialog dlg;
  dlg.FileName = "/home/u/x.ods";
  dlg.Pattern = "#?.(ods|csv)";
  dlg.TitleText = "Load 100% file";
  ASSERT_TRUE(dlg.Execute());
  ASSERT_EQ(script.FilesShown().size(), 1u);
  EXPECT_EQ(script.FilesShown()[0].drawer, "/home/u/");
  EXPECT_EQ(script.FilesShown()[0].file, "x.ods");
  EXPECT_EQ(script.FilesShown()[0].pattern, "#?.(ods|csv)");
  EXPECT_EQ(dlg.FileName, "/data/out/y.csv");
  EXPECT_EQ(dlg.Directory, "/data/out");
  EXPECT_EQ(dlg.Filenames, std::vector<std::string>{"/data/out/y.csv"});

  // A cancelled dialog returns false and leaves no file names behind. The script keeps counting,
  // so this second request is found at index 1.
  script.AnswerFile({false, "", {}});
  TFileDialog cancel;
  cancel.FileName = "a:b.ods";  // ":" is part of the name here
  EXPECT_FALSE(cancel.Execute());
  EXPECT_TRUE(cancel.Filenames.empty());
  EXPECT_EQ(script.FilesShown()[1].file, "a:b.ods");

  // Joining adds a slash unless the drawer already ends in one. A colon at the end does not count
  // as a separator, so "/mnt/Work:" still gets its slash, and an empty drawer yields the bare file
  // name rather than a path from the root.
  struct Join {
    const char *drawer, *file, *joined;
  } joins[] = {{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/mnt/Work:", "b", "/mnt/Work:/b"}, {"", "b", "b"}};
  for (const auto& j : joins) EXPECT_EQ(JoinDrawer(j.drawer, j.file), j.joined);
}

// Buttons are numbered from 1 at the left, so "No" as the second of three gives 2. An empty list
// offers a single "OK", which gives 0. The percent sign in the text must appear as written.
TEST_F(Wrappers, MessageBoxButtonsAndTheirNumbers) {
  struct Case {
    TStringArray buttons;
    const char* press;
    int32_t result;
  } cases[] = {{{"Yes", "No", "Cancel"}, "No", 2}, {{}, "OK", 0}, {{"Ignore", "Close Program"}, "Ignore", 1}};
  for (const auto& c : cases) {
    testing::ScriptedRequests script;
    script.Answer(c.press);
    EXPECT_EQ(MessageBox("Message", "50% done", c.buttons), c.result);
    EXPECT_EQ(script.Shown()[0].shownText, "50% done");
  }
}

TEST_F(Wrappers, FreedDetachedWindowTakesItsObjectAlong) {
  // A window freed during the run: its object is disposed and no hook reaches the freed wrapper.
  auto* main = new TMUIWindow;
  (new TMUIText("main"))->SetParent(main);
  auto* popup = new TMUIWindow;
  auto* str = new TMUIString;
  str->SetParent(popup);
  int changes = 0;
  str->OnContentsChange = [&](TObject*) { ++changes; };
  app->CreateObject();
  popup->Show();
  ASSERT_TRUE(popup->Open());
  // A QPointer becomes null by itself when its widget is destroyed, so the disposal can be checked
  // after the delete without reading freed memory.
  QPointer<QWidget> widget = tk::ObjectWidget(str->MUIObj);
  ASSERT_FALSE(widget.isNull());
  popup->Close();
  delete popup;  // leaves the application object, then disposes its own
  EXPECT_TRUE(widget.isNull());
  // Disposing of the string gadget must not be reported as a change of its contents, since the
  // handler's wrapper is going away at that moment.
  EXPECT_EQ(changes, 0);
  // Run is not used here, so the test makes and disposes of the application object itself.
  app->DestroyObject();
  app->ClearObject();
}

// The contents group and both scrollbars are parts held by the scroll group. One DestroyObject on
// the whole must clear their object pointers too, or the parts would keep referring to disposed
// objects.
TEST_F(Wrappers, ScrollGroupPartsForgetTheirObjects) {
  TMUIScrollGroup sg;
  (new TMUIText("in"))->SetParent(sg.Contents());
  sg.CreateObject();
  EXPECT_TRUE(sg.Contents()->HasObj());
  EXPECT_TRUE(sg.HorizBar()->HasObj());
  EXPECT_TRUE(sg.VertBar()->HasObj());
  sg.DestroyObject();
  EXPECT_FALSE(sg.Contents()->HasObj());
  EXPECT_FALSE(sg.HorizBar()->HasObj());
  EXPECT_FALSE(sg.VertBar()->HasObj());
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Same arrangement as the first fixture: the application exists before the test body and goes
// after its locals.
class WrappersMore : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_unique<TMUIApplication>(); }
  void TearDown() override { app.reset(); }
  std::unique_ptr<TMUIApplication> app;
};

TEST_F(WrappersMore, ChangeBracketsAndRepeatedCreation) {
  auto* win = new TMUIWindow;
  auto* group = new TMUIGroup;
  group->SetParent(win);
  win->Show();
  tk::Object* first = group->MUIObj;
  group->CreateObject();
  EXPECT_EQ(group->MUIObj, first);  // nothing new
  // Opens a change bracket around several additions. Adding a child to a live group must respect a
  // bracket the caller already opened: closing it after the first child would end the caller's
  // change too early.
  group->InitChange();
  auto* a = new TMUIText("a");
  auto* b = new TMUIText("b");
  a->SetParent(group);  // inside the caller's bracket: it stays open
  b->SetParent(group);
  EXPECT_TRUE(group->ChangeOpen());
  group->ExitChange();
  EXPECT_FALSE(group->ChangeOpen());
  ASSERT_TRUE(a->HasObj());
  EXPECT_EQ(tk::ObjectWidget(a->MUIObj)->parentWidget(), tk::ObjectWidget(group->MUIObj));
  EXPECT_NE(testing::FindGadget("Text.mui", "b"), nullptr);
  // Neither null nor a child already present may enter the list, so the count stays at two.
  group->AddChild(nullptr);
  group->AddChild(a);  // already a child
  EXPECT_EQ(group->Childs().size(), 2u);
  // This text lives on the stack and has no parent; removing it must leave the group's real
  // children untouched.
  TMUIText stranger("stranger");
  group->RemoveChild(&stranger);  // not a child: nothing
  EXPECT_EQ(group->Childs().size(), 2u);
  win->Close();
}

// Once the application object exists, a new window is not attached at construction. It stays
// without a parent until its first Show makes it join.
TEST_F(WrappersMore, WindowsMadeDuringTheRunJoinAtTheirFirstShow) {
  app->CreateObject();
  auto* win = new TMUIWindow;
  EXPECT_EQ(win->Parent(), nullptr);
  EXPECT_EQ(win->LeftEdge(), -1);
  EXPECT_EQ(win->Width(), -1001);
  (new TMUIText("late"))->SetParent(win);
  int shows = 0;
  win->OnShow = [&](TObject*) { ++shows; };
  win->Show();
  win->Show();  // already open: nothing
  EXPECT_EQ(win->Parent(), app.get());
  EXPECT_EQ(shows, 1);
  // Before opening, the getter returned the preset -1001; now it has to give the size of a real
  // window.
  EXPECT_GE(win->Width(), 1);
  win->SetActivate(false);
  win->Close();
  win->Close();
  EXPECT_FALSE(win->Open());
  app->DestroyObject();
  app->ClearObject();
}

// Values set before creation go into the tags and must still be in force after the first opening.
// Later openings must not bring them back, or the position reached in the meantime would be lost.
TEST_F(WrappersMore, ScrollbarShowsItsValuesAfterTheFirstOpeningOnly) {
  auto* win = new TMUIWindow;
  auto* bar = new TMUIScrollbar;
  bar->SetEntries(100);
  bar->SetVisible(10);
  bar->SetFirst(50);
  bar->SetParent(win);
  TATagList t;
  bar->GetCreateTags(t);
  EXPECT_EQ(t.Value(tk::MUIA_Prop_First), 50);
  win->Show();
  EXPECT_EQ(bar->First(), 50);
  EXPECT_FALSE(bar->FirstOpen);
  // Moves away from the preset 50 so that a second application of the presets on reopening would
  // be noticed.
  bar->SetFirst(20);
  win->Close();
  win->Show();
  EXPECT_EQ(bar->First(), 20);  // not set again on the second opening
  int changes = 0;
  bar->OnFirstChange = [&](TObject*) { ++changes; };
  // With 100 entries of which 10 are visible, the last possible first entry is 100 - 10 = 90. The
  // handler runs once for the corrected value.
  bar->SetFirst(500);  // the toolkit keeps it within the entries
  EXPECT_EQ(bar->First(), 90);
  EXPECT_EQ(changes, 1);
  // Zero entries and a negative visible count are not passed on as tags.
  TMUIProp zero;
  zero.SetEntries(0);
  zero.SetVisible(-3);
  TATagList z;
  zero.GetCreateTags(z);
  EXPECT_FALSE(z.Has(tk::MUIA_Prop_Entries));
  EXPECT_FALSE(z.Has(tk::MUIA_Prop_Visible));
  win->Close();
}

// Takes the user's path: the actions are found by their text in the real menu bar and triggered.
// The item without a handler checks that an unbound choice has no effect on the other item.
TEST_F(WrappersMore, MenuChoicesArriveFromTheMenuBar) {
  auto* win = new TMUIWindow;
  auto* strip = new TMUIMenustrip;
  auto* menu = new TMUIMenu;
  menu->SetTitle("View");
  menu->SetParent(strip);
  auto* grid = new TMUIMenuItem;
  grid->SetTitle("Grid lines");
  grid->SetCheckIt(true);
  grid->SetParent(menu);
  auto* plain = new TMUIMenuItem;
  plain->SetTitle("Nothing bound");
  plain->SetParent(menu);
  win->SetMenustrip(strip);
  (new TMUIText("x"))->SetParent(win);
  int triggered = 0;
  grid->OnTrigger = [&](TObject* s) {
    EXPECT_EQ(s, grid);
    ++triggered;
  };
  win->Show();
  QMenuBar* bar = tk::ObjectWidget(win->MUIObj)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QAction* gridAction = nullptr;
  QAction* plainAction = nullptr;
  for (QAction* top : bar->actions())
    for (QAction* a : top->menu()->actions()) {
      if (a->text() == "Grid lines") gridAction = a;
      if (a->text() == "Nothing bound") plainAction = a;
    }
  ASSERT_NE(gridAction, nullptr);
  ASSERT_NE(plainAction, nullptr);
  gridAction->trigger();  // the user chooses it
  plainAction->trigger();
  EXPECT_EQ(triggered, 1);
  // SetChecked is not called in this test, so the true value can only come from the action, which
  // toggled when it was triggered.
  EXPECT_TRUE(grid->Checked());  // the toolkit's state, not the value last set
  win->Close();
}

// The display handler fills one text slot per column; the format "," makes two columns. It is also
// called with a null entry to obtain the column titles, which the "\x01" title asks for, so null
// must be handled before the entry is used. The texts are read after the handler returns and must
// still be valid then.
TEST_F(WrappersMore, ListViewShowsEntriesThroughTheDisplayEvent) {
  auto* win = new TMUIWindow;
  auto* lv = new TMUIListView;
  auto* list = new TMUIList;
  list->SetFormat(",");
  list->SetTitle("\x01");
  list->SetOnDisplay([](TObject*, const char** toPrint, void* entry) {
    if (!entry) {
      toPrint[0] = "Name";
      toPrint[1] = "Size";
      return;
    }
    toPrint[0] = static_cast<const char*>(entry);
    toPrint[1] = "%s 1 KB";
  });
  lv->SetList(list);
  lv->SetParent(win);
  win->Show();
  for (const char* e : {"b.ods", "a.csv", "c.xls"}) list->InsertSingle(e, tk::MUIV_List_Insert_Bottom);
  // Inserted at the top after the three others, so the rows read first, b.ods, a.csv, c.xls.
  list->InsertSingle("first", tk::MUIV_List_Insert_Top);
  auto* view = qobject_cast<QTreeWidget*>(testing::FindGadget("List.mui"));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->topLevelItemCount(), 4);
  EXPECT_EQ(view->topLevelItem(0)->text(0), "first");
  EXPECT_EQ(view->topLevelItem(3)->text(1), "%s 1 KB");
  EXPECT_EQ(view->headerItem()->text(1), "Size");
  int actives = 0;
  list->OnActiveChange = [&](TObject*) { ++actives; };
  // Item views receive their mouse events on the viewport, and visualItemRect gives its position
  // in the same coordinates. Row 2 is clicked, so the active entry becomes 2 with one
  // notification.
  testing::Click(view->viewport(), view->visualItemRect(view->topLevelItem(2)).center());
  EXPECT_EQ(actives, 1);
  EXPECT_EQ(list->Active(), 2);
  win->Close();
}

}  // namespace
}  // namespace orla

namespace orla {
namespace {

// Captions are data and must show as typed: markup and "&" stay visible characters, while the
// toolkit's own codes and the "_" shortcut mark are carried out and removed.
TEST(WrapperLabels, TextsShowPlainWithFormattingCodesAndShortcutsHonoured) {
  auto app = std::make_unique<TMUIApplication>();
  auto* win = new TMUIWindow;
  auto* group = new TMUIGroup;
  group->SetFrameTitle("Size & <b>weight</b>");
  group->SetParent(win);
  // The literal is split because a hex escape takes in every hex digit that follows; joined
  // together, "c" and "A" would become part of the character code. The escape and the "c" centre
  // the text and do not appear in the label.
  auto* label = new TMUIText("\x1b" "cA & <i>B</i> 100%");
  label->SetParent(group);
  auto* button = new TMUIButton("_Save & go");
  button->SetParent(group);
  win->Show();
  auto* l = qobject_cast<QLabel*>(tk::ObjectWidget(label->MUIObj));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->text().toStdString(), "A & <i>B</i> 100%");
  // Plain text format is what keeps the label from reading <i> as markup; with automatic detection
  // the tags could vanish from view.
  EXPECT_EQ(l->textFormat(), Qt::PlainText);
  EXPECT_TRUE(l->alignment() & Qt::AlignHCenter);
  auto* b = qobject_cast<QAbstractButton*>(tk::ObjectWidget(button->MUIObj));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text().toStdString(), "&Save && go");  // S is the shortcut, "&" stays a character
  auto* box = qobject_cast<QGroupBox*>(tk::ObjectWidget(group->MUIObj));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title().toStdString(), "Size & <b>weight</b>");
  win->Close();
}

}  // namespace
}  // namespace orla
