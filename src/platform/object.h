// Inside of the toolkit stand-in: the object record and the class implementations. Only the
// stand-in's own sources include this.
#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orla/platform/toolkit.h"

namespace orla::tk {

struct NotifyRecord {
  uint32_t attr;
  IPTR trigger;
  Object* dest;
  std::vector<IPTR> words;  // the method to send, its id first
};

// Per-class state beyond the attribute store (list entries, ...).
struct ClassState {
  virtual ~ClassState() = default;
};

class ClassImpl;

struct Object {
  const ClassImpl* impl = nullptr;
  IClass* custom = nullptr;  // the private class of a custom-class object
  std::vector<std::pair<uint32_t, IPTR>> attrs;
  std::map<uint32_t, std::string> strings;  // copies behind string attributes (stable)
  std::vector<NotifyRecord> notifies;
  std::vector<Object*> members;  // owned children, in order
  Object* owner = nullptr;
  QPointer<QWidget> widget;
  std::unique_ptr<ClassState> state;
  std::vector<unsigned char> instData;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  int feedback = 0;  // > 0 while a widget reports a change: do not push it back
  uint32_t reporting = 0;  // the attribute a widget reports now (0 when none)

  bool Has(uint32_t attr) const;
  IPTR Value(uint32_t attr, IPTR fallback = 0) const;
  void Store(uint32_t attr, IPTR value);
  std::string String(uint32_t attr) const;
};

// One built-in class. The default operations keep plain attributes in the store.
class ClassImpl {
 public:
  explicit ClassImpl(const char* name, const ClassImpl* super = nullptr)
      : name_(name), super_(super) {}
  virtual ~ClassImpl() = default;
  const char* Name() const { return name_; }
  const ClassImpl* Super() const { return super_; }
  bool IsA(const char* name) const;

  // Takes one creation tag; children tags adopt the child.
  virtual void InitTag(Object* obj, uint32_t tag, IPTR value) const;
  // Called once after all tags.
  virtual void AfterInit(Object*) const {}
  // Adjusts a value before it is stored (clamping, validation).
  virtual IPTR Accept(Object*, uint32_t, IPTR value) const { return value; }
  // Shows a stored value on the widget (only called when the widget exists).
  virtual void Apply(Object* obj, uint32_t attr) const;
  virtual bool Get(Object* obj, uint32_t attr, IPTR* storage) const;
  virtual IPTR Method(Object* obj, Msg msg) const;
  // Builds the widget of the object and of its members (when the window opens).
  virtual QWidget* Build(Object* obj, QWidget* parent) const;
  virtual void Dispose(Object*) const {}

 private:
  const char* name_;
  const ClassImpl* super_;
};

const ClassImpl* FindClass(const char* name);
bool IsStringAttr(uint32_t attr, IPTR value);
void AddMember(Object* parent, Object* child);
void RemoveMember(Object* parent, Object* child);
// Sets an attribute from a widget's report: stored and notified but not pushed back.
void ReportFromWidget(Object* obj, uint32_t attr, IPTR value);
// Builds the widget of obj under parent when it does not exist yet.
QWidget* EnsureWidget(Object* obj, QWidget* parent);
void ApplyAll(Object* obj);
// Qt text from a toolkit text (UTF-8; formatting codes removed, shortcut marks kept as "&").
QString LabelText(const std::string& text, bool shortcuts);

// Custom-class objects (panel.cpp): their widget, the area's own methods (-1 when msg is none
// of them), the windows' event-handler registry.
QWidget* BuildPanelWidget(Object* obj, QWidget* parent);
IPTR AreaMethod(Object* obj, Msg msg);
IPTR WindowHandlerMethod(Object* win, Msg msg);
void ForgetWindowHandlers(Object* obj);

// The custom-class record.
struct IClass {
  const ClassImpl* base = nullptr;
  IClass* super = nullptr;  // a custom superclass, or nullptr for the built-in base
  int32_t dataSize = 0;
  Dispatcher dispatcher = nullptr;
  MUI_CustomClass mcc{};
};

}  // namespace orla::tk
