// Pictures of kinds ORLA cannot read (a metafile whose header it does not know, a type of
// another program) kept as a file gave them: their bytes unread, with the content type the file
// names them by, so that a writer puts them back under that type.
#pragma once

#include <cstdint>
#include <string>

#include "orla/base/streams.h"

namespace orla {

class TsWorkbook;

// Adds size bytes of the stream (-1: all from its start) as an embedded image, as
// TsWorkbook::AddEmbeddedObj does. Bytes of no type the registry can read are kept with
// contentType and the extension of name (no size of their own: the reader gives them the size
// they are shown at) instead of being dropped. -1, with a line in the log, for no bytes or a
// content type that is none.
int32_t AddKeptPicture(TsWorkbook& book, TStream& stream, const std::string& name, const std::string& contentType,
                       int64_t size = -1);

}  // namespace orla
