#include "model/types.h"

namespace orla {
// The cell record is the unit of memory of a sheet: keep it within 40 bytes.
static_assert(sizeof(TCell) <= 40, "TCell grew");
}  // namespace orla
