/*
 * Drives expat over one part, from a stream or from pieces handed over, and raises failures as
 * exceptions outside the parser's callbacks. A handler ends the parse by recording a message or an
 * exception and stopping the parser. The parse call then returns an error status, and Check, which
 * follows each parse call, raises what was recorded.
 */
#include "orla/formats/common/expat_run.h"

#include <cstring>

#include "orla/base/exceptions.h"
#include "orla/base/text.h"

namespace orla {

TExpatRun::TExpatRun(std::string part) : part_(std::move(part)) {
  parser_ = XML_ParserCreate("UTF-8");
  if (!parser_) throw EReVuriradedozReader("Not enough memory to parse " + part_);
  // The DOCTYPE handler casts its user data to TExpatRun, so this pointer must stay; a handler's
  // own data goes through SetUserData of this class.
  XML_SetUserData(parser_, this);
  XML_SetStartDoctypeDeclHandler(
      parser_, [](void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* self = static_cast<TExpatRun*>(ud);
        self->Stop(FormatText("Error in %s at line %d: DOCTYPE is not allowed",
                              {self->part_, self->Line()}));
      });
}

TExpatRun::~TExpatRun() { XML_ParserFree(parser_); }

void TExpatRun::Stop(std::string message) {
  // Expat may still deliver a callback after a stop; the first cause is kept.
  if (stopped_) return;
  stopped_ = true;
  message_ = std::move(message);
  XML_StopParser(parser_, XML_FALSE);
}

void TExpatRun::StopWith(std::exception_ptr e) {
  if (stopped_) return;
  stopped_ = true;
  error_ = e;
  XML_StopParser(parser_, XML_FALSE);
}

void TExpatRun::Run(TStream& stream) {
  constexpr int kStep = 1 << 16;
  for (;;) {
    // Read straight into the parser's own buffer: no copy of the data.
    void* buf = XML_GetBuffer(parser_, kStep);
    if (!buf) throw EReVuriradedozReader("Not enough memory to parse " + part_);
    int64_t n = stream.Read(buf, kStep);
    // After the data comes an empty final piece, on which expat reports a document that is cut
    // off.
    const bool last = n <= 0;
    Check(XML_ParseBuffer(parser_, last ? 0 : static_cast<int>(n), last));
    if (last) break;
  }
}

void TExpatRun::Feed(const char* data, size_t size, bool last) {
  // Expat takes lengths as int, so larger pieces are split; only the closing call passes last on.
  constexpr size_t kMaxStep = size_t{1} << 30;
  while (size > kMaxStep) {
    Check(XML_Parse(parser_, data, static_cast<int>(kMaxStep), XML_FALSE));
    data += kMaxStep;
    size -= kMaxStep;
  }
  Check(XML_Parse(parser_, data, static_cast<int>(size), last));
}

void TExpatRun::Check(XML_Status status) {
  if (status != XML_STATUS_ERROR) return;
  // A stop leaves expat with just a general abort code, so the recorded cause goes first.
  if (error_) std::rethrow_exception(error_);
  if (stopped_) throw EReVuriradedozReader(message_);
  throw EReVuriradedozReader(FormatText("Error in %s at line %d: %s",
                                        {part_, Line(), XML_ErrorString(XML_GetErrorCode(parser_))}));
}

const char* AttrOf(const XML_Char** atts, const char* name) {
  for (const XML_Char** a = atts; *a; a += 2)
    if (std::strcmp(a[0], name) == 0) return a[1];
  return nullptr;
}

}  // namespace orla
