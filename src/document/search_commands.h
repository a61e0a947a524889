// Replacing text in the document: a replace or a replace-all through the document's search
// engine as one undo step. Finding stays with the engine (TsDocument::SearchEngine); its
// confirmation event, when set, is asked about each match as the engine asks.
#pragma once

#include <cstdint>

#include "orla/document/document.h"
#include "orla/model/search.h"

namespace orla {

// Replaces the first match (ANext false: from where AParams start the search) or the match
// after ASheet, ARow, ACol (ANext true); with rpReplaceAll in AReplace every match. One undo
// step, "Replace", covering each cell that matches from the start on, since the engine may
// pass over matches it leaves alone (formulas, unchanged texts, declined ones); no step when
// nothing was replaced. True when a cell was replaced; ASheet, ARow, ACol then hold the last one replaced, else where the engine
// stopped (the last match declined, or nullptr and 0xFFFFFFFF when none is left).
bool ReplaceText(TsDocument& ADoc, const TsSearchParams& AParams, const TsReplaceParams& AReplace, bool ANext,
                 TsWorksheet*& ASheet, uint32_t& ARow, uint32_t& ACol);

}  // namespace orla
