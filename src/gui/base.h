// The wrapper object model: wrappers keep every property in their own fields, create their
// toolkit objects lazily for a whole tree, pass properties live or refuse create-only changes
// with a warning, and turn toolkit notifications into method-pointer events inside one
// exception guard. The application object and its event loop live here too.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "orla/platform/toolkit.h"

namespace orla {

using IPTR = tk::IPTR;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TStringArray = std::vector<std::string>;
enum TCloseAction { caNone = 0, caClose = 1, caFree = 2 };

// The (tag, value) list in which creation attributes reach the toolkit, always closed by (0, 0).
class TATagList {
 public:
  TATagList() { Clear(); }
  void AddTag(uint32_t tag, IPTR value);
  // Values in pairs; an odd count drops the last value (and reports it when it is not 0).
  void AddTags(std::initializer_list<IPTR> values);
  void Clear();
  tk::TagItem* GetTagPointer() { return items_.data(); }
  // Pairs before the closing one.
  size_t Count() const { return items_.size() - 1; }
  bool Has(uint32_t tag) const;
  IPTR Value(uint32_t tag) const;
  const std::vector<tk::TagItem>& Items() const { return items_; }

 private:
  std::vector<tk::TagItem> items_;
};

class TMUIRootClass;
class TMUIApplication;

// A hook record that calls a handler of its wrapper.
struct THookRecord : tk::Hook {
  std::function<IPTR(tk::Object* obj, void* msg)> handler;
};

class THookList {
 public:
  THookRecord* GetNewHook();

 private:
  std::vector<std::unique_ptr<THookRecord>> hooks_;
};

// Text forms of property values in the create-only warning.
std::string ValueText(const std::string& v);
std::string ValueText(const char* v);
std::string ValueText(int32_t v);
std::string ValueText(uint32_t v);
std::string ValueText(bool v);
std::string ValueText(char v);
std::string ValueText(const TStringArray& v);
std::string ValueText(const void* reference);

class TMUIRootClass : public TObject {
 public:
  TMUIRootClass() = default;
  ~TMUIRootClass() override = default;
  TMUIRootClass(const TMUIRootClass&) = delete;
  TMUIRootClass& operator=(const TMUIRootClass&) = delete;

  // The wrapper's class name as the warnings print it.
  virtual const char* ClassName() const = 0;

  virtual void GetCreateTags(TATagList& Tags);
  virtual void AfterWindowOpen();
  virtual void SetValue(uint32_t Attr, uint32_t Value);
  virtual void SetIntValue(uint32_t Attr, int32_t Value);
  virtual void SetBoolValue(uint32_t Attr, bool Value);
  virtual void SetPointerValue(uint32_t Attr, const void* Value);
  virtual uint32_t GetValue(uint32_t Attr);
  virtual bool GetBoolValue(uint32_t Attr);
  virtual void* GetPointerValue(uint32_t Attr);
  virtual std::string GetStringValue(uint32_t Attr);
  virtual void ClearObject();
  virtual void BeforeWindowClose();
  virtual void CreateObject() = 0;
  virtual void DestroyObject();

  bool HasObj() const { return MUIObj != nullptr; }
  tk::Object* MUIObj = nullptr;
  int32_t Tag = 0;
  bool FirstOpen = true;

  void ConnectHook(tk::Object* Source, uint32_t Attr, IPTR TriggerValue,
                   std::function<IPTR(tk::Object*, void*)> Handler);
  void ConnectHook(uint32_t Attr, IPTR TriggerValue, std::function<IPTR(tk::Object*, void*)> Handler);
  // A notification on the own object that calls *Event (when assigned) inside the guard.
  void ConnectEvent(uint32_t Attr, IPTR TriggerValue, TNotifyEvent* Event);
  void WarnCreateOnlyAttribute(const std::string& Field, const std::string& Value) const;

  // Runs an event inside the guard: an std::exception goes to the application's handler
  // (rethrown when there is none). A template, so that painting a cell allocates nothing.
  template <class F>
  static void Guarded(F&& event) {
    try {
      event();
    } catch (const std::exception& e) {
      GuardedFailed(e);
    }
  }
  static void GuardedFailed(const std::exception& e);

 protected:
  // Property setters of the three kinds.
  template <class T>
  void SetCreateOnly(T& field, const T& value, const char* attrName) {
    if (field == value) return;
    if (HasObj()) {
      WarnCreateOnlyAttribute(attrName, ValueText(value));
      return;
    }
    field = value;
  }
  template <class T>
  void SetLive(T& field, const T& value, uint32_t attr) {
    if (field == value) return;
    field = value;
    if (HasObj()) SetAttrOf(attr, field);
  }
  void SetAttrOf(uint32_t attr, const std::string& v) { SetPointerValue(attr, v.c_str()); }
  void SetAttrOf(uint32_t attr, bool v) { SetBoolValue(attr, v); }
  void SetAttrOf(uint32_t attr, int32_t v) { SetIntValue(attr, v); }
  void SetAttrOf(uint32_t attr, uint32_t v) { SetValue(attr, v); }
  void SetAttrOf(uint32_t attr, char v) { SetIntValue(attr, static_cast<uint8_t>(v)); }
  int32_t LiveInt(uint32_t attr, int32_t stored) { return HasObj() ? static_cast<int32_t>(GetValue(attr)) : stored; }

 private:
  THookList FHookList;
};

class TMUINotify : public TMUIRootClass {
 public:
  TMUINotify() = default;
  ~TMUINotify() override;

  void GetCreateTags(TATagList& Tags) override;
  void AfterWindowOpen() override;
  void ClearObject() override;
  void BeforeWindowClose() override;
  void DestroyObject() override;
  virtual void InitChange();
  virtual void ExitChange();
  virtual void BeforeCreateObject();
  virtual void AfterCreateObject();
  virtual void AddChild(TMUIRootClass* Child);
  virtual void RemoveChild(TMUIRootClass* Child);

  int32_t HelpLine() const { return FHelpLine; }
  void SetHelpLine(int32_t v) { FHelpLine = v; }
  const std::string& HelpNode() const { return FHelpNode; }
  void SetHelpNode(const std::string& v) { FHelpNode = v; }
  const std::vector<TMUIRootClass*>& Childs() const { return FChilds; }
  bool ChangeOpen() const { return FChangeOpen; }

  // The wrapper a toolkit object belongs to, nullptr when none.
  static TMUINotify* WrapperFromObject(tk::Object* Obj);

 protected:
  // The common creation sequence with the given toolkit class.
  void DoCreateObject(const char* toolkitClass);
  // Creation tags of the family level: each child's object as a family member.
  void AddFamilyChildTags(TATagList& Tags);
  // Frees the children, last to first.
  void FreeChilds();
  std::vector<TMUIRootClass*> FChilds;
  bool FChangeOpen = false;

 private:
  int32_t FHelpLine = 0;
  std::string FHelpNode;
};

class TMUIWithParent : public TMUINotify {
 public:
  TMUIWithParent() = default;
  ~TMUIWithParent() override;
  void DestroyObject() override;
  virtual void SetParent(TMUINotify* NewParent);
  TMUINotify* Parent() const { return FParent; }

 private:
  friend class TMUINotify;
  TMUINotify* FParent = nullptr;
};

class TMUIFamily : public TMUIWithParent {
 public:
  void GetCreateTags(TATagList& Tags) override;
};

class TMUIWindow;

struct TMUITimer {
  bool Enabled = false;
  int32_t Interval = 0;
  int64_t LastTime = 0;
  TNotifyEvent OnTimer;
};

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TMUIApplication : public TMUINotify {
 public:
  TMUIApplication();
  ~TMUIApplication() override;
  const char* ClassName() const override { return "TMUIApplication"; }

  void GetCreateTags(TATagList& Tags) override;
  void CreateObject() override;
  void AfterCreateObject() override;
  void DestroyObject() override;
  virtual void HandleException(const std::exception& E);

  void Run();
  void Terminate() { Terminated = true; }
  void FreeLater(TObject* Obj);
  void ProcessMessages();
  void CheckRefresh();
  // Timers are examined in idle passes.
  TMUITimer* AddTimer(int32_t IntervalMs, TNotifyEvent OnTimer);
  void SetPolling(bool on) { FPolling = on; }

  bool Terminated = false;
  TMUIWindow* MainWindow = nullptr;
  TNotifyEvent OnActivate, OnDeactivate, OnIdle, OnDoubleStart, OnIconify, OnRestore;
  TExceptionEvent OnException;

  bool Active();
  void SetActive(bool v);
  const std::string& Author() const { return FAuthor; }
  void SetAuthor(const std::string& v) { SetCreateOnly(FAuthor, v, "MUIA_Application_Author"); }
  std::string Base();
  void SetBase(const std::string& v) { SetCreateOnly(FBase, v, "MUIA_Application_Base"); }
  int32_t BrokerPri() const { return FBrokerPri; }
  void SetBrokerPri(int32_t v) { SetCreateOnly(FBrokerPri, v, "MUIA_Application_BrokerPri"); }
  const std::string& Copyright() const { return FCopyright; }
  void SetCopyright(const std::string& v) { SetCreateOnly(FCopyright, v, "MUIA_Application_Copyright"); }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& v) { SetCreateOnly(FDescription, v, "MUIA_Application_Description"); }
  const std::string& HelpFile() const { return FHelpFile; }
  void SetHelpFile(const std::string& v) { SetLive(FHelpFile, v, tk::MUIA_Application_HelpFile); }
  TMUINotify* Menustrip() const { return FMenustrip; }
  void SetMenustrip(TMUINotify* v) { SetCreateOnly(FMenustrip, v, "MUIA_Application_MenuStrip"); }
  bool SingleTask() const { return FSingleTask; }
  void SetSingleTask(bool v) { SetCreateOnly(FSingleTask, v, "MUIA_Application_SetSingleTask"); }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v);
  bool UseCommodities() const { return FUseCommodities; }
  void SetUseCommodities(bool v) { SetCreateOnly(FUseCommodities, v, "MUIA_Application_UseCommodities"); }
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string& v) { SetCreateOnly(FVersion, v, "MUIA_Application_Version"); }

 private:
  std::vector<TObject*> FDisposal;
  std::vector<std::unique_ptr<TMUITimer>> FTimers;
  bool FPolling = false;
  std::string FAuthor, FBase, FCopyright, FDescription, FHelpFile, FTitle, FVersion;
  int32_t FBrokerPri = 0;
  bool FSingleTask = false, FUseCommodities = true;
  TMUINotify* FMenustrip = nullptr;
};

// The one application object; set by its constructor, cleared by its destructor.
extern TMUIApplication* MUIApp;

// Debug output of the layer.
void DebugLn(const std::string& line);

}  // namespace orla
