// The typed-text recogniser, which the CSV reader shares with typing into a cell, lives with
// the model (which writes typed text too); this header keeps its older place working.
#pragma once

#include "orla/model/typed_text.h"
