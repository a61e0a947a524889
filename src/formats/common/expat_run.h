// The expat driver of the parts the zipped formats stream instead of loading whole.
#pragma once

#include <exception>
#include <string>

#include <expat.h>

#include "orla/base/streams.h"

namespace orla {

// Runs expat over a stream in 64 KiB steps. A DOCTYPE stops the parse with "Error in <part> at
// line N: DOCTYPE is not allowed"; handlers call Stop or StopWith to end it, and Run raises
// the message or the exception again.
class TExpatRun {
 public:
  explicit TExpatRun(std::string part);
  ~TExpatRun();
  TExpatRun(const TExpatRun&) = delete;
  TExpatRun& operator=(const TExpatRun&) = delete;

  XML_Parser Parser() const { return parser_; }
  // Handlers receive this object's user pointer through UserData().
  void SetUserData(void* ud) { user_ = ud; }
  void* UserData() const { return user_; }
  void Stop(std::string message);
  void StopWith(std::exception_ptr e);
  bool Stopped() const { return stopped_; }
  int Line() const { return static_cast<int>(XML_GetCurrentLineNumber(parser_)); }
  const std::string& Part() const { return part_; }
  void Run(TStream& stream);
  // Parses the next piece of a part handed over piece by piece; last ends the part. Errors
  // are raised as Run raises them.
  void Feed(const char* data, size_t size, bool last);

 private:
  void Check(XML_Status status);

  XML_Parser parser_;
  std::string part_;
  void* user_ = nullptr;
  bool stopped_ = false;
  std::string message_;
  std::exception_ptr error_;
};

// The attribute's value, nullptr when missing.
const char* AttrOf(const XML_Char** atts, const char* name);

}  // namespace orla
