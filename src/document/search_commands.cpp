#include "orla/document/search_commands.h"

#include <utility>
#include <vector>

#include "orla/model/edit_history.h"

namespace orla {

namespace {

// Opens the step over every cell that matches from where the search starts on, found without
// moving the selection. False when nothing matches (no step).
bool BeginReplaceStep(TsDocument& doc, const TsSearchParams& params, bool next, TsWorksheet* sheet, uint32_t row,
                      uint32_t col) {
  TsSearchEngine* engine = doc.SearchEngine();
  if (!doc.History() || !engine) return false;
  std::vector<std::pair<TsWorksheet*, TsCellRangeArray>> found;
  for (const TsSearchEngine::Match& m : engine->FindAll(params, next, sheet, row, col)) {
    if (found.empty() || found.back().first != m.Sheet) found.emplace_back(m.Sheet, TsCellRangeArray{});
    found.back().second.push_back({m.Row, m.Col, m.Row, m.Col});
  }
  if (found.empty()) return false;
  doc.History()->BeginStep("Replace", found[0].first, found[0].second);
  for (size_t i = 1; i < found.size(); ++i) doc.History()->AddScope(found[i].first, found[i].second);
  return true;
}

}  // namespace

bool ReplaceText(TsDocument& ADoc, const TsSearchParams& AParams, const TsReplaceParams& AReplace, bool ANext,
                 TsWorksheet*& ASheet, uint32_t& ARow, uint32_t& ACol) {
  TsSearchEngine* engine = ADoc.SearchEngine();
  if (!engine) return false;
  TsEditHistory* history = ADoc.History();
  const bool outer = history && !history->InStep();
  const bool step = BeginReplaceStep(ADoc, AParams, ANext, ASheet, ARow, ACol);
  bool replaced = false;
  try {
    replaced = ANext ? engine->ReplaceNext(AParams, AReplace, ASheet, ARow, ACol)
                     : engine->ReplaceFirst(AParams, AReplace, ASheet, ARow, ACol);
  } catch (...) {
    // What was replaced before the failure stays, and can be undone.
    if (step) history->EndStep();
    throw;
  }
  // Matches left alone (formulas, declined ones) make no step to undo.
  if (step && !replaced && outer) history->CancelStep();
  else if (step) history->EndStep();
  if (replaced) ADoc.SetModified(true);
  return replaced;
}

}  // namespace orla
