/*
 * Ties C++ wrappers to the toolkit objects they stand for. A wrapper collects its fields into a
 * tag list, its children's objects being created first, and makes its own object from that list;
 * notifications come back through hook records that the wrapper owns. An object inside a parent's
 * object is only forgotten by its wrapper, while one without a parent is disposed of through it.
 * The application adds the main loop: each pass handles input, then deletes queued objects, then
 * either sleeps until a signal or, with OnIdle or polling set, examines the timers.
 */
#include "orla/gui/base.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

#include "orla/gui/dialog.h"
#include "orla/gui/window.h"

namespace orla {

TMUIApplication* MUIApp = nullptr;

void DebugLn(const std::string& line) { tk::DebugOut(line); }

// ---- Tag lists -------------------------------------------------------------------------------

void TATagList::AddTag(uint32_t tag, IPTR value) {
  // Tag 0 closes the list, so a pair stored under it would hide the pairs after it from a reader
  // that stops there.
  if (tag == 0) return;
  // Turns the closing pair into the new one and appends a fresh closing pair: adding (5, 7) to an
  // empty list gives (5, 7), (0, 0). back() is valid because the constructor and Clear leave the
  // closing pair in place. The append may move the array, so a pointer from GetTagPointer must be
  // fetched again afterwards.
  items_.back() = {tag, value};
  items_.push_back({0, 0});
}

void TATagList::AddTags(std::initializer_list<IPTR> values) {
  const IPTR* v = values.begin();
  const size_t n = values.size();
  // With five values the pairs start at 0 and 2; index 4 fails the test 4 + 1 < 5 and is left
  // over.
  for (size_t i = 0; i + 1 < n; i += 2) AddTag(static_cast<uint32_t>(v[i]), v[i + 1]);
  // A left-over 0 passes silently, so a caller may end its values with a single closing 0.
  if (n % 2 == 1 && v[n - 1] != 0) DebugLn("AddTags called with odd number of Parameter (" + std::to_string(n) + ")");
}

void TATagList::Clear() {
  items_.clear();
  items_.push_back({0, 0});
}

bool TATagList::Has(uint32_t tag) const {
  // The bound stops before the closing pair, so Has(0) is false.
  for (size_t i = 0; i + 1 < items_.size(); ++i)
    if (items_[i].ti_Tag == tag) return true;
  return false;
}

// The first match wins when a tag was added twice. A missing tag also gives 0, so use Has to tell
// it from a stored 0.
IPTR TATagList::Value(uint32_t tag) const {
  for (size_t i = 0; i + 1 < items_.size(); ++i)
    if (items_[i].ti_Tag == tag) return items_[i].ti_Data;
  return 0;
}

// ---- Hooks -------------------------------------------------------------------------------------

namespace {
// The cast down to THookRecord holds because ConnectHook alone installs this entry, and it does so
// on records from THookList. A record without a handler answers 0.
IPTR HookTrampoline(tk::Hook* hook, tk::Object* obj, void* msg) {
  auto* rec = static_cast<THookRecord*>(hook);
  return rec->handler ? rec->handler(obj, msg) : 0;
}
}  // namespace

// The toolkit keeps the raw address of a record, so each one is allocated on its own and stays put
// when the vector grows. Records are freed together with the list, that is, with the wrapper.
THookRecord* THookList::GetNewHook() {
  hooks_.push_back(std::make_unique<THookRecord>());
  return hooks_.back().get();
}

// ---- Warning values ------------------------------------------------------------------------------

std::string ValueText(const std::string& v) { return v; }
// A std::string must not be built from a null pointer, hence the empty text.
std::string ValueText(const char* v) { return v ? v : ""; }
std::string ValueText(int32_t v) { return std::to_string(v); }
std::string ValueText(uint32_t v) { return std::to_string(v); }
std::string ValueText(bool v) { return v ? "True" : "False"; }
std::string ValueText(char v) { return std::string(1, v); }
std::string ValueText(const TStringArray& v) { return std::to_string(v.size()); }
// Takes wrapper pointers such as the menu strip: C++ prefers the conversion to const void* over
// the one to bool. Only the low 32 bits are printed, padded to eight digits, so 0x1234 becomes
// 00001234.
std::string ValueText(const void* reference) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(reference) & 0xffffffffu));
  return buf;
}

// ---- TMUIRootClass ---------------------------------------------------------------------------------

void TMUIRootClass::GetCreateTags(TATagList&) {}
void TMUIRootClass::AfterWindowOpen() {}

void TMUIRootClass::SetValue(uint32_t Attr, uint32_t Value) {
  if (HasObj()) tk::SetAttr(MUIObj, Attr, static_cast<IPTR>(Value));
}
// The sign is carried into a wider IPTR, so a reader that takes the low 32 bits gets a negative
// number back unchanged.
void TMUIRootClass::SetIntValue(uint32_t Attr, int32_t Value) {
  if (HasObj()) tk::SetAttr(MUIObj, Attr, static_cast<IPTR>(Value));
}
void TMUIRootClass::SetBoolValue(uint32_t Attr, bool Value) {
  if (HasObj()) tk::SetAttr(MUIObj, Attr, Value ? 1 : 0);
}
void TMUIRootClass::SetPointerValue(uint32_t Attr, const void* Value) {
  if (HasObj()) tk::SetAttr(MUIObj, Attr, reinterpret_cast<IPTR>(Value));
}
// Cuts the result to 32 bits, so pointers have to go through GetPointerValue. Without an object
// the answer is 0.
uint32_t TMUIRootClass::GetValue(uint32_t Attr) {
  return HasObj() ? static_cast<uint32_t>(tk::XGet(MUIObj, Attr)) : 0;
}
bool TMUIRootClass::GetBoolValue(uint32_t Attr) { return HasObj() && tk::XGet(MUIObj, Attr) != 0; }
void* TMUIRootClass::GetPointerValue(uint32_t Attr) {
  return HasObj() ? reinterpret_cast<void*>(tk::XGet(MUIObj, Attr)) : nullptr;
}
// Copies the text, so the result does not depend on how long the toolkit keeps its buffer.
std::string TMUIRootClass::GetStringValue(uint32_t Attr) {
  auto* s = static_cast<const char*>(GetPointerValue(Attr));
  return s ? s : "";
}
// Forgets the object without disposing of it, for cases where something else frees it or already
// has.
void TMUIRootClass::ClearObject() { MUIObj = nullptr; }
void TMUIRootClass::BeforeWindowClose() {}

void TMUIRootClass::DestroyObject() {
  if (MUIObj) tk::MUI_DisposeObject(MUIObj);
  MUIObj = nullptr;
}

// Asks Source to call the new hook on itself when Attr takes TriggerValue; the 2 counts the
// parameters that follow it, the method and the hook. The record belongs to this wrapper even when
// Source is another wrapper's object, so the notification must not outlive this wrapper.
void TMUIRootClass::ConnectHook(tk::Object* Source, uint32_t Attr, IPTR TriggerValue,
                                std::function<IPTR(tk::Object*, void*)> Handler) {
  THookRecord* hook = FHookList.GetNewHook();
  hook->h_Entry = HookTrampoline;
  hook->h_SubEntry = HookTrampoline;
  hook->h_Data = this;
  hook->handler = std::move(Handler);
  tk::DoMethod(Source, tk::MUIM_Notify, Attr, TriggerValue, Source, 2, tk::MUIM_CallHook,
               static_cast<tk::Hook*>(hook));
}

// Needs an existing object, so connect from AfterCreateObject or later.
void TMUIRootClass::ConnectHook(uint32_t Attr, IPTR TriggerValue, std::function<IPTR(tk::Object*, void*)> Handler) {
  ConnectHook(MUIObj, Attr, TriggerValue, std::move(Handler));
}

void TMUIRootClass::ConnectEvent(uint32_t Attr, IPTR TriggerValue, TNotifyEvent* Event) {
  // Captures the address of the event, not its value: a handler assigned or replaced after
  // connecting is the one that runs. The event variable must therefore live as long as the hook.
  ConnectHook(Attr, TriggerValue, [this, Event](tk::Object*, void*) -> IPTR {
    Guarded([&] {
      if (*Event) (*Event)(this);
    });
    return 0;
  });
}

void TMUIRootClass::WarnCreateOnlyAttribute(const std::string& Field, const std::string& Value) const {
  DebugLn(std::string("Warning: ") + ClassName() + " tries to set " + Field + " to Value " + Value +
          ", but Object is already created and field is not writeable.");
}

// Called inside the handler's catch block, so a bare throw passes the exception on.
void TMUIRootClass::GuardedFailed(const std::exception& e) {
  // Without an application there is nobody to report to, so the caller of Guarded receives the
  // exception.
  if (!MUIApp) throw;
  MUIApp->HandleException(e);
}

// ---- TMUINotify --------------------------------------------------------------------------------------

void TMUINotify::FreeChilds() {
  while (!FChilds.empty()) {
    TMUIRootClass* child = FChilds.back();
    delete child;  // leaves this list through RemoveChild
    // A child with no parent link does not take itself out of the list and would be deleted again
    // in the next round. Only the pointer value is compared here.
    if (!FChilds.empty() && FChilds.back() == child) FChilds.pop_back();
  }
}

TMUINotify::~TMUINotify() {
  // Children go while this object still exists, so that RemoveChild can take their objects out of
  // it; each child then finds its object without a parent and disposes of it itself.
  FreeChilds();
  // A toolkit object no owner holds any more (a window freed during the run, a subtree taken
  // out of its parent) goes with its wrapper, its notifications removed first so that no hook
  // reaches a freed wrapper.
  if (MUIObj) {
    // No notification may reach this wrapper any more, also when its object lives on in
    // a parent's object.
    tk::DoMethod(MUIObj, tk::MUIM_KillNotifyAll);
    if (!tk::ObjectParent(MUIObj)) tk::MUI_DisposeObject(MUIObj);
  }
  MUIObj = nullptr;
}

void TMUINotify::GetCreateTags(TATagList& Tags) {
  TMUIRootClass::GetCreateTags(Tags);
  if (FHelpLine != 0) Tags.AddTag(tk::MUIA_HelpLine, FHelpLine);
  // Passes the field's own buffer, not a temporary, as the pointer has to stay valid until the
  // object is created.
  if (!FHelpNode.empty()) Tags.AddTag(tk::MUIA_HelpNode, reinterpret_cast<IPTR>(FHelpNode.c_str()));
}

void TMUINotify::AfterWindowOpen() {
  // Walks a copy, since a call may add or remove children and so invalidate iterators into
  // FChilds.
  for (TMUIRootClass* c : std::vector<TMUIRootClass*>(FChilds)) c->AfterWindowOpen();
}

void TMUINotify::ClearObject() {
  for (TMUIRootClass* c : FChilds) c->ClearObject();
  TMUIRootClass::ClearObject();
}

void TMUINotify::BeforeWindowClose() {
  for (TMUIRootClass* c : std::vector<TMUIRootClass*>(FChilds)) c->BeforeWindowClose();
}

// Children let go of their objects before this one is disposed of, because the disposal frees the
// objects inside it as well.
void TMUINotify::DestroyObject() {
  for (TMUIRootClass* c : FChilds) c->DestroyObject();
  TMUIRootClass::DestroyObject();
}

// FChangeOpen is a flag, not a counter: with nested pairs the first ExitChange ends the change.
// AddChild and RemoveChild therefore open one only when none is open yet.
void TMUINotify::InitChange() { FChangeOpen = true; }
void TMUINotify::ExitChange() { FChangeOpen = false; }

void TMUINotify::BeforeCreateObject() {
  for (TMUIRootClass* c : std::vector<TMUIRootClass*>(FChilds)) c->CreateObject();
}

void TMUINotify::AfterCreateObject() {
  // WrapperFromObject finds the wrapper through this attribute, so MUIA_UserData must not be used
  // for anything else.
  if (HasObj()) tk::SetAttr(MUIObj, tk::MUIA_UserData, reinterpret_cast<IPTR>(this));
}

// Null and duplicates are ignored. If either side has no object yet, only the list changes, and
// the creation tags link the objects later.
void TMUINotify::AddChild(TMUIRootClass* Child) {
  if (!Child || std::find(FChilds.begin(), FChilds.end(), Child) != FChilds.end()) return;
  FChilds.push_back(Child);
  if (HasObj() && Child->HasObj()) {
    const bool opened = !FChangeOpen;
    if (opened) InitChange();
    tk::DoMethod(MUIObj, tk::OM_ADDMEMBER, Child->MUIObj);
    if (opened) ExitChange();
  }
}

// Neither deletes the child nor resets its FParent; SetParent and the child's destructor look
// after that link.
void TMUINotify::RemoveChild(TMUIRootClass* Child) {
  auto it = std::find(FChilds.begin(), FChilds.end(), Child);
  if (!Child || it == FChilds.end()) return;
  FChilds.erase(it);
  if (HasObj() && Child->HasObj()) {
    const bool opened = !FChangeOpen;
    if (opened) InitChange();
    tk::DoMethod(MUIObj, tk::OM_REMMEMBER, Child->MUIObj);
    if (opened) ExitChange();
  }
}

TMUINotify* TMUINotify::WrapperFromObject(tk::Object* Obj) {
  if (!Obj) return nullptr;
  auto* root = reinterpret_cast<TMUIRootClass*>(tk::XGet(Obj, tk::MUIA_UserData));
  return dynamic_cast<TMUINotify*>(root);
}

// The order matters: children first, as GetCreateTags passes their objects on, then the tags, then
// the object. A second call does nothing. AfterCreateObject also runs when creation failed, so
// overrides must test HasObj.
void TMUINotify::DoCreateObject(const char* toolkitClass) {
  if (HasObj()) return;
  TATagList tags;
  BeforeCreateObject();
  GetCreateTags(tags);
  MUIObj = tk::MUI_NewObjectA(toolkitClass, tags.GetTagPointer());
  AfterCreateObject();
}

void TMUINotify::AddFamilyChildTags(TATagList& Tags) {
  for (TMUIRootClass* c : FChilds) {
    c->CreateObject();
    if (c->HasObj()) Tags.AddTag(tk::MUIA_Family_Child, reinterpret_cast<IPTR>(c->MUIObj));
  }
}

// ---- TMUIWithParent, TMUIFamily -------------------------------------------------------------------------

TMUIWithParent::~TMUIWithParent() {
  // Takes the object out of the parent's object, so that ~TMUINotify, which runs next, sees no
  // toolkit parent and disposes of it.
  if (FParent) FParent->RemoveChild(this);
  FParent = nullptr;
}

void TMUIWithParent::DestroyObject() {
  for (TMUIRootClass* c : FChilds) c->DestroyObject();
  if (!FParent)
    TMUIRootClass::DestroyObject();
  else
    MUIObj = nullptr;  // the parent's object owns it
}

void TMUIWithParent::SetParent(TMUINotify* NewParent) {
  if (FParent) FParent->RemoveChild(this);
  FParent = NewParent;
  if (NewParent) {
    // Under a parent that already has its object, the child's is made first so that AddChild can
    // insert it at once. Otherwise it waits until the parent is created.
    if (NewParent->HasObj() && !HasObj()) CreateObject();
    NewParent->AddChild(this);
  } else if (HasObj()) {
    // FParent is null by now, so DestroyObject really disposes of the object and everything in it;
    // the wrappers below must drop their pointers first.
    for (TMUIRootClass* c : FChilds) c->ClearObject();
    DestroyObject();
  }
}

void TMUIFamily::GetCreateTags(TATagList& Tags) {
  TMUIWithParent::GetCreateTags(Tags);
  AddFamilyChildTags(Tags);
}

// ---- TMUIApplication ------------------------------------------------------------------------------------

namespace {
std::string ProgramName() {
  // Qt can name the program only once its application object exists.
  tk::EnsureQtApplication();
  QString path = QCoreApplication::applicationFilePath();
  if (path.isEmpty() && !QCoreApplication::arguments().isEmpty()) path = QCoreApplication::arguments().front();
  return QFileInfo(path).fileName().toStdString();
}

// The first n characters of a UTF-8 text.
std::string FirstChars(const std::string& s, size_t n) {
  // Steps over a lead byte and its continuation bytes (10xxxxxx) together, so no character is
  // split: a one-byte and a two-byte character with n = 2 give three bytes.
  size_t chars = 0, i = 0;
  while (i < s.size() && chars < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
    ++chars;
  }
  return s.substr(0, i);
}
}  // namespace

TMUIApplication::TMUIApplication() {
  MUIApp = this;
  FTitle = FirstChars(ProgramName(), 30);
}

TMUIApplication::~TMUIApplication() {
  delete FMenustrip;
  FMenustrip = nullptr;
  std::vector<TObject*> disposal;
  disposal.swap(FDisposal);
  for (TObject* o : disposal) delete o;
  FTimers.clear();
  // Done here rather than left to ~TMUINotify, so that children go while MUIApp and this object's
  // fields are still valid.
  FreeChilds();
  if (MUIApp == this) MUIApp = nullptr;
}

bool TMUIApplication::Active() { return HasObj() ? GetBoolValue(tk::MUIA_Application_Active) : true; }
void TMUIApplication::SetActive(bool v) { SetBoolValue(tk::MUIA_Application_Active, v); }

std::string TMUIApplication::Base() { return HasObj() ? GetStringValue(tk::MUIA_Application_Base) : FBase; }

// Cuts before comparing, so setting the same 40-character title again equals the stored 30
// characters and gives no warning.
void TMUIApplication::SetTitle(const std::string& v) { SetCreateOnly(FTitle, FirstChars(v, 30), "MUIA_Application_Title"); }

void TMUIApplication::GetCreateTags(TATagList& Tags) {
  TMUINotify::GetCreateTags(Tags);
  for (TMUIRootClass* c : FChilds)
    if (dynamic_cast<TMUIWindow*>(c) && c->HasObj()) Tags.AddTag(tk::MUIA_Application_Window, reinterpret_cast<IPTR>(c->MUIObj));
  auto str = [](const std::string& s) { return reinterpret_cast<IPTR>(s.c_str()); };
  if (!FAuthor.empty()) Tags.AddTag(tk::MUIA_Application_Author, str(FAuthor));
  if (!FBase.empty()) Tags.AddTag(tk::MUIA_Application_Base, str(FBase));
  if (FBrokerPri != 0) Tags.AddTag(tk::MUIA_Application_BrokerPri, FBrokerPri);
  if (!FCopyright.empty()) Tags.AddTag(tk::MUIA_Application_Copyright, str(FCopyright));
  if (!FDescription.empty()) Tags.AddTag(tk::MUIA_Application_Description, str(FDescription));
  Tags.AddTag(tk::MUIA_Application_DiskObject, 0);  // the stand-in has no program icon
  if (!FHelpFile.empty()) Tags.AddTag(tk::MUIA_Application_HelpFile, str(FHelpFile));
  if (FSingleTask) Tags.AddTag(tk::MUIA_Application_SingleTask, 1);
  if (!FUseCommodities) Tags.AddTag(tk::MUIA_Application_UseCommodities, 0);
  Tags.AddTag(tk::MUIA_Application_Title, str(FTitle));
  if (!FVersion.empty()) Tags.AddTag(tk::MUIA_Application_Version, str(FVersion));
  if (FMenustrip) {
    // SetMenustrip does not put the strip among the children, so BeforeCreateObject does not
    // create it.
    FMenustrip->CreateObject();
    if (FMenustrip->HasObj()) Tags.AddTag(tk::MUIA_Application_Menustrip, reinterpret_cast<IPTR>(FMenustrip->MUIObj));
  }
}

void TMUIApplication::CreateObject() { DoCreateObject("Application.mui"); }

void TMUIApplication::AfterCreateObject() {
  TMUINotify::AfterCreateObject();
  if (!HasObj()) return;
  ConnectEvent(tk::MUIA_Application_Active, 1, &OnActivate);
  ConnectEvent(tk::MUIA_Application_Active, 0, &OnDeactivate);
  ConnectEvent(tk::MUIA_Application_DoubleStart, 1, &OnDoubleStart);
  ConnectEvent(tk::MUIA_Application_Iconified, 1, &OnIconify);
  ConnectEvent(tk::MUIA_Application_Iconified, 0, &OnRestore);
}

void TMUIApplication::DestroyObject() {
  // The strip's object goes with the application's object; destroying it here too would free it
  // twice.
  if (FMenustrip) FMenustrip->ClearObject();
  TMUINotify::DestroyObject();
}

void TMUIApplication::HandleException(const std::exception& E) {
  if (OnException) {
    OnException(this, E);
    return;
  }
  int32_t r = MessageBox("Exception",
                         std::string("Exception: ") + E.what() + "\n" +
                             "To prevent Data corruption you should close the program.",
                         {"Ignore", "Close Program"});
  if (r == 0) Terminate();
}

// Takes ownership. Meant for objects that cannot be deleted inside their own event; queue each one
// once, as duplicates are not filtered out.
void TMUIApplication::FreeLater(TObject* Obj) {
  if (Obj) FDisposal.push_back(Obj);
}

void TMUIApplication::ProcessMessages() {
  if (HasObj()) tk::DoMethod(MUIObj, tk::MUIM_Application_InputBuffered);
}

void TMUIApplication::CheckRefresh() {
  if (HasObj()) tk::DoMethod(MUIObj, tk::MUIM_Application_CheckRefresh);
}

TMUITimer* TMUIApplication::AddTimer(int32_t IntervalMs, TNotifyEvent OnTimer) {
  auto t = std::make_unique<TMUITimer>();
  t->Enabled = true;
  t->Interval = IntervalMs;
  t->OnTimer = std::move(OnTimer);
  // Counting starts now, so the first call comes after a full interval, not at once. The
  // application owns the timer, and its address stays stable.
  t->LastTime = tk::CurrentClock().NowMs();
  FTimers.push_back(std::move(t));
  return FTimers.back().get();
}

void TMUIApplication::Run() {
  TMUIWindow* first = nullptr;
  for (TMUIRootClass* c : FChilds)
    if ((first = dynamic_cast<TMUIWindow*>(c))) break;
  if (!first) {
    ShowMessage("No Windows to open, Exit", "Message");
    return;
  }
  CreateObject();
  if (!HasObj()) {
    ShowMessage("Unable to create application", "Message");
    return;
  }
  MainWindow = first;
  MainWindow->Show();
  if (!MainWindow->Open()) {
    ShowMessage("Unable to  open Window", "Message");
    return;
  }
  // Allows another Run after an earlier one was ended by Terminate.
  Terminated = false;
  uint32_t sigs = 0;
  while (!Terminated) {
    try {
      if (static_cast<int32_t>(tk::DoMethod(MUIObj, tk::MUIM_Application_NewInput, &sigs)) ==
          tk::MUIV_Application_ReturnID_Quit)
        break;
    } catch (const std::exception&) {
      if (Terminated) break;
      // Dropped: the loop goes on.
    }
    if (!FDisposal.empty()) {
      std::vector<TObject*> disposal;
      // Swapped out first, so a destructor that calls FreeLater fills a fresh list, which is
      // deleted in the next pass.
      disposal.swap(FDisposal);
      for (TObject* o : disposal) delete o;
    }
    if (Terminated) break;
    // No signals to wait for means more input is pending: go round again before sleeping or
    // idling.
    if (sigs == 0) continue;
    if (!OnIdle && !FPolling) {
      // The signals received go back into the next NewInput call through sigs. Timers are not
      // examined on this path.
      sigs = tk::Wait(sigs | tk::SIGBREAKF_CTRL_C);
      if (sigs & tk::SIGBREAKF_CTRL_C) break;
      continue;
    }
    if (OnIdle)
      OnIdle(this);
    else
      tk::Delay(1);  // 20 ms: the closest tick count to the 25 ms pause
    if (tk::TakeBreak()) break;
    const int64_t now = tk::CurrentClock().NowMs();
    for (auto& t : FTimers)
      if (t->Enabled && t->OnTimer && now > t->LastTime + t->Interval) {
        // Taken from now, not from the due time, so missed intervals are dropped: with LastTime
        // 1000 and Interval 50, a pass at 1200 fires once and the next call comes after 1250.
        t->LastTime = now;
        t->OnTimer(this);
      }
  }
  if (MainWindow) MainWindow->Close();
  DestroyObject();
  ClearObject();
}

}  // namespace orla
