// How the ranges a sheet keeps beside its cells follow an insertion or deletion of rows or
// columns.
#include "model/autofilter.h"
#include "model/conditional_format.h"
#include "model/data_validation.h"
#include "model/page_layout.h"

namespace orla {

void TsConditionalFormats::ApplyRowColChange(const TsRowColChange& /*change*/,
                                             const TsFormulaTextAdjuster& /*adjust*/) {}

void TsDataValidations::ApplyRowColChange(const TsRowColChange& /*change*/,
                                          const TsFormulaTextAdjuster& /*adjust*/) {}

void TsAutoFilter::ApplyRowColChange(const TsRowColChange& /*change*/) {}

void TsPageLayout::ApplyRowColChange(const TsRowColChange& /*change*/) {}

}  // namespace orla
