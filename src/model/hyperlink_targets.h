// Links to a place of the workbook ("#Sheet1!A5", "#'My sheet'!B2:C3", "#B2" on the link's own
// sheet) name cells as references do: they follow the rows and columns of the sheet they name,
// and its name.
#pragma once

#include <string>
#include <string_view>

#include "orla/model/row_col_change.h"
#include "orla/model/types.h"

namespace orla {

class TsWorkbook;

// The target after a row or column change of the sheet named changedSheet; the link stands on
// the sheet named ownSheet. Targets elsewhere (files, web pages, names, other sheets) stay, as
// do targets whose cells were all deleted: the link still leads to that sheet. True when the
// target changed.
bool MoveInternalLinkTarget(std::string& target, std::string_view ownSheet,
                            std::string_view changedSheet, const TsRowColChange& change);
// The target after the sheet oldName was renamed newName. True when it changed.
bool RenameInternalLinkTarget(std::string& target, std::string_view oldName,
                              std::string_view newName);
// The same for a cell's link; a target that is no place in the workbook is not copied.
bool MoveInternalLinkTarget(TsLinkText& target, std::string_view ownSheet,
                            std::string_view changedSheet, const TsRowColChange& change);
bool RenameInternalLinkTarget(TsLinkText& target, std::string_view oldName,
                              std::string_view newName);

// Every link of the workbook (cell links and the links inside a cell's text).
void MoveInternalLinks(TsWorkbook& book, const TsRowColChange& change);
void RenameInternalLinks(TsWorkbook& book, std::string_view oldName, std::string_view newName);

}  // namespace orla
