// The toolkit stand-in: objects made from class names and tag lists, attributes that read back
// what was accepted, notifications fired synchronously on every set, method dispatch, hooks,
// custom classes, requesters and the input loop. It keeps the toolkit's semantics and shows
// the objects through Qt widgets, which are built only when a window opens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orla/platform/ids.h"

class QWidget;

namespace orla::tk {

using IPTR = intptr_t;

struct TagItem {
  uint32_t ti_Tag;
  IPTR ti_Data;
};

struct Object;
struct IClass;

// A hook record: entry and sub-entry are called with (hook, object, message).
struct Hook;
using HookFunc = IPTR (*)(Hook* hook, Object* obj, void* msg);
struct Hook {
  Hook* h_Succ = nullptr;
  Hook* h_Pred = nullptr;
  HookFunc h_Entry = nullptr;
  HookFunc h_SubEntry = nullptr;
  void* h_Data = nullptr;
};
IPTR CallHookPkt(Hook* hook, Object* obj, void* msg);

// A message is an array of words whose first word is the method id.
using Msg = IPTR*;
using Dispatcher = IPTR (*)(IClass* cl, Object* obj, Msg msg);

struct MUI_CustomClass {
  IClass* mcc_Class;
  IClass* mcc_Super;
};

// Objects. Children passed in the tags (group and family children, windows, root objects,
// menu strips) become owned by the new object. Unknown class names give nullptr.
Object* MUI_NewObjectA(const char* className, const TagItem* tags);
Object* NewObjectA(IClass* cls, const char* className, const TagItem* tags);
// Disposes the object and everything it owns; nothing for nullptr.
void MUI_DisposeObject(Object* obj);
// True for the class names the stand-in implements.
bool IsKnownClass(const char* className);
// The object that owns obj (a group, window, application, family), nullptr when detached.
Object* ObjectParent(const Object* obj);
const char* ClassName(const Object* obj);

// One attribute set: the class may adjust the value (clamping), the store keeps what was
// accepted, the widget shows it, and every matching notification fires before the call returns.
void SetAttr(Object* obj, uint32_t attr, IPTR value);
IPTR SetAttrsA(Object* obj, const TagItem* tags);
// Fills *storage and returns 1 when the object knows the attribute; 0 (storage 0) otherwise.
uint32_t GetAttr(uint32_t attr, Object* obj, IPTR* storage);
// Convenience: the attribute's value, 0 when unknown or for nullptr.
IPTR XGet(Object* obj, uint32_t attr);

IPTR DoMethodA(Object* obj, Msg msg);
template <class... A>
IPTR DoMethod(Object* obj, uint32_t methodId, A... args) {
  IPTR msg[] = {static_cast<IPTR>(methodId), (IPTR)(args)...};
  return DoMethodA(obj, msg);
}
IPTR DoSuperMethodA(IClass* cl, Object* obj, Msg msg);

// Custom classes: a private class over a built-in one, whose dispatcher sees every method
// first. dataSize bytes of instance data are kept per object (INST_DATA).
MUI_CustomClass* MUI_CreateCustomClass(void* base, const char* superName, MUI_CustomClass* superMcc,
                                       int32_t dataSize, Dispatcher dispatcher);
bool MUI_DeleteCustomClass(MUI_CustomClass* mcc);
void* INST_DATA(IClass* cl, Object* obj);

// The Qt widget that shows the object, nullptr until its window has been opened.
QWidget* ObjectWidget(const Object* obj);
// The object a widget shows (the widget or one of its ancestors), nullptr when none.
Object* ObjectFromWidget(const QWidget* widget);

// ---- Requesters --------------------------------------------------------------------------

// A modal message box. buttons is split at "|"; the result is 1 for the first button counting
// up and 0 for the last. The text is shown literally: it is never a format string.
int32_t MUI_RequestA(Object* app, Object* win, uint32_t flags, const char* title,
                     const char* buttons, const char* text);

struct RequestInfo {
  std::string title;
  std::string text;                  // as passed
  std::string shownText;             // what the box shows (formatting codes removed)
  std::vector<std::string> buttons;  // labels as shown (shortcut marks removed)
  bool hasApp = false;
  bool hasWindow = false;
};
// Replaces the box: the hook answers with the button index (0-based) that was pressed.
using RequestHook = std::function<int32_t(const RequestInfo&)>;
void SetRequestHook(RequestHook hook);
// The number a box returns for button index i of n buttons.
int32_t RequestResult(int32_t index, int32_t count);

// File requesters.
constexpr uint32_t ASL_FileRequest = 0;
constexpr uint32_t ASLFR_TitleText = 0x80080001;
constexpr uint32_t ASLFR_Window = 0x80080002;
constexpr uint32_t ASLFR_InitialFile = 0x80080008;
constexpr uint32_t ASLFR_InitialDrawer = 0x80080009;
constexpr uint32_t ASLFR_InitialPattern = 0x8008000a;
constexpr uint32_t ASLFR_DoSaveMode = 0x8008002c;
constexpr uint32_t ASLFR_DoMultiSelect = 0x8008002d;
constexpr uint32_t ASLFR_DoPatterns = 0x8008002e;
constexpr uint32_t ASLFR_UserData = 0x80080034;
constexpr uint32_t ASLFR_IntuiMsgFunc = 0x80080046;
// The stand-in's own: named choices of patterns (a const FileFilters*) and the one shown first.
constexpr uint32_t ASLFR_FilterList = 0x800800f0;
constexpr uint32_t ASLFR_InitialFilter = 0x800800f1;

// One choice of the requester's type list: "Spreadsheet (*.ods)" shows label and pattern.
struct FileFilter {
  std::string label;
  std::string pattern;
};
using FileFilters = std::vector<FileFilter>;

struct FileRequester {
  // Results of the last request that the user confirmed.
  std::string rf_Drawer;
  std::string rf_File;
  std::vector<std::string> rf_ArgList;  // chosen names (multi-select), file names only
  int32_t rf_Filter = -1;               // index of the chosen filter, -1 when none was shown
  // Settings gathered from the tags.
  std::string title, initialFile, initialDrawer, pattern;
  bool saveMode = false, multiSelect = false, doPatterns = false;
  FileFilters filters;
  int32_t initialFilter = 0;
  void* window = nullptr;
  Hook* intuiMsgFunc = nullptr;
};
FileRequester* MUI_AllocAslRequest(uint32_t type, const TagItem* tags);
IPTR MUI_AslRequest(FileRequester* req, const TagItem* tags);
void MUI_FreeAslRequest(FileRequester* req);

struct FileRequestInfo {
  std::string title, drawer, file, pattern;
  bool saveMode = false, multiSelect = false;
  FileFilters filters;  // when not empty, shown in place of the pattern
  int32_t filter = 0;   // the filter shown first
};
struct FileRequestAnswer {
  bool ok = false;
  std::string drawer;
  std::vector<std::string> files;  // names within drawer; the first is rf_File
  int32_t filter = -1;             // the filter chosen, -1 when unknown
};
// The answer for the paths a requester returns: the drawer is the first path's folder, also
// when the user typed a folder with the name; a file in another folder keeps its full path.
FileRequestAnswer AnswerForPaths(const std::vector<std::string>& paths);
// The extension a save requester gives a bare name under a filter ("#?.xlsx" -> "xlsx"); empty
// when the filter is not one plain extension.
std::string FilterSuffix(const std::string& pattern);
// Replaces the requester dialog.
using FileRequestHook = std::function<FileRequestAnswer(const FileRequestInfo&)>;
void SetFileRequestHook(FileRequestHook hook);

// ---- Input loop ---------------------------------------------------------------------------

// Makes sure the Qt application object exists (made with the process's arguments when the
// program has not made one).
void EnsureQtApplication();
// Wait: sleeps until input arrives or Ctrl-C; returns the signals received out of mask.
uint32_t Wait(uint32_t mask);
// Raises the break signal as Ctrl-C does (SIGINT is routed here).
void SignalBreak();
bool TakeBreak();
// The user's locale's monetary symbol (locale.library's loc_MonCS); empty when it has none.
std::string LocaleCurrencySymbol();

// dos Delay: ticks of 1/50 s, through the clock.
void Delay(int32_t ticks);

// The clock of the idle pause and the timers; tests replace it.
class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time in milliseconds since the date-time epoch (1899-12-30).
  virtual int64_t NowMs() = 0;
  virtual void Delay(int32_t ticks) = 0;
};
Clock& CurrentClock();
// nullptr restores the system clock. The clock is not owned.
void SetClock(Clock* clock);

// Calls a function every so many milliseconds from the event loop (while events are being
// processed) until stopped or destroyed: a drag held past a view's edge goes on scrolling.
class RepeatTimer {
 public:
  RepeatTimer();
  ~RepeatTimer();
  RepeatTimer(const RepeatTimer&) = delete;
  RepeatTimer& operator=(const RepeatTimer&) = delete;
  void Start(int32_t intervalMs, std::function<void()> tick);
  void Stop();
  bool Active() const;

 private:
  struct Impl;
  Impl* impl_;
};

// Test hooks for the refusal paths the offscreen platform never takes.
void SetRefuseApplication(bool refuse);
void SetRefuseWindowOpen(bool refuse);

// Exceptions may not cross Qt's event dispatch: Qt entry points run their work through Guard,
// which keeps the first exception; the input loop raises it after the pass.
void Guard(const std::function<void()>& work);
void RethrowPending();

// Debug output lines (warnings of the wrapper layer); tests capture them.
void DebugOut(const std::string& line);
using DebugSink = std::function<void(const std::string&)>;
void SetDebugSink(DebugSink sink);

}  // namespace orla::tk
