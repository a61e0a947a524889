// Excel 5 input: the bytes read as a whole compound file (format id 1), and the same bytes read
// as the "Book" stream itself, straight into the globals and sheet loops. Damage must end in the
// reader's exception or a line in the error log; any other exception, a crash, a hang or a
// sanitizer report is a fault. Seeds: fuzz/seeds/biff5.
#include <cstddef>
#include <cstdint>
#include <string>

#include "biff_fuzz.h"
#include "orla/formats/biff/biff5_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::ReadFileAndStream<TsSpreadBIFF5Reader>(bytes, sfidBIFF5);
  return 0;
}
