/*
 * Keeps one process-wide pointer to the formula engine, not owned here, for any thread to look up.
 */
#include "orla/model/formula_engine.h"

#include <atomic>

#include "orla/base/exceptions.h"

namespace orla {

namespace {
std::atomic<const TsFormulaEngine*> gEngine{nullptr};
}  // namespace

void InstallFormulaEngine(const TsFormulaEngine* engine) {
  // Pairs with the acquire load below, so a reader that gets the pointer sees the engine fully
  // built.
  gEngine.store(engine, std::memory_order_release);
}

const TsFormulaEngine* FormulaEngineOrNull() {
  return gEngine.load(std::memory_order_acquire);
}

const TsFormulaEngine& FormulaEngine() {
  const TsFormulaEngine* e = FormulaEngineOrNull();
  if (!e) throw EReVuriradedoz("No formula engine is installed.");
  return *e;
}

}  // namespace orla
