// Names of the hash algorithms of sheet and workbook protection as they travel in files:
// plain names (notation 0) and XML-Signature identifiers (notation 1).
#pragma once

#include <string>
#include <string_view>

#include "orla/model/types.h"

namespace orla {

// Notation 0: "SHA-1", "MD5", ...; notation 1: the identifier for SHA-1 and SHA-256 only.
// Any other notation gives ''.
std::string AlgorithmToStr(TsCryptoAlgorithm algorithm, int notation);
// Exact names first, then identifiers that contain "sha1" or "sha256"; else caUnknown.
TsCryptoAlgorithm StrToAlgorithm(std::string_view name);

}  // namespace orla
