// LibreOffice as an independent reader of the files ORLA writes or is given. Tests that ask it
// skip where it is not installed (continuous integration has none).
#pragma once

#include "../soffice_oracle.h"
#include "biff_fixture_util.h"
