// Shared pieces of the GUI tests: the offscreen Qt application, a driver that finds gadgets by
// class and label and works them through real events, and scripted answers for requesters.
#pragma once

#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "orla/platform/toolkit.h"

namespace orla::testing {

// Scripted answers: each requester takes the next answer (a button label for message boxes,
// a reply for file requesters); a requester with no answer left fails the test.
class ScriptedRequests {
 public:
  ScriptedRequests();
  ~ScriptedRequests();
  void Answer(const std::string& buttonLabel) { buttons_.push_back(buttonLabel); }
  void AnswerFile(const tk::FileRequestAnswer& a) { files_.push_back(a); }
  const std::vector<tk::RequestInfo>& Shown() const { return shown_; }
  const std::vector<tk::FileRequestInfo>& FilesShown() const { return filesShown_; }

 private:
  std::deque<std::string> buttons_;
  std::deque<tk::FileRequestAnswer> files_;
  std::vector<tk::RequestInfo> shown_;
  std::vector<tk::FileRequestInfo> filesShown_;
};

// Collects the debug output lines while alive.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// A clock whose pauses run queued driver actions, one per pause, so that a modal loop can be
// worked from the test. When the queue is empty, a pause only lets time pass; a loop still
// running 10 s after the last action fails the test and runs the rescue action (which should
// end the loop).
class DriverClock : public tk::Clock {
 public:
  explicit DriverClock(std::function<void()> rescue);
  ~DriverClock() override;
  void Then(std::function<void()> action) { actions_.push_back(std::move(action)); }
  int64_t NowMs() override { return now_; }
  void Delay(int32_t ticks) override;
  int Pauses() const { return pauses_; }

 private:
  std::deque<std::function<void()>> actions_;
  std::function<void()> rescue_;
  std::chrono::steady_clock::time_point last_;
  int64_t now_ = 0;
  int pauses_ = 0;
};

// The widget of the first object of the class whose label (text, button caption, frame
// title) is label; an empty label matches any. nullptr when none is shown.
QWidget* FindGadget(const std::string& className, const std::string& label = {});
// The same search among the shown children of root (root included); nth counts matches from 0.
QWidget* FindIn(QWidget* root, const std::string& className, const std::string& label = {}, int nth = 0);
// The shown label of a gadget's widget (text, caption, frame title, field contents).
std::string LabelOf(QWidget* w);
// A press and release of the left button in the middle of the widget.
void Click(QWidget* w);
void Click(QWidget* w, QPoint at);
// Key presses and releases for each character of text, then optionally Return.
void Type(QWidget* w, const std::string& text, bool pressReturn = false);
void ProcessEvents();

}  // namespace orla::testing
