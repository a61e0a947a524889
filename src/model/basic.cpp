/*
 * Supplies the locale settings a workbook starts with, taken unchanged from the library's
 * defaults.
 */
#include "orla/model/basic.h"

namespace orla {

TFormatSettings InitUTF8FormatSettings() {
  return DefaultFormatSettings();
}

}  // namespace orla
