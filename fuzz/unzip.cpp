// ZIP archives: list the members and extract each, with a small size cap.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/io/zip_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  TMemoryStream archive(std::string(reinterpret_cast<const char*>(data), size));
  try {
    TStreamUnzipper unzipper(archive);
    int n = 0;
    for (const std::string& name : unzipper.EntryNames()) {
      if (++n > 16) break;
      TMemoryStream target;
      try {
        unzipper.UnzipFile(name, target, 8u << 20);
      } catch (const EReVuriradedozReader&) {
      }
    }
  } catch (const EReVuriradedozReader&) {
  }
  return 0;
}
