// Wiki tables: "pipes" markup read line by line (each line a row, each pipe-opened cell a text
// cell), and one worksheet (the first unless WikiTableParams() names another) written as a
// MediaWiki table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orla/io/reader_writer.h"
#include "orla/model/types.h"

namespace orla {

// One cell of a pipes line.
struct TWikiTableToken {
  TsColor BackgroundColor = 0;
  bool HasBackgroundColor = false;
  bool Bold = false;  // the cell began with two pipes
  std::string Value;
};

class TWikiTableTokenizer {
 public:
  explicit TWikiTableTokenizer(TsWorkbook* workbook = nullptr) : FWorkbook(workbook) {}

  void Clear() { Tokens.clear(); }
  TWikiTableToken& AddToken(std::string value);
  // Fills Tokens with the cells of one line. Raises EReVuriradedoz
  // "A wiki table row has text before its first cell." when anything but blanks stands before
  // the first pipe.
  void TokenizeString(std::string_view line);

  std::vector<TWikiTableToken> Tokens;

 private:
  TsWorkbook* FWorkbook;
};

class TsWikiTableReader : public TsCustomSpreadReader {
 public:
  explicit TsWikiTableReader(TsWorkbook* workbook) : TsCustomSpreadReader(workbook) {}
  void ReadFromStrings(const TsStringList& strings, TsStreamParams params) override;

  int32_t SubFormat = 0;

 protected:
  void ReadBlank(TStream&) override {}
  void ReadFormula(TStream&) override {}
  void ReadLabel(TStream&) override {}
  void ReadNumber(TStream&) override {}

 private:
  void ReadPipes(const TsStringList& lines);
};

class TsWikiTable_PipesReader : public TsWikiTableReader {
 public:
  explicit TsWikiTable_PipesReader(TsWorkbook* workbook) : TsWikiTableReader(workbook) {
    SubFormat = sfidWikiTablePipes;
  }
  // Content detection takes text with a pipe in it and no binary data.
  static bool CheckFileFormat(TStream& stream);
};

struct TsWikiTableParams {
  int32_t SheetIndex = 0;  // writer: sheet to write; out of range means sheet 0
};

// The process-wide parameters.
TsWikiTableParams& WikiTableParams();

class TsWikiTableWriter : public TsCustomSpreadWriter {
 public:
  explicit TsWikiTableWriter(TsWorkbook* workbook) : TsCustomSpreadWriter(workbook) {}
  void WriteToStrings(TsStringList& strings, TsStreamParams params) override;

  int32_t SubFormat = 0;

 private:
  void WriteToStrings_WikiMedia(TsStringList& strings);
};

class TsWikiTable_WikiMediaWriter : public TsWikiTableWriter {
 public:
  explicit TsWikiTable_WikiMediaWriter(TsWorkbook* workbook) : TsWikiTableWriter(workbook) {
    SubFormat = sfidWikiTableWikiMedia;
  }
};

}  // namespace orla
