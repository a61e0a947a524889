// Shared pieces of the GUI tests: the offscreen Qt application, a driver that finds gadgets by
// class and label and works them through real events, and scripted answers for requesters.
#pragma once

#include <QWidget>

#include <deque>
#include <string>
#include <vector>

#include "platform/toolkit.h"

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

// The widget of the first object of the class whose label (text, button caption, frame
// title) is label; an empty label matches any. nullptr when none is shown.
QWidget* FindGadget(const std::string& className, const std::string& label = {});
// A press and release of the left button in the middle of the widget.
void Click(QWidget* w);
void Click(QWidget* w, QPoint at);
// Key presses and releases for each character of text, then optionally Return.
void Type(QWidget* w, const std::string& text, bool pressReturn = false);
void ProcessEvents();

}  // namespace orla::testing
