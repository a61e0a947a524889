// What the command-line tools (orla-convert, orla-dump) share: the format names a user gives,
// the options of CSV files and of the repeat budget, and a read run with them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orla/model/types.h"

namespace orla {

class TsWorkbook;

// A format as the command line names it. Several names may share a format id (xlsx, xlsm).
struct TsToolFormat {
  std::string_view Name;
  TsSpreadFormatID ID;
  std::string_view Extension;  // of a file written in it, with the dot
  bool OneSheet;               // the format holds one sheet (or the writer writes one)
  std::string_view Description;
};

// Every format a tool writes, in the order --list-formats shows them. Needs no registry.
std::span<const TsToolFormat> ToolFormats();
// nullptr for an unknown name; names compare without case.
const TsToolFormat* FindToolFormat(std::string_view name);
// The format a file of this name is written in, by its extension (.xls is BIFF8, .xlsm is
// xlsm); nullptr when no writer takes the extension.
const TsToolFormat* ToolFormatForFile(const std::string& fileName);

// The options both tools take.
struct TsToolOptions {
  const TsToolFormat* To = nullptr;  // --to
  bool HaveBudget = false;
  uint64_t RepeatBudget = 0;
  bool Partial = false;
};

enum class TsOptionParse { NotShared, Taken, Bad };

// Reads the shared option at args[i] (and its value) into options and the process-wide CSV
// parameters. Taken leaves i at the last argument used; Bad sets error to one line saying why.
TsOptionParse ParseSharedOption(const std::vector<std::string>& args, size_t& i,
                                TsToolOptions& options, std::string& error);

// The help lines of the shared options, for the tools' --help.
std::string_view SharedOptionsHelp();

// Applies the repeat budget and the partial-load choice to a workbook before it reads.
void ApplyReadOptions(const TsToolOptions& options, TsWorkbook& book);

}  // namespace orla
