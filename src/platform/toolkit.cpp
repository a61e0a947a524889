/*
 * Implements the toolkit's object model on top of Qt: objects keep attributes, members and
 * notifications, and a class implementation gives them behaviour and a widget. A value set by the
 * program is accepted, stored, applied to the widget and then announced to the notifications; a
 * value reported by the widget takes the same path without being applied back. Methods go through
 * a custom class's dispatcher first and fall back to the built-in implementation. Exceptions from
 * callbacks that run under Guard are parked until RethrowPending. The rest is the input loop with
 * its break signal, the clock and the repeat timer.
 */
#include "orla/platform/toolkit.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <unistd.h>

#include "orla/platform/object.h"

namespace orla::tk {

// ---- Object record -------------------------------------------------------------------------

bool Object::Has(uint32_t attr) const {
  for (const auto& [a, v] : attrs)
    if (a == attr) return true;
  return false;
}

IPTR Object::Value(uint32_t attr, IPTR fallback) const {
  for (const auto& [a, v] : attrs)
    if (a == attr) return v;
  return fallback;
}

// Text is copied, and the attribute then holds the address of the copy, so the caller's buffer may
// go away. A null text is stored as an empty one.
void Object::Store(uint32_t attr, IPTR value) {
  if (IsStringAttr(attr, value)) {
    auto& copy = strings[attr];
    copy = value ? reinterpret_cast<const char*>(value) : "";
    value = reinterpret_cast<IPTR>(copy.c_str());
  }
  for (auto& [a, v] : attrs)
    if (a == attr) {
      v = value;
      return;
    }
  attrs.emplace_back(attr, value);
}

std::string Object::String(uint32_t attr) const {
  auto it = strings.find(attr);
  // A number stored later over a text leaves the old copy in the map. Comparing addresses shows
  // whether the attribute still refers to that copy.
  if (it != strings.end() && Value(attr) == reinterpret_cast<IPTR>(it->second.c_str()))
    return it->second;
  return {};
}

// Attributes whose value is a text; a few of them also take small numbers (a separator title,
// a title row switched on), which stay numbers.
bool IsStringAttr(uint32_t attr, IPTR value) {
  switch (attr) {
    case MUIA_HelpNode:
    case MUIA_Application_Author:
    case MUIA_Application_Base:
    case MUIA_Application_Copyright:
    case MUIA_Application_Description:
    case MUIA_Application_HelpFile:
    case MUIA_Application_Title:
    case MUIA_Application_Version:
    case MUIA_Window_PublicScreen:
    case MUIA_Window_ScreenTitle:
    case MUIA_Window_Title:
    case MUIA_Menu_Title:
    case MUIA_Menuitem_Title:
    case MUIA_Menuitem_Shortcut:
    case MUIA_ShortHelp:
    case MUIA_FixHeightTxt:
    case MUIA_FixWidthTxt:
    case MUIA_FrameTitle:
    case MUIA_Rectangle_BarTitle:
    case MUIA_Text_Contents:
    case MUIA_Text_PreParse:
    case MUIA_String_Accept:
    case MUIA_String_Contents:
    case MUIA_String_Reject:
    case MUIA_List_Format:
    case MUIA_List_Title:
      // Zero passes as a text, so that Store turns a null pointer into an empty string.
      return value == 0 || value > 0xffff || value < -0xffff;
    default:
      return false;
  }
}

// ---- Class implementation defaults -----------------------------------------------------------

bool ClassImpl::IsA(const char* name) const {
  // Follows the chain of superclasses, so a class also counts as each of its ancestors.
  for (const ClassImpl* c = this; c; c = c->super_)
    if (std::strcmp(c->name_, name) == 0) return true;
  return false;
}

// Handles one creation tag. Child tags build the tree and are not stored as attributes, while the
// root object and menu strips are both members and readable attributes. Other values pass through
// Accept first, without notifications or widget updates.
void ClassImpl::InitTag(Object* obj, uint32_t tag, IPTR value) const {
  switch (tag) {
    case MUIA_Group_Child:
    case MUIA_Family_Child:
    case MUIA_Application_Window:
      if (value) AddMember(obj, reinterpret_cast<Object*>(value));
      return;
    case MUIA_Window_RootObject:
    case MUIA_Window_Menustrip:
    case MUIA_Application_Menustrip:
      if (value) AddMember(obj, reinterpret_cast<Object*>(value));
      obj->Store(tag, value);
      return;
    default:
      obj->Store(tag, Accept(obj, tag, value));
  }
}

void ClassImpl::Apply(Object*, uint32_t) const {}

bool ClassImpl::Get(Object* obj, uint32_t attr, IPTR* storage) const {
  // An attribute that was never stored is reported as unknown, and the storage is left alone.
  if (!obj->Has(attr)) return false;
  *storage = obj->Value(attr);
  return true;
}

IPTR ClassImpl::Method(Object* obj, Msg msg) const {
  switch (static_cast<uint32_t>(msg[0])) {
    case MUIM_Notify: {
      // attr, trigger, destination, count, words...
      NotifyRecord n{static_cast<uint32_t>(msg[1]), msg[2], reinterpret_cast<Object*>(msg[3]), {}};
      IPTR count = msg[4];
      // The words are copied, because the message belongs to the caller and the notification fires
      // later. With a count of 2, they are msg[5] and msg[6].
      for (IPTR i = 0; i < count; ++i) n.words.push_back(msg[5 + i]);
      // A null destination means the object itself.
      if (!n.dest) n.dest = obj;
      obj->notifies.push_back(std::move(n));
      return 1;
    }
    case MUIM_KillNotifyAll:
      obj->notifies.clear();
      return 1;
    case MUIM_CallHook:
      return CallHookPkt(reinterpret_cast<Hook*>(msg[1]), obj, msg + 2);
    case OM_ADDMEMBER:
      AddMember(obj, reinterpret_cast<Object*>(msg[1]));
      return 1;
    case OM_REMMEMBER:
      RemoveMember(obj, reinterpret_cast<Object*>(msg[1]));
      return 1;
    default:
      return 0;
  }
}

QWidget* ClassImpl::Build(Object*, QWidget* parent) const { return new QWidget(parent); }

void AddMember(Object* parent, Object* child) {
  if (!parent || !child || child == parent) return;
  // An object has one owner at a time, so adding it elsewhere moves it. Adding it again to the
  // same parent moves it to the end.
  if (child->owner) RemoveMember(child->owner, child);
  child->owner = parent;
  parent->members.push_back(child);
}

void RemoveMember(Object* parent, Object* child) {
  if (!parent || !child) return;
  auto it = std::find(parent->members.begin(), parent->members.end(), child);
  // A child that belongs to another parent is left untouched, with its owner intact.
  if (it == parent->members.end()) return;
  parent->members.erase(it);
  child->owner = nullptr;
  // A removed member's widget leaves the parent's widget tree; it is rebuilt when the object
  // joins another open tree.
  if (child->widget) {
    child->widget->hide();
    child->widget->setParent(nullptr);
  }
}

// ---- Objects -----------------------------------------------------------------------------------

namespace {
bool gRefuseApp = false;
bool gRefuseWindow = false;
}  // namespace

bool RefuseWindowOpen() { return gRefuseWindow; }
void SetRefuseApplication(bool refuse) { gRefuseApp = refuse; }
void SetRefuseWindowOpen(bool refuse) { gRefuseWindow = refuse; }

static Object* MakeObject(const ClassImpl* impl, IClass* custom, const TagItem* tags) {
  EnsureQtApplication();
  auto* obj = new Object;
  obj->impl = impl;
  obj->custom = custom;
  int32_t data = 0;
  // The block holds the data of the whole class chain: 16 for the superclass and 8 for the
  // subclass make 24, all zero at first.
  for (IClass* c = custom; c; c = c->super) data += c->dataSize;
  obj->instData.assign(static_cast<size_t>(std::max(data, 0)), 0);
  // Tags take effect in the order given, and AfterInit runs once they are all in place.
  for (const TagItem* t = tags; t && t->ti_Tag != TAG_DONE; ++t) impl->InitTag(obj, t->ti_Tag, t->ti_Data);
  impl->AfterInit(obj);
  return obj;
}

Object* MUI_NewObjectA(const char* className, const TagItem* tags) {
  if (!className) return nullptr;
  const ClassImpl* impl = FindClass(className);
  if (!impl) return nullptr;
  if (gRefuseApp && impl->IsA("Application.mui")) return nullptr;
  return MakeObject(impl, nullptr, tags);
}

Object* NewObjectA(IClass* cls, const char* className, const TagItem* tags) {
  // With a custom class the name is ignored, since the class already knows its built-in base.
  if (!cls) return MUI_NewObjectA(className, tags);
  return MakeObject(cls->base, cls, tags);
}

bool IsKnownClass(const char* className) { return className && FindClass(className); }
const char* ClassName(const Object* obj) { return obj ? obj->impl->Name() : ""; }
Object* ObjectParent(const Object* obj) { return obj ? obj->owner : nullptr; }

// Clears the alive flag before anything else, so that callers further up the stack that hold a
// copy of it see that the object is gone. Each child is unlinked before it is disposed of, which
// keeps the loop moving and the child's owner pointer from dangling.
static void DisposeTree(Object* obj) {
  *obj->alive = false;
  // The members go first, last to first; their widgets are children of this object's.
  while (!obj->members.empty()) {
    Object* child = obj->members.back();
    obj->members.pop_back();
    child->owner = nullptr;
    DisposeTree(child);
  }
  obj->impl->Dispose(obj);
  ForgetWindowHandlers(obj);
  if (obj->widget) delete obj->widget.data();
  delete obj;
}

void MUI_DisposeObject(Object* obj) {
  if (!obj) return;
  // Unlinking first keeps a dead pointer out of the owner's member list, which the owner would
  // otherwise dispose of a second time.
  if (obj->owner) RemoveMember(obj->owner, obj);
  DisposeTree(obj);
}

QWidget* ObjectWidget(const Object* obj) { return obj ? obj->widget.data() : nullptr; }

Object* ObjectFromWidget(const QWidget* widget) {
  // Climbs the parents, so an inner widget without the property resolves to the nearest enclosing
  // object.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant v = w->property("orla_tk_object");
    if (v.isValid()) return reinterpret_cast<Object*>(v.value<qulonglong>());
  }
  return nullptr;
}

// ---- Attributes and notifications ---------------------------------------------------------------

static void FireNotifies(Object* obj, uint32_t attr, IPTR value) {
  if (obj->notifies.empty()) return;
  std::shared_ptr<bool> alive = obj->alive;
  // Handlers may add notifications or dispose objects: walk a copy, stop when obj is gone.
  std::vector<NotifyRecord> copy;
  for (const auto& n : obj->notifies)
    if (n.attr == attr && (n.trigger == static_cast<IPTR>(MUIV_EveryTime) || n.trigger == value))
      copy.push_back(n);
  for (auto& n : copy) {
    if (!*alive) return;
    if (n.words.empty()) continue;
    if (static_cast<uint32_t>(n.words[0]) == MUIM_CallHook && n.words.size() >= 2) {
      // The new value is appended after the hook's own parameters: words of CallHook, hook, a, b
      // with value 7 pass a, b, 7.
      std::vector<IPTR> params(n.words.begin() + 2, n.words.end());
      params.push_back(value);
      CallHookPkt(reinterpret_cast<Hook*>(n.words[1]), n.dest, params.data());
    } else {
      DoMethodA(n.dest, n.words.data());
    }
  }
}

static void SetAttrImpl(Object* obj, uint32_t attr, IPTR value, bool fromWidget) {
  if (!obj) return;
  std::shared_ptr<bool> alive = obj->alive;
  // Accept may replace the value, and the object may be gone afterwards, hence the check that
  // follows.
  value = obj->impl->Accept(obj, attr, value);
  if (!*alive) return;
  obj->Store(attr, value);
  // Read back because Store replaces a text pointer with the address of its copy. Notifications
  // get that lasting address.
  IPTR stored = obj->Value(attr);
  // A report keeps only its own attribute from going back to the widget: the handler of a
  // click may still change the widget's other attributes (an arrow greys itself).
  const bool echo = obj->feedback > 0 && (obj->reporting == 0 || attr == obj->reporting);
  if (obj->widget && !fromWidget && !echo) {
    // While the counter is up, signals that the widget sends in answer to Apply are dropped by
    // ReportFromWidget. Without it, a set would come back as a user action.
    ++obj->feedback;
    obj->impl->Apply(obj, attr);
    --obj->feedback;
  }
  FireNotifies(obj, attr, stored);
}

void SetAttr(Object* obj, uint32_t attr, IPTR value) { SetAttrImpl(obj, attr, value, false); }

// Entry point for changes made by the user in the widget. It stores the value and fires the
// notifications but does not apply it back. While a handler runs, setting the reported attribute
// again leaves the widget alone, whereas setting another one updates it.
void ReportFromWidget(Object* obj, uint32_t attr, IPTR value) {
  if (!obj || obj->feedback > 0) return;
  ++obj->feedback;
  const uint32_t outer = obj->reporting;
  obj->reporting = attr;
  std::shared_ptr<bool> alive = obj->alive;
  try {
    SetAttrImpl(obj, attr, value, true);
  } catch (...) {
    // The state lives in the object, so it is restored only if the handlers have not disposed of
    // it.
    if (*alive) {
      --obj->feedback;
      obj->reporting = outer;
    }
    throw;
  }
  if (*alive) {
    --obj->feedback;
    obj->reporting = outer;
  }
}

// Returns the number of tags processed, not the number of values that changed.
IPTR SetAttrsA(Object* obj, const TagItem* tags) {
  IPTR n = 0;
  for (const TagItem* t = tags; obj && t && t->ti_Tag != TAG_DONE; ++t, ++n) SetAttr(obj, t->ti_Tag, t->ti_Data);
  return n;
}

// The storage is zeroed first, so XGet yields 0 for a null object, and may be null when just the
// return value matters.
uint32_t GetAttr(uint32_t attr, Object* obj, IPTR* storage) {
  IPTR dummy = 0;
  if (!storage) storage = &dummy;
  *storage = 0;
  if (!obj) return 0;
  return obj->impl->Get(obj, attr, storage) ? 1 : 0;
}

IPTR XGet(Object* obj, uint32_t attr) {
  IPTR v = 0;
  GetAttr(attr, obj, &v);
  return v;
}

IPTR CallHookPkt(Hook* hook, Object* obj, void* msg) {
  if (!hook || !hook->h_Entry) return 0;
  return hook->h_Entry(hook, obj, msg);
}

IPTR DoMethodA(Object* obj, Msg msg) {
  if (!obj || !msg) return 0;
  // The dispatcher sees every method first and passes on what it doesn't handle through
  // DoSuperMethodA.
  if (obj->custom && obj->custom->dispatcher) return obj->custom->dispatcher(obj->custom, obj, msg);
  return obj->impl->Method(obj, msg);
}

// Continues from the class given, not from the object's own class. Starting at obj->custom would
// send a superclass's call back to itself without end. When the direct superclass has no
// dispatcher, the built-in base answers.
IPTR DoSuperMethodA(IClass* cl, Object* obj, Msg msg) {
  if (!cl || !obj) return 0;
  if (cl->super && cl->super->dispatcher) return cl->super->dispatcher(cl->super, obj, msg);
  return cl->base->Method(obj, msg);
}

MUI_CustomClass* MUI_CreateCustomClass(void*, const char* superName, MUI_CustomClass* superMcc,
                                       int32_t dataSize, Dispatcher dispatcher) {
  const ClassImpl* base = nullptr;
  IClass* super = nullptr;
  // A custom superclass takes precedence over the name and hands its built-in base down to the new
  // class.
  if (superMcc) {
    super = superMcc->mcc_Class;
    base = super->base;
  } else {
    base = FindClass(superName ? superName : "");
  }
  if (!base || dataSize < 0) return nullptr;
  auto* cl = new IClass;
  cl->base = base;
  cl->super = super;
  cl->dataSize = dataSize;
  cl->dispatcher = dispatcher;
  cl->mcc.mcc_Class = cl;
  cl->mcc.mcc_Super = super;
  // The returned record is a part of the class object, so deleting mcc_Class in
  // MUI_DeleteCustomClass frees both.
  return &cl->mcc;
}

bool MUI_DeleteCustomClass(MUI_CustomClass* mcc) {
  if (!mcc) return false;
  delete mcc->mcc_Class;
  return true;
}

void* INST_DATA(IClass* cl, Object* obj) {
  if (!obj || obj->instData.empty()) return nullptr;
  // A subclass's data follows its superclasses' data.
  size_t offset = 0;
  // With 16 for the superclass and 8 for the subclass, the superclass's data starts at 0 and the
  // subclass's at 16. An offset at the end of the block, as for a last class without data, gives
  // null.
  for (IClass* c = cl ? cl->super : nullptr; c; c = c->super) offset += static_cast<size_t>(c->dataSize);
  return offset < obj->instData.size() ? obj->instData.data() + offset : nullptr;
}

// ---- Exceptions at Qt entry points ------------------------------------------------------------

namespace {
std::exception_ptr gPending;
}

// Keeps exceptions from unwinding through Qt's event loop, which does not support it. The first
// one is kept, and later ones are dropped until RethrowPending takes it.
void Guard(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    if (!gPending) gPending = std::current_exception();
  }
}

void RethrowPending() {
  if (!gPending) return;
  std::exception_ptr e = gPending;
  // Cleared before throwing, so that Guard can record the next exception.
  gPending = nullptr;
  std::rethrow_exception(e);
}

// ---- Debug output ----------------------------------------------------------------------------

namespace {
DebugSink gDebugSink;
}

void DebugOut(const std::string& line) {
  if (gDebugSink)
    gDebugSink(line);
  else
    std::cerr << line << '\n';
}

// An empty sink sends the output back to the standard error stream.
void SetDebugSink(DebugSink sink) { gDebugSink = std::move(sink); }

// ---- Input loop, break signal, clock -----------------------------------------------------------

namespace {
std::atomic<bool> gBreak{false};
int gBreakPipe[2] = {-1, -1};
QSocketNotifier* gBreakNotifier = nullptr;

// Runs in signal context, where few calls are allowed, so it sets the atomic flag and writes one
// byte to the pipe. The byte makes the event loop wake up.
void OnSigInt(int) {
  gBreak = true;
  if (gBreakPipe[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(gBreakPipe[1], &c, 1);
  }
}

void InstallBreakHandler() {
  // An existing notifier means that the handler is already in place, which makes repeated calls
  // harmless.
  if (gBreakNotifier || ::pipe(gBreakPipe) != 0) return;
  // The notifier only wakes the dispatcher; the flag carries the signal.
  gBreakNotifier = new QSocketNotifier(gBreakPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(gBreakNotifier, &QSocketNotifier::activated, [] {
    char buf[16];
    // The byte has to be read, or the pipe would stay readable and the notifier would fire again
    // and again.
    [[maybe_unused]] ssize_t n = ::read(gBreakPipe[0], buf, sizeof buf);
  });
  struct sigaction sa{};
  sa.sa_handler = OnSigInt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

class SystemClock : public Clock {
 public:
  int64_t NowMs() override {
    // Milliseconds of local time since 1899-12-30.
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    QDateTime now = QDateTime::currentDateTime();
    // The local date and time are relabelled as UTC, so the difference counts wall-clock time
    // without zone or daylight shifts: local midnight on 1899-12-31 gives 86400000.
    QDateTime local(now.date(), now.time(), Qt::UTC);
    return epoch.msecsTo(local);
  }
  void Delay(int32_t ticks) override {
    // A tick is 20 ms, so 50 ticks make one second. Zero and negative counts return at once.
    if (ticks > 0) QThread::msleep(static_cast<unsigned long>(ticks) * 20);
  }
};

SystemClock gSystemClock;
Clock* gClock = nullptr;

// QApplication keeps references to these, so they must live as long as it does and cannot be
// locals.
int gArgc = 1;
char gArg0[] = "orla";
char* gArgv[] = {gArg0, nullptr};
}  // namespace

void EnsureQtApplication() {
  if (!QCoreApplication::instance()) new QApplication(gArgc, gArgv);
  InstallBreakHandler();
}

void SignalBreak() {
  gBreak = true;
  // Without the wake-up, a Wait that is already blocking would not notice the flag until some
  // other event came.
  if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
}

// Reads and clears the flag in one step, so each break is taken once.
bool TakeBreak() { return gBreak.exchange(false); }

uint32_t Wait(uint32_t mask) {
  EnsureQtApplication();
  // Checked before blocking, so a break that came earlier is not left waiting for the next event,
  // and again afterwards for one that came meanwhile.
  if ((mask & SIGBREAKF_CTRL_C) && TakeBreak()) return SIGBREAKF_CTRL_C;
  if (auto* d = QAbstractEventDispatcher::instance()) d->processEvents(QEventLoop::WaitForMoreEvents);
  if ((mask & SIGBREAKF_CTRL_C) && TakeBreak()) return SIGBREAKF_CTRL_C;
  // After one round of events the other requested bits are returned as they are, so the caller
  // must check for itself what has happened.
  return mask & ~SIGBREAKF_CTRL_C;
}

struct RepeatTimer::Impl {
  QTimer timer;
  std::function<void()> tick;
};

RepeatTimer::RepeatTimer() : impl_(new Impl) {
  QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
    // The function may stop the timer or start it anew: it runs from a copy.
    const std::function<void()> tick = impl_->tick;
    if (tick) Guard(tick);
  });
}

RepeatTimer::~RepeatTimer() { delete impl_; }

// Replaces the function and restarts a timer that is already running. Intervals below 1 ms are
// raised to 1, because a zero interval would fire on each pass of the event loop.
void RepeatTimer::Start(int32_t intervalMs, std::function<void()> tick) {
  impl_->tick = std::move(tick);
  impl_->timer.start(std::max(intervalMs, 1));
}

void RepeatTimer::Stop() {
  impl_->timer.stop();
  // Dropping the function also releases whatever it captured. A call in progress is not affected,
  // as it runs from its copy.
  impl_->tick = nullptr;
}

bool RepeatTimer::Active() const { return impl_->timer.isActive(); }

Clock& CurrentClock() { return gClock ? *gClock : gSystemClock; }
// The clock is not owned, so it must outlive its use here. Null brings the system clock back.
void SetClock(Clock* clock) { gClock = clock; }
void Delay(int32_t ticks) { CurrentClock().Delay(ticks); }

std::string LocaleCurrencySymbol() { return QLocale::system().currencySymbol().toStdString(); }

}  // namespace orla::tk
