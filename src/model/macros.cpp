/*
 * Supplies the log wording for a macro project, chosen by Kind alone; mkNone gets the bare word
 * "macros".
 */
#include "orla/model/macros.h"

namespace orla {

std::string TsMacroProject::Description() const {
  switch (Kind) {
    case mkOOXML: return "macros (the VBA project of an .xlsm file)";
    case mkBIFF: return "macros (the VBA project of an .xls file)";
    case mkODS: return "macros (the Basic library of an .ods file)";
    default: return "macros";
  }
}

}  // namespace orla
