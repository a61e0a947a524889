/*
 * Sets up Qt for the GUI tests and lets a test play the user: it answers requesters, finds
 * widgets, sends them events and acts during modal loops. The requester hooks, the debug sink and
 * the clock are set for the whole toolkit. The scoped classes install theirs on construction and
 * put back a default, not the previous one, on destruction, so two of a kind must not overlap.
 * They register their own address and must stay in place while they live.
 */
#include "gui_test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

// The font configuration library keeps caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace orla::testing {

namespace {

// No test may block on a real requester.
void InstallFailingHooks() {
  // Records the failure and returns an answer at once, so the code under test goes on instead of
  // waiting for a user.
  tk::SetRequestHook([](const tk::RequestInfo& info) {
    ADD_FAILURE() << "unexpected requester: " << info.text;
    return 0;
  });
  tk::SetFileRequestHook([](const tk::FileRequestInfo& info) {
    ADD_FAILURE() << "unexpected file requester: " << info.title;
    return tk::FileRequestAnswer{};
  });
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The 0 keeps a platform already chosen in the environment. This must come before the
    // application is created, since Qt reads the variable then.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::EnsureQtApplication();
    InstallFailingHooks();
  }
};

// Runs before main, as part of initialising this variable. GoogleTest takes ownership of the
// environment and deletes it.
[[maybe_unused]] ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string Label(QWidget* w) {
  QString t;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) t = b->text();
  else if (auto* l = qobject_cast<QLabel*>(w)) t = l->text();
  else if (auto* g = qobject_cast<QGroupBox*>(w)) t = g->title();
  else if (auto* e = qobject_cast<QLineEdit*>(w)) t = e->text();
  // Qt marks shortcut letters with an ampersand, so a caption "&Open" is compared as "Open".
  t.remove('&');
  return t.toStdString();
}

}  // namespace

ScriptedRequests::ScriptedRequests() {
  tk::SetRequestHook([this](const tk::RequestInfo& info) {
    // Recorded before an answer is looked for, so Shown() also lists requesters that failed the
    // test.
    shown_.push_back(info);
    if (buttons_.empty()) {
      ADD_FAILURE() << "unexpected requester: " << info.text;
      return 0;
    }
    std::string want = buttons_.front();
    buttons_.pop_front();
    // The toolkit expects the button's index, while the script gives its label. A label not found
    // uses up the answer and yields 0.
    for (size_t i = 0; i < info.buttons.size(); ++i)
      if (info.buttons[i] == want) return static_cast<int32_t>(i);
    ADD_FAILURE() << "requester \"" << info.text << "\" has no button " << want;
    return 0;
  });
  tk::SetFileRequestHook([this](const tk::FileRequestInfo& info) {
    filesShown_.push_back(info);
    if (files_.empty()) {
      ADD_FAILURE() << "unexpected file requester: " << info.title;
      return tk::FileRequestAnswer{};
    }
    tk::FileRequestAnswer a = files_.front();
    files_.pop_front();
    return a;
  });
}

ScriptedRequests::~ScriptedRequests() {
  EXPECT_TRUE(buttons_.empty()) << "a scripted answer was not used";
  EXPECT_TRUE(files_.empty()) << "a scripted file answer was not used";
  // Must replace the hooks, which still point to this object.
  InstallFailingHooks();
}

DebugCapture::DebugCapture() {
  tk::SetDebugSink([this](const std::string& line) { lines_.push_back(line); });
}
DebugCapture::~DebugCapture() { tk::SetDebugSink(nullptr); }

QWidget* FindGadget(const std::string& className, const std::string& label) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
      // The property holds the address of the toolkit object behind the widget. A widget without
      // it is passed over, since there is no class name to compare.
      QVariant v = w->property("orla_tk_object");
      if (!v.isValid() || !w->isVisible()) continue;
      auto* obj = reinterpret_cast<tk::Object*>(v.value<qulonglong>());
      if (className != tk::ClassName(obj)) continue;
      if (label.empty() || Label(w) == label) return w;
    }
  }
  return nullptr;
}

QWidget* FindIn(QWidget* root, const std::string& className, const std::string& label, int nth) {
  if (!root) return nullptr;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    QVariant v = w->property("orla_tk_object");
    if (!v.isValid() || !w->isVisible()) continue;
    auto* obj = reinterpret_cast<tk::Object*>(v.value<qulonglong>());
    if (className != tk::ClassName(obj)) continue;
    // nth is counted down for full matches alone, because && stops earlier otherwise. With nth 1
    // the first match lowers it to 0 and the second is returned.
    if ((label.empty() || Label(w) == label) && nth-- == 0) return w;
  }
  return nullptr;
}

std::string LabelOf(QWidget* w) { return w ? Label(w) : std::string(); }

void Click(QWidget* w) {
  // On null the test fails and this function returns, but the caller carries on.
  ASSERT_NE(w, nullptr);
  Click(w, QPoint(w->width() / 2, w->height() / 2));
}

void Click(QWidget* w, QPoint point) {
  ASSERT_NE(w, nullptr);
  QPointF at(point);
  QPointF global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  // The last button argument is the set still held down: left during the press, none after the
  // release.
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  ProcessEvents();
}

void Type(QWidget* w, const std::string& text, bool pressReturn) {
  ASSERT_NE(w, nullptr);
  for (QChar c : QString::fromStdString(text)) {
    // The key number is 0, so the character travels in the event's text alone.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
  if (pressReturn) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(w, &press);
  }
  ProcessEvents();
}

DriverClock::DriverClock(std::function<void()> rescue)
    : rescue_(std::move(rescue)), last_(std::chrono::steady_clock::now()) {
  tk::SetClock(this);
}

DriverClock::~DriverClock() {
  tk::SetClock(nullptr);
  EXPECT_TRUE(actions_.empty()) << "a queued driver action was not run";
}

void DriverClock::Delay(int32_t ticks) {
  ++pauses_;
  // One tick is 20 ms. This clock moves forward only here, so NowMs does not depend on the speed
  // of the machine.
  now_ += int64_t{ticks} * 20;
  if (!actions_.empty()) {
    // Taken off the queue before it runs, because an action may open another modal loop that calls
    // Delay again.
    auto action = std::move(actions_.front());
    actions_.pop_front();
    action();
    // Counted from the action's end: one that loads a file can take long on a loaded machine.
    last_ = std::chrono::steady_clock::now();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Measured in real time, as now_ jumps ahead with each pause.
  if (std::chrono::steady_clock::now() - last_ > std::chrono::seconds(60)) {
    ADD_FAILURE() << "a modal loop did not end";
    // Starts a new 60 seconds, so the failure and the rescue are not repeated on the very next
    // pause.
    last_ = std::chrono::steady_clock::now();
    if (rescue_) rescue_();
  }
}

void ProcessEvents() { QCoreApplication::processEvents(); }

}  // namespace orla::testing
