// The sheet commands: add, remove, rename and move a sheet, each one undo step. The document's
// shown sheet follows what they do; the window asks, reports and repaints.
#pragma once

#include <cstdint>
#include <string>

#include "orla/document/document.h"

namespace orla {

// Adds an empty sheet ("New Worksheet", numbered when taken) at the end and shows it: one
// step, "Add Sheet". Returns the new sheet.
TsWorksheet* AddSheet(TsDocument& ADoc);

// Removes the selection's sheet with its cells and shows the first sheet: one step, "Remove
// Sheet". False (and nothing changes) when it is the workbook's only sheet or none is given.
bool RemoveSheet(TsDocument& ADoc, const TsSelection& ASel);

// Renames the selection's sheet: one step, "Rename Sheet", when the name changes. A name the
// workbook refuses raises EReVuriradedoz and changes nothing. False when the name stays.
bool RenameSheet(TsDocument& ADoc, const TsSelection& ASel, const std::string& AName);

// Moves the sheet at index AFrom to index ATo (references to the sheets follow): one step,
// "Move Sheet". False when the indexes are equal; a move the workbook refuses (an index out
// of range) raises EReVuriradedoz and changes nothing.
bool MoveSheet(TsDocument& ADoc, int32_t AFrom, int32_t ATo);

// Whether the sheet is hidden from the tabs (hidden or very hidden).
bool SheetHidden(const TsWorksheet* ASheet);

// Hides (shows) the sheet: one step, "Hide Sheet" ("Show Sheet"). A sheet shown again is
// shown; a hidden shown sheet gives way to the first visible one. False when nothing changes.
// Hiding the workbook's last visible sheet raises EReVuriradedoz and changes nothing.
bool SetSheetHidden(TsDocument& ADoc, TsWorksheet* ASheet, bool AHide);

}  // namespace orla
