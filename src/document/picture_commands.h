// The picture commands: a sheet's picture deleted as one undo step.
#pragma once

#include <cstdint>

#include "orla/document/document.h"

namespace orla {

// Removes picture AIndex of the sheet (its place in the sheet's list): one step, "Delete
// Picture"; undo puts the same picture back at the same place. The image bytes stay with the
// workbook. False (and nothing changes) when the sheet has no such picture.
bool DeletePicture(TsDocument& ADoc, TsWorksheet* ASheet, int32_t AIndex);

}  // namespace orla
