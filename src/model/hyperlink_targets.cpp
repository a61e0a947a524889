/*
 * Keeps links into the workbook, such as "#Data!A1", in step when rows or columns move or a sheet
 * is renamed. SplitInternal divides a target into sheet and place; the string versions of the two
 * edits each rewrite one of these parts and report whether they did. The TsLinkText versions wrap
 * them, and the workbook-wide functions apply those edits to the hyperlinks of every sheet and to
 * their spans.
 */
#include "orla/model/hyperlink_targets.h"

#include "orla/base/text.h"
#include "orla/model/addresses.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// The parts of "#Sheet!A1:B2": where the sheet part ends (the position of "!", or npos when
// the target names no sheet) and the sheet's name unquoted. False for anything but a link
// into the workbook.
bool SplitInternal(std::string_view target, size_t& bang, std::string& sheet) {
  // At least one character must follow the "#", which makes rest.front() below valid.
  if (target.size() < 2 || target.front() != '#') return false;
  const std::string_view rest = target.substr(1);
  sheet.clear();
  bang = std::string_view::npos;
  if (rest.front() == '\'') {
    size_t i = 1;
    for (; i < rest.size(); ++i) {
      if (rest[i] != '\'') {
        sheet += rest[i];
      } else if (i + 1 < rest.size() && rest[i + 1] == '\'') {
        sheet += '\'';
        ++i;
      } else {
        break;
      }
    }
    // An unclosed quote leaves i at rest.size() and fails here too; the "!" has to follow the
    // closing quote directly.
    if (i + 1 >= rest.size() || rest[i + 1] != '!') return false;
    // In "#'My Sheet'!A1" the closing quote is at 9 in rest, so the "!" is at 11 in target.
    bang = i + 2;  // in target: "#" before rest
    return true;
  }
  const size_t p = rest.find('!');
  if (p != std::string_view::npos) {
    sheet.assign(rest.substr(0, p));
    if (sheet.find(':') != std::string::npos) return false;  // several sheets
    bang = p + 1;
  }
  return true;
}

std::string QuotedSheet(std::string_view name) {
  if (!SheetNameNeedsQuotes(name)) return std::string(name);
  std::string q = "'";
  for (char c : name) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + '\'';
}

}  // namespace

bool MoveInternalLinkTarget(std::string& target, std::string_view ownSheet,
                            std::string_view changedSheet, const TsRowColChange& change) {
  size_t bang;
  std::string sheet;
  if (!SplitInternal(target, bang, sheet)) return false;
  // A target without a sheet name refers to the sheet that holds the link.
  if (!SameText(sheet.empty() ? ownSheet : std::string_view(sheet), changedSheet)) return false;
  // The place begins at 1 in "#A1" and at 6 in "#Data!A1". The view made from it points into
  // target and is valid only until the replace below.
  const size_t start = bang == std::string::npos ? 1 : bang + 1;
  const std::string_view place = std::string_view(target).substr(start);
  uint32_t r1, c1, r2, c2;
  TsRelativeFlags flags;
  std::string moved;
  if (place.find(':') == std::string_view::npos) {
    if (!ParseCellStringFlags(place, r1, c1, flags)) return false;
    // A reference, so that a moved index ends up in r1 or c1, from which the new address is
    // written.
    uint32_t& line = change.Rows ? r1 : c1;
    // A cell shift moves only the cells of its band.
    if (!change.InBand(change.Rows ? c1 : r1) || !change.MoveIndex(line)) return false;
    // The flags read with the address are passed on, so the new text is written with the same
    // ones.
    moved = GetCellString(r1, c1, flags);
  } else {
    if (!ParseCellRangeStringFlags(place, r1, c1, r2, c2, flags)) return false;
    TsCellRange r{r1, c1, r2, c2};
    if (!change.MoveRange(r)) return false;
    moved = GetCellRangeString(r.Row1, r.Col1, r.Row2, r.Col2, flags);
  }
  // An address that comes out the same counts as no change. Each return of false leaves target as
  // it was.
  if (moved == place) return false;
  target.replace(start, std::string::npos, moved);
  return true;
}

bool RenameInternalLinkTarget(std::string& target, std::string_view oldName,
                              std::string_view newName) {
  size_t bang;
  std::string sheet;
  if (!SplitInternal(target, bang, sheet) || bang == std::string::npos) return false;
  // The match with the old name goes through SameText, but the check against the new name is
  // exact.
  if (!SameText(sheet, oldName) || sheet == newName) return false;
  // Replaces what lies between "#" and "!", old quotes included: in "#Data!A1" bang is 5, so the 4
  // characters from 1 on go.
  target.replace(1, bang - 1, QuotedSheet(newName));
  return true;
}

bool MoveInternalLinkTarget(TsLinkText& target, std::string_view ownSheet,
                            std::string_view changedSheet, const TsRowColChange& change) {
  // Checks the view first, so a string is copied only for links that start with "#". The target is
  // assigned back only after a change.
  if (target.view().substr(0, 1) != "#") return false;
  std::string t = target;
  if (!MoveInternalLinkTarget(t, ownSheet, changedSheet, change)) return false;
  target = t;
  return true;
}

bool RenameInternalLinkTarget(TsLinkText& target, std::string_view oldName,
                              std::string_view newName) {
  if (target.view().substr(0, 1) != "#") return false;
  std::string t = target;
  if (!RenameInternalLinkTarget(t, oldName, newName)) return false;
  target = t;
  return true;
}

void MoveInternalLinks(TsWorkbook& book, const TsRowColChange& change) {
  // An index without a sheet gives null, and then no link is touched.
  const TsWorksheet* changed = book.GetWorksheetByIndex(change.Sheet);
  if (!changed) return;
  const std::string& changedName = changed->GetName();
  // All sheets are visited, because a link on any of them may name the changed sheet.
  for (int32_t s = 0; s < book.GetWorksheetCount(); ++s) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(s);
    const std::string& own = sheet->GetName();
    for (TsHyperlink* link : sheet->Hyperlinks.GetEnumerator()) {
      MoveInternalLinkTarget(link->Target, own, changedName, change);
      for (TsHyperlinkSpan& span : link->Spans)
        MoveInternalLinkTarget(span.Target, own, changedName, change);
    }
  }
}

// Works from the two names alone and does not ask the sheets for theirs, so it can run before or
// after the sheet itself is renamed.
void RenameInternalLinks(TsWorkbook& book, std::string_view oldName, std::string_view newName) {
  for (int32_t s = 0; s < book.GetWorksheetCount(); ++s) {
    TsWorksheet* sheet = book.GetWorksheetByIndex(s);
    for (TsHyperlink* link : sheet->Hyperlinks.GetEnumerator()) {
      RenameInternalLinkTarget(link->Target, oldName, newName);
      for (TsHyperlinkSpan& span : link->Spans) RenameInternalLinkTarget(span.Target, oldName, newName);
    }
  }
}

}  // namespace orla
