#include "orla/io/csv.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orla/io/registry.h"
#include "orla/base/currency.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"
#include "orla_dump_run.h"

namespace orla {
namespace {

class CSV : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CSVParams(); }
  void TearDown() override { CSVParams() = saved_; }

  // Reads text through the registered CSV reader into wb; returns the new sheet.
  TsWorksheet* Read(const std::string& data) {
    auto reader = GetSpreadReaderClass(sfidCSV).Create(&wb);
    TMemoryStream stream(data);
    reader->ReadFromStream(stream, "", {});
    return wb.GetLastWorksheet();
  }
  std::string Write(TsStreamParams params = {}) {
    auto writer = GetSpreadWriterClass(sfidCSV).Create(&wb);
    TMemoryStream stream;
    writer->WriteToStream(stream, params);
    return stream.DataString();
  }
  std::string TempFile(const std::string& name, const std::string& data) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  TsWorkbook wb;
  TsCSVParams saved_;
};

TEST_F(CSV, ReaderTypesFieldsWithTheWorkbookSettings) {
  wb.FormatSettings.DecimalSeparator = ',';
  wb.FormatSettings.ThousandSeparator = '.';
  std::string path = TempFile("data.csv", "1;2,5;TRUE;x;true;50%;12,5%\n");
  auto reader = GetSpreadReaderClass(sfidCSV).Create(&wb);
  reader->ReadFromFile(path, "", {});
  TsWorksheet* sh = wb.GetWorksheetByName("data");
  ASSERT_NE(sh, nullptr);
  TCell* c = sh->FindCell(0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ContentType, ctNumber);
  EXPECT_EQ(c->NumberValue, 1.0);
  EXPECT_EQ(sh->FindCell(0, 1)->NumberValue, 2.5);
  EXPECT_EQ(sh->FindCell(0, 2)->ContentType, ctBoolean);
  EXPECT_TRUE(sh->FindCell(0, 2)->BoolValue);
  EXPECT_EQ(sh->FindCell(0, 3)->ContentType, ctText);
  EXPECT_EQ(sh->FindCell(0, 3)->TextValue(), "x");
  EXPECT_TRUE(sh->FindCell(0, 4)->BoolValue);
  TCell* pct = sh->FindCell(0, 5);
  EXPECT_EQ(pct->ContentType, ctNumber);
  EXPECT_DOUBLE_EQ(pct->NumberValue, 0.5);
  EXPECT_EQ(wb.GetPointerToCellFormat(pct->FormatIndex)->NumberFormat, nfPercentage);
  EXPECT_EQ(sh->ReadAsText(pct), "50%");
  EXPECT_EQ(sh->ReadAsText(sh->FindCell(0, 6)), "12,50%");
}

TEST_F(CSV, ReaderTypesDatesCurrenciesAndFractions) {
  TsWorksheet* sh = Read("12/31/2024;10:30;$12.50;1 1/2;1e3;'12\n");
  TCell* d = sh->FindCell(0, 0);
  EXPECT_EQ(d->ContentType, ctDateTime);
  EXPECT_EQ(wb.GetPointerToCellFormat(d->FormatIndex)->NumberFormat, nfShortDate);
  EXPECT_EQ(sh->ReadAsText(d), "12/31/2024");
  TCell* t = sh->FindCell(0, 1);
  EXPECT_EQ(t->ContentType, ctDateTime);
  EXPECT_NEAR(t->DateTimeValue, 10.5 / 24, 1e-9);
  EXPECT_EQ(wb.GetPointerToCellFormat(t->FormatIndex)->NumberFormat, nfShortTime);
  TCell* cur = sh->FindCell(0, 2);
  EXPECT_EQ(cur->NumberValue, 12.5);
  EXPECT_EQ(wb.GetPointerToCellFormat(cur->FormatIndex)->NumberFormat, nfCurrencyRed);
  EXPECT_EQ(sh->FindCell(0, 3)->NumberValue, 1.5);
  EXPECT_EQ(sh->FindCell(0, 4)->NumberValue, 1000.0);
  TCell* apo = sh->FindCell(0, 5);
  EXPECT_EQ(apo->ContentType, ctText);
  EXPECT_EQ(apo->TextValue(), "12");
}

// Text fields are told apart by their first byte; fields that begin with a symbol (one added
// later too), a blank, a sign, a parenthesis or the decimal point still get their typed
// reading, and only words stay text.
TEST_F(CSV, ReaderTypesFieldsByTheirFirstByte) {
  AddCurrencySymbol("Kr");
  struct Case {
    const char* field;
    TCellContentType type;
    double value;
  } cases[] = {
      {"USD 5", ctNumber, 5},   {"(12 USD)", ctNumber, -12}, {"Kr 7", ctNumber, 7},
      {" 12", ctNumber, 12},    {"+3", ctNumber, 3},         {".5", ctNumber, 0.5},
      {"-5%", ctNumber, -0.05}, {"e5", ctText, 0},           {"x12", ctText, 0},
      {"kr 7", ctText, 0},      {"Ukulele", ctText, 0},
  };
  std::string line;
  for (const Case& c : cases) line += std::string(c.field) + ";";
  TsWorksheet* sh = Read(line + "\n");
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const TCell* cell = sh->FindCell(0, i);
    ASSERT_NE(cell, nullptr) << cases[i].field;
    EXPECT_EQ(cell->ContentType, cases[i].type) << cases[i].field;
    if (cases[i].type == ctNumber) EXPECT_DOUBLE_EQ(cell->NumberValue, cases[i].value) << cases[i].field;
    else EXPECT_EQ(cell->TextValue(), cases[i].field);
  }
}

// What the writer wrote reads back as the values it showed, with formats that show them the
// same: ISO dates and times, times of day, percentages, grouped numbers, currency amounts with
// the symbol on either side, and the written form of a scientific number. The switch keeps
// every field text.
TEST_F(CSV, ReaderReadsBackWhatTheWriterWrote) {
  TsWorksheet* sh = wb.AddWorksheet("S");
  uint32_t col = 0;
  auto date = [&](double v, TsNumberFormat kind, const char* format) {
    sh->WriteDateTimeWithFormat(sh->GetCell(0, col++), v, kind, format);
  };
  const double day = 45366;  // 2024-03-15
  date(day, nfCustom, "yyyy-mm-dd");
  date(day + 0.5, nfCustom, "yyyy-mm-dd hh:nn:ss");
  date(day, nfShortDate, "");
  date(day + 0.5, nfShortDateTime, "");
  date(0.4375, nfShortTime, "");
  date(0.4375, nfLongTimeAM, "");
  sh->WriteNumberWithFormat(sh->GetCell(0, col++), 0.125, nfPercentage, 2);
  sh->WriteNumberWithFormat(sh->GetCell(0, col++), -0.25, nfPercentage, 0);
  sh->WriteNumberWithFormat(sh->GetCell(0, col++), 1234567.5, nfFixedTh, 2);
  sh->WriteNumberWithFormat(sh->GetCell(0, col++), 12300, nfExp, 2);
  sh->WriteCurrencyWithSymbol(sh->GetCell(0, col++), 1234.5, nfCurrency, 2, "$");
  sh->WriteCurrencyWithSymbol(sh->GetCell(0, col++), -1234.5, nfCurrencyRed, 2, "$");
  sh->WriteCurrencyWithSymbol(sh->GetCell(0, col++), 1234.5, nfCurrency, 2, "\xE2\x82\xAC");
  sh->WriteCurrencyWithSymbol(sh->GetCell(0, col++), -12.5, nfCurrency, 2, "\xE2\x82\xAC", 3, 8);
  sh->WriteCurrencyWithSymbol(sh->GetCell(0, col++), 7, nfCurrency, 0, "USD", 3, 8);
  for (const char delimiter : {',', ';'}) {
    CSVParams().Delimiter = delimiter;
    const std::string written = Write();
    TsWorksheet* back = Read(written);
    for (uint32_t c = 0; c < col; ++c) {
      const TCell* before = sh->FindCell(0, c);
      const TCell* after = back->FindCell(0, c);
      ASSERT_NE(after, nullptr) << written;
      const bool isDate = before->ContentType == ctDateTime;
      EXPECT_EQ(after->ContentType, before->ContentType) << sh->ReadAsText(before);
      EXPECT_NEAR(isDate ? after->DateTimeValue : after->NumberValue,
                  isDate ? before->DateTimeValue : before->NumberValue, 1e-9)
          << sh->ReadAsText(before);
      EXPECT_EQ(back->ReadAsText(after), sh->ReadAsText(before));
    }
  }
  CSVParams().DetectContentType = false;
  TsWorksheet* text = Read(Write());
  for (uint32_t c = 0; c < col; ++c) {
    EXPECT_EQ(text->FindCell(0, c)->ContentType, ctText);
    EXPECT_EQ(text->ReadAsTextAt(0, c), sh->ReadAsTextAt(0, c));
  }
}

TEST_F(CSV, ReaderKeepsMarkupAsPlainText) {
  TsWorksheet* sh = Read("a<b;x <y> z;\"AT&amp;T\";<font size=\"abc\">big</font>;<b>bold</b>\n");
  const char* expected[] = {"a<b", "x <y> z", "AT&amp;T", "<font size=\"abc\">big</font>",
                            "<b>bold</b>"};
  for (uint32_t c = 0; c < 5; ++c) {
    TCell* cell = sh->FindCell(0, c);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->TextValue(), expected[c]);
    EXPECT_TRUE(cell->RichTextParams().empty());
  }
}

// Repeated texts share one entry of the workbook's table. The reader remembers the short
// texts it stored lately by a hash of their bytes, so texts that differ only in a late byte,
// by their length or in a quoted field must still each find their own entry, with one
// reference per cell, also after the memory has had to forget them.
TEST_F(CSV, ReaderSharesEachDistinctTextOnce) {
  CSVParams().Delimiter = ';';
  std::vector<std::string> texts;
  for (size_t i = 0; i < 1500; ++i) {
    // Distinct letters last ("a".."z", "aa"...), padded in front to 1 to 20 bytes, so many
    // differ only in their late bytes, around 8 and 16.
    std::string id;
    for (size_t n = i + 1; n > 0; n = (n - 1) / 26) id.insert(id.begin(), static_cast<char>('a' + (n - 1) % 26));
    texts.push_back(std::string(std::max(id.size(), 1 + i % 20) - id.size(), '_') + id);
  }
  for (const char* t : {"abcdefgh", "abcdefgi", "abcdefghijklmnop", "abcdefghijklmnoq",
                        "abcdefghijklmnopq", "abcdefghijklmnop ", "q;uoted", "q\"uo", "q\nline"})
    texts.push_back(t);
  // Each text one to three times, in a seeded shuffled order.
  std::vector<size_t> order;
  for (size_t i = 0; i < texts.size(); ++i) order.insert(order.end(), 1 + i % 3, i);
  uint64_t x = 0x2545F4914F6CDD1Dull;
  for (size_t i = order.size() - 1; i > 0; --i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::swap(order[i], order[x % (i + 1)]);
  }
  auto quoted = [](const std::string& t) {
    if (t.find_first_of(";\"\n") == std::string::npos) return t;
    std::string q = "\"";
    for (char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  constexpr size_t kPerRow = 7;
  std::string data;
  for (size_t i = 0; i < order.size(); ++i)
    data += quoted(texts[order[i]]) + (i % kPerRow == kPerRow - 1 ? "\n" : ";");
  CSVParams().LineEnding = 0;
  TsWorksheet* sh = Read(data);
  ASSERT_EQ(sh->GetCellCount(), order.size());

  TsSharedStrings* table = nullptr;
  std::vector<uint32_t> idOf(texts.size(), TsSharedStrings::kNoText);
  for (size_t i = 0; i < order.size(); ++i) {
    const TCell* cell = sh->FindCell(static_cast<uint32_t>(i / kPerRow), static_cast<uint32_t>(i % kPerRow));
    ASSERT_NE(cell, nullptr) << i;
    ASSERT_EQ(cell->ContentType, ctText) << i;
    ASSERT_EQ(cell->TextValue(), texts[order[i]]) << i;
    table = &cell->Texts();
    uint32_t& id = idOf[order[i]];
    if (id == TsSharedStrings::kNoText) id = cell->TextId;
    EXPECT_EQ(cell->TextId, id) << texts[order[i]];
  }
  for (size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(table->RefCount(idOf[t]), 1 + t % 3) << texts[t];
  EXPECT_EQ(table->Count(), texts.size());
}

TEST_F(CSV, EmptyFieldsMakeNoCells) {
  TsWorksheet* sh = Read("a;;c\n\n;x\n");
  EXPECT_EQ(sh->GetCellCount(), 3u);
  EXPECT_EQ(sh->FindCell(0, 1), nullptr);
  EXPECT_EQ(sh->FindCell(0, 2)->TextValue(), "c");
  EXPECT_EQ(sh->FindCell(2, 1)->TextValue(), "x");
}

TEST_F(CSV, WithoutContentDetectionEverythingIsText) {
  CSVParams().DetectContentType = false;
  TsWorksheet* sh = Read("1;TRUE;50%;12/31/2024\n");
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(sh->FindCell(0, c)->ContentType, ctText);
  EXPECT_EQ(sh->FindCell(0, 0)->TextValue(), "1");
}

// Files of megabytes are read into whole large pages: the text ends at the file's last byte
// however it falls on a page, and a decoded copy frees the raw bytes early.
TEST_F(CSV, LargeFilesReadToTheirLastByte) {
  CSVParams().Delimiter = ';';
  constexpr size_t kPage = size_t{2} << 20;
  const struct {
    size_t size;
    const char* encoding;
  } cases[] = {{kPage - 1, ""}, {kPage, ""}, {kPage + 1, ""}, {2 * kPage + 3, ""}, {kPage + 5, "cp1252"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    CSVParams().Encoding = c.encoding;
    const size_t lines = (c.size - 4) / 4;
    std::string data;
    data.reserve(c.size);
    for (size_t i = 0; i < lines; ++i) data += "1;a\n";
    data += "9;" + std::string(c.size - data.size() - 2, 'z');
    ASSERT_EQ(data.size(), c.size);
    TsWorkbook book;
    const std::string path = TempFile("large.csv", data);
    GetSpreadReaderClass(sfidCSV).Create(&book)->ReadFromFile(path, "", {});
    TsWorksheet* sh = book.GetWorksheetByIndex(0);
    EXPECT_EQ(sh->GetCellCount(), 2 * (lines + 1)) << "cells";
    const TCell* last = sh->FindCell(static_cast<uint32_t>(lines), 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->TextValue(), std::string(c.size - 4 * lines - 2, 'z'));
    EXPECT_EQ(sh->FindCell(static_cast<uint32_t>(lines), 0)->NumberValue, 9.0);
    std::remove(path.c_str());
  }
}

TEST_F(CSV, SheetNameFromTheFileStem) {
  struct Case {
    const char* file;
    const char* sheet;
  } cases[] = {
      {"/tmp/data.csv", "data"},
      {"report[2024].csv", "report_2024_"},
      {"a:b*c?.txt", "a_b_c_"},
      {"/dir/.csv", "Sheet1"},
      {"dir/   .csv", "Sheet1"},
      {"a-very-long-file-name-of-forty-characters.csv", "a-very-long-file-name-of-forty-"},
  };
  for (const Case& c : cases) EXPECT_EQ(CSVSheetNameFromFileName(c.file), c.sheet) << c.file;

  std::string path = TempFile("report[2024].csv", "x\n");
  auto reader = GetSpreadReaderClass(sfidCSV).Create(&wb);
  reader->ReadFromFile(path, "", {});
  ASSERT_EQ(wb.GetWorksheetCount(), 1);
  EXPECT_EQ(wb.GetWorksheetByIndex(0)->GetName(), "report_2024_");
  // A second file of the same name gets a sheet of its own.
  auto again = GetSpreadReaderClass(sfidCSV).Create(&wb);
  again->ReadFromFile(path, "", {});
  EXPECT_EQ(wb.GetWorksheetCount(), 2);
}

TEST_F(CSV, ReaderEncodings) {
  CSVParams().Encoding = "cp1252";
  EXPECT_EQ(Read("caf\xE9;x\n")->FindCell(0, 0)->TextValue(), "caf\xC3\xA9");

  CSVParams().Encoding = "";
  EXPECT_EQ(Read("\xEF\xBB\xBF" "caf\xC3\xA9\n")->FindCell(0, 0)->TextValue(), "caf\xC3\xA9");

  std::string late = std::string(1200, 'a') + ";caf\xC3\xA9\n";
  EXPECT_EQ(Read(late)->FindCell(0, 1)->TextValue(), "caf\xC3\xA9");

  // UTF-16 with a BOM: the delimiter, the line break and a non-Latin letter survive.
  std::string u16("\xFF\xFE" "a\0;\0\xE9\0\r\0\n\0\x60\x4F", 14);
  TsWorksheet* sh = Read(u16);
  EXPECT_EQ(sh->FindCell(0, 0)->TextValue(), "a");
  EXPECT_EQ(sh->FindCell(0, 1)->TextValue(), "\xC3\xA9");
  EXPECT_EQ(sh->FindCell(1, 0)->TextValue(), "\xE4\xBD\xA0");

  // Undecodable bytes are guessed as a single-byte code page, or substituted when the file is
  // declared UTF-8; never stored as they are.
  EXPECT_EQ(Read("a\xFF" "b\n")->FindCell(0, 0)->TextValue(), "a\xC3\xBF" "b");
  CSVParams().Encoding = "utf8";
  EXPECT_EQ(Read("a\xFF" "b\n")->FindCell(0, 0)->TextValue(), "a\xEF\xBF\xBD" "b");
}

TEST_F(CSV, ReaderRefusesBinaryData) {
  const std::string samples[] = {
      std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(500, '\0'),
      std::string("PK\x03\x04", 4) + std::string(100, 'x'),
      std::string("\x09\x08\x10\x00\x00\x06\x05\x00", 8),
  };
  for (const std::string& s : samples) {
    TMemoryStream stream(s);
    EXPECT_FALSE(TsCSVReader::CheckFileFormat(stream));
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_THROW(Read(s), EReVuriradedozReader);
  }
  // Control bytes in plenty make detection refuse; a stray NUL in text does not. Read, a NUL
  // becomes U+FFFD, which every writer can store.
  std::string noise;
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 7919) % 251));
  const std::string nulAt[] = {
      std::string("abc\0\x01\x02\x03 binary\xFF\xFE", 15),
      std::string(10000, 'a') + std::string("\0b", 2),
      noise,
  };
  for (const std::string& s : nulAt) {
    TMemoryStream stream(s);
    EXPECT_EQ(TsCSVReader::CheckFileFormat(stream), s.size() == 10002) << s.size();
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(Read(s)->ReadAsTextAt(0, 0).find('\0'), std::string::npos);
  }
  EXPECT_EQ(Read(nulAt[1])->ReadAsTextAt(0, 0).substr(10000), "\xEF\xBF\xBD" "b");
  for (const std::string& s : {std::string("a;b\n"), std::string(), std::string("\xFF\xFE" "a\0", 4)}) {
    TMemoryStream stream(s);
    EXPECT_TRUE(TsCSVReader::CheckFileFormat(stream));
  }
  // A declared encoding reads whatever it is given.
  CSVParams().Encoding = "utf8";
  EXPECT_NO_THROW(Read(std::string("a\0b", 3)));
}

// A NUL byte or a byte sequence the encoding does not have is read as U+FFFD, and the load says
// so once; clean text logs nothing.
TEST_F(CSV, ReaderReplacesAndLogsBytesThatAreNoText) {
  const std::string kLog = "Bytes that are no text (NUL or invalid in the encoding) were replaced by U+FFFD in sheet \"";
  struct Case {
    const char* encoding;
    std::string data;
    const char* cell;  // B2
    bool logged;
  } cases[] = {
      {"", std::string("a,b\n1,x\0y\n", 11), "x\xEF\xBF\xBDy", true},
      {"utf8", "a,b\n1,x\xFFy\xC3(\n", "x\xEF\xBF\xBDy\xEF\xBF\xBD(", true},
      {"", "a,b\n1,x\xC3\xA9y\n", "x\xC3\xA9y", false},
      // Not UTF-8 at all: read as the single-byte code page it looks like, nothing replaced.
      {"", "a,b\n1,caf\xE9\n", "caf\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    CSVParams().Encoding = c.encoding;
    TsWorkbook book;
    auto reader = GetSpreadReaderClass(sfidCSV).Create(&book);
    TMemoryStream stream(c.data);
    reader->ReadFromStream(stream, "", {});
    TsWorksheet* sh = book.GetLastWorksheet();
    EXPECT_EQ(sh->ReadAsTextAt(1, 1), c.cell) << c.data;
    EXPECT_EQ(sh->ReadAsTextAt(1, 0), "1");
    if (c.logged) {
      ASSERT_EQ(book.ErrorMsgList.size(), 1u) << c.data;
      EXPECT_EQ(book.ErrorMsgList[0], kLog + sh->GetName() + "\".");
    } else {
      EXPECT_TRUE(book.ErrorMsgList.empty()) << c.data;
    }
  }
}

// Millions of empty lines make no cells and no log; content on the first row beyond the last
// ends the read with one log line, and the rest of a row beyond the last column is passed over,
// a quoted line break in it included.
TEST_F(CSV, ReaderPassesOverEmptyLinesAndWhatLiesBeyond) {
  TsWorksheet* empty = Read(std::string(2'000'000, '\n') + "\r\n\r\n");
  EXPECT_EQ(empty->GetCellCount(), 0u);
  EXPECT_TRUE(wb.ErrorMsgList.empty());

  std::string row = "a";
  row.append(16383, ',');
  TsWorksheet* wide = Read(row + ",\"x\ny\"," + std::string(1000, ',') + "\nnext\n" + row + "\n");
  EXPECT_EQ(wide->ReadAsTextAt(1, 0), "next");
  EXPECT_EQ(wide->ReadAsTextAt(2, 0), "a");
  EXPECT_EQ(wide->GetCellCount(), 3u);
  ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
  wb.ErrorMsgList.clear();
  // Only delimiters beyond the last column: nothing is skipped, nothing logged.
  Read(row + std::string(5000, ',') + "\n");
  EXPECT_TRUE(wb.ErrorMsgList.empty());
}

TEST_F(CSV, ReaderSurvivesMalformedText) {
  TsWorksheet* sh = Read("\"unterminated;quote\nrest");
  EXPECT_EQ(sh->FindCell(0, 0)->TextValue(), "unterminated;quote\nrest");
  CSVParams().Encoding = "ucs2le";
  EXPECT_NO_THROW(Read("odd length ascii"));
  CSVParams().Encoding = "no-such-encoding";
  EXPECT_EQ(Read("x\xFF\n")->FindCell(0, 0)->TextValue(), "x\xEF\xBF\xBD");
  CSVParams().Encoding = "";
  // A field is cut at the cell limit with one log line, also an unclosed quote that runs to
  // the end of the file.
  for (const std::string& data : {std::string(3'000'000, 'z'), "\"" + std::string(100'000, 'q')}) {
    wb.ErrorMsgList.clear();
    TsWorksheet* cut = Read(data);
    EXPECT_EQ(cut->FindCell(0, 0)->TextValue().size(), kMaxCellTextChars);
    ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
    EXPECT_EQ(wb.ErrorMsgList[0], "Texts longer than 32767 characters were cut in sheet \"" +
                                      cut->GetName() + "\".");
  }
  // Never inside a multi-byte character.
  std::string wide;
  for (int i = 0; i < 40000; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(Read(wide)->FindCell(0, 0)->TextValue().size(), 2 * kMaxCellTextChars);
}

// What lies beyond 1,048,576 rows or 16,384 columns is skipped, with one log line per sheet;
// everything up to the limits is kept.
TEST_F(CSV, ReaderStopsAtTheSheetLimits) {
  std::string wide;
  for (int i = 0; i < 20000; ++i) wide += "1;";
  // Empty lines make no cells: the last row is reached without a million of them.
  const std::string tall = "x\n" + std::string(1048574, '\n') + "z\ny\n";
  struct Case {
    const std::string* data;
    uint32_t lastRow, lastCol;
    size_t cells;
  } cases[] = {{&wide, 0, 16383, 16384}, {&tall, 1048575, 0, 2}};
  for (const Case& c : cases) {
    wb.ErrorMsgList.clear();
    TsWorksheet* sh = Read(*c.data);
    EXPECT_EQ(sh->GetCellCount(), c.cells);
    EXPECT_EQ(sh->GetLastOccupiedRowIndex(), c.lastRow);
    EXPECT_EQ(sh->GetLastOccupiedColIndex(), c.lastCol);
    ASSERT_EQ(wb.ErrorMsgList.size(), 1u);
    EXPECT_EQ(wb.ErrorMsgList[0],
              "Cells outside the sheet limits were skipped in sheet \"" + sh->GetName() + "\".");
  }
}

// The delimiter is the one that occurs equally often on the most of the first lines (outside
// quotes), then the more frequent one; a tie, and clipboard text, keep the configured one.
TEST_F(CSV, ReaderGuessesTheDelimiter) {
  std::string commaFile = "id,name,note\n";
  for (int i = 0; i < 10; ++i)
    commaFile += std::to_string(i) + ",n" + (i == 4 ? ",\"x; y; z\"\n" : i == 7 ? ",a;b\n" : ",plain\n");
  struct Case {
    std::string data;
    char configured;
    bool clipboard;
    std::vector<std::string> row0;
  } cases[] = {
      {"a,b,c\n1,2,3\n", ';', false, {"a", "b", "c"}},
      {"a\tb\n1\t2\n", ',', false, {"a", "b"}},
      {"a|b\n1|2\n", ',', false, {"a", "b"}},
      {"a;b;c\n1;2;3\n", ',', false, {"a", "b", "c"}},
      {"\"x;y\",b\n1,2\n", ';', false, {"x;y", "b"}},     // ';' inside quotes does not count
      {"\"x\"\"y;\",b\n1,2\n", ';', false, {"x\"y;", "b"}},  // nor after a doubled quote
      {"\"a\nb;c\",d\n1,2\n", ';', false, {"a\nb;c", "d"}},  // nor on a quoted line break
      {"5\" disk;x,y\n3\" disk;z,w\n", ',', false, {"5\" disk;x", "y"}},  // a mid-field quote opens nothing
      {"a;b,c\n1;2,3\n", ';', false, {"a", "b,c"}},         // a tie keeps the configured one
      {"a;b,c\n1;2,3\n", ',', false, {"a;b", "c"}},
      {"x;y,z\n", ',', false, {"x;y", "z"}},
      {"1;2,5;x\n", ',', false, {"1", "2,5", "x"}},          // one line: the more frequent
      {"a,b\n1,2,3\n", ';', false, {"a", "b"}},              // ragged, no other candidate
      {"a;b;c\n1,5;2\n", ',', false, {"a", "b", "c"}},       // ragged, and the comma rarer
      {commaFile, ';', false, {"id", "name", "note"}},       // ";" in a tenth of the lines
      {"one\ntwo\n", ';', false, {"one"}},                   // no candidate at all
      {"a:b\nc:d\n", ':', false, {"a", "b"}},                // a configured unusual one
      {"Smith, John\n", '\t', true, {"Smith, John"}},        // the clipboard never guesses
  };
  for (const Case& c : cases) {
    CSVParams().Delimiter = c.configured;
    TsWorkbook book;
    auto reader = GetSpreadReaderClass(sfidCSV).Create(&book);
    TMemoryStream stream(c.data);
    TsStreamParams params;
    if (c.clipboard) params.Include(spClipboard);
    reader->ReadFromStream(stream, "", params);
    TsWorksheet* sh = book.GetLastWorksheet();
    for (size_t i = 0; i < c.row0.size(); ++i)
      EXPECT_EQ(sh->ReadAsTextAt(0, static_cast<uint32_t>(i)), c.row0[i]) << c.data << " " << i;
    EXPECT_EQ(sh->FindCell(0, static_cast<uint32_t>(c.row0.size())), nullptr) << c.data;
    EXPECT_EQ(CSVParams().Delimiter, c.configured);
  }
  // The comma file's rows all keep three fields.
  CSVParams().Delimiter = ';';
  TsWorksheet* sh = Read(commaFile);
  EXPECT_EQ(sh->GetLastOccupiedColIndex(), 2u);
  EXPECT_EQ(sh->ReadAsTextAt(5, 2), "x; y; z");
  EXPECT_EQ(sh->ReadAsTextAt(8, 2), "a;b");
  // Lines without any candidate are passed over, however many come first.
  std::string late;
  for (int i = 0; i < 100; ++i) late += "1\n";
  EXPECT_EQ(Read(late + "a;b;c\n")->ReadAsTextAt(100, 2), "c");
  CSVParams().GuessDelimiter = false;
  EXPECT_EQ(Read("a,b\n")->ReadAsTextAt(0, 0), "a,b");
}

TEST_F(CSV, WriterFillsTheRectangle) {
  CSVParams().LineEnding = 0;
  TsWorksheet* sh = wb.AddWorksheet("S");
  sh->AddCell(0, 0)->SetTextValue("x");
  sh->FindCell(0, 0)->ContentType = ctText;
  TCell* y = sh->AddCell(1, 2);
  y->SetTextValue("y");
  y->ContentType = ctText;
  EXPECT_EQ(Write(), "x,,\n,,y\n");

  CSVParams().LineEnding = 1;
  EXPECT_EQ(Write(), "x,,\r\n,,y\r\n");
}

// The writer's limits are the sheet limits: a wide sheet logs nothing below them, and what
// lies beyond them is left out. Empty stretches are written as runs of delimiters.
TEST_F(CSV, WriterLimitsAreTheSheetLimits) {
  CSVParams().LineEnding = 0;
  TsWorksheet* sh = wb.AddWorksheet("S");
  sh->WriteTextAt(0, 0, "a");
  sh->WriteTextAt(1, 999, "b");
  auto writer = GetSpreadWriterClass(sfidCSV).Create(&wb);
  writer->CheckLimitations();
  EXPECT_TRUE(wb.ErrorMsgList.empty());
  EXPECT_EQ(Write(), "a" + std::string(999, ',') + "\n" + std::string(999, ',') + "b\n");

  sh->WriteTextAt(0, 20000, "beyond");
  writer->CheckLimitations();
  EXPECT_EQ(wb.ErrorMsgList.size(), 1u);
  const std::string out = Write();
  EXPECT_EQ(out.find("beyond"), std::string::npos);
  EXPECT_EQ(out.substr(0, out.find('\n')), "a" + std::string(16383, ','));
}

TEST_F(CSV, WriterEmptySheetAndSheetIndex) {
  wb.AddWorksheet("A");
  TsWorksheet* b = wb.AddWorksheet("B");
  TCell* c = b->AddCell(0, 0);
  c->ContentType = ctNumber;
  c->NumberValue = 7;
  EXPECT_EQ(Write(), "\n");
  CSVParams().SheetIndex = 1;
  EXPECT_EQ(Write(), "7\n");
  CSVParams().SheetIndex = 5;
  EXPECT_EQ(Write(), "\n");
  CSVParams().SheetIndex = -1;
  EXPECT_EQ(Write(), "\n");
}

// Raw values: every digit a double needs, calendar forms for dates and times; quoting of
// every field keeps an empty field empty and doubles inner quotes.
TEST_F(CSV, WriterRawValuesAndQuoteAll) {
  CSVParams().LineEnding = 0;
  CSVParams().WriteValues = true;
  TsWorksheet* sh = wb.AddWorksheet("S");
  const struct {
    double value;
    bool date;
    const char* raw;
  } cases[] = {
      {0.1 + 0.2, false, "0.30000000000000004"},
      {-1e-20, false, "-1e-20"},
      {45352, true, "2024-03-01"},
      {45352.5625, true, "2024-03-01T13:30:00"},
      {0.5625, true, "13:30:00"},
      {-0.5, true, "1899-12-29T12:00:00"},
      {0, true, "1899-12-30"},
      {1e12, true, "1e+12"},  // no calendar date: the number
  };
  for (const auto& c : cases) {
    TCell* cell = sh->AddCell(0, 0);
    if (c.date)
      sh->WriteDateTime(cell, c.value);
    else
      sh->WriteNumber(cell, c.value);
    EXPECT_EQ(Write(), std::string(c.raw) + "\n") << c.raw;
  }
  CSVParams().WriteValues = false;
  CSVParams().QuoteAll = true;
  sh->WriteTextAt(0, 0, "say \"hi\"");
  sh->WriteNumberAt(0, 2, 3);
  EXPECT_EQ(Write(), "\"say \"\"hi\"\"\",,\"3\"\n");
}

TEST_F(CSV, WriterClipboardMode) {
  TsWorksheet* sh = wb.AddWorksheet("S");
  TCell* c = sh->AddCell(2, 2);
  c->ContentType = ctNumber;
  c->NumberValue = 1;
  EXPECT_EQ(Write({spClipboard}), "1");
  TCell* d = sh->AddCell(3, 3);
  d->ContentType = ctText;
  d->SetTextValue("d");
  EXPECT_EQ(Write({spClipboard}), "1,\n,d\n");
}

TEST_F(CSV, WriterValuesAndQuoting) {
  TsWorksheet* sh = wb.AddWorksheet("S");
  auto text = [&](uint32_t col, const char* s) {
    TCell* c = sh->AddCell(0, col);
    c->ContentType = ctText;
    c->SetTextValue(s);
  };
  text(0, "a,b");
  text(1, " lead");
  text(2, "say \"hi\"");
  text(3, "two\nlines");
  TCell* b = sh->AddCell(0, 4);
  b->ContentType = ctBoolean;
  b->BoolValue = false;
  TCell* e = sh->AddCell(0, 5);
  e->ContentType = ctError;
  e->ErrorValue = errDivideByZero;
  // A formula whose result is empty still takes its place in the row.
  TCell* f = sh->AddCell(0, 6);
  f->Flags.Include(cfHasFormula);
  f->ContentType = ctEmpty;
  TCell* n = sh->AddCell(0, 7);
  n->ContentType = ctNumber;
  n->NumberValue = 2.5;
  // A carriage return in a cell is the cell's own character: quoted and kept.
  text(8, "cr\rhere");
  EXPECT_EQ(Write(),
            "\"a,b\",\" lead\",\"say \"\"hi\"\"\",\"two\nlines\",FALSE,#DIV/0!,,2.5,\"cr\rhere\"\n");
}

// A .csv as other programs expect it: commas, UTF-8 without a byte-order mark, a field quoted
// only for a comma, a quote or a line break; ";" and a mark on request.
TEST_F(CSV, WriterDefaultsAreCommaUTF8AndQuotingWhereNeeded) {
  TsWorksheet* sh = wb.AddWorksheet("S");
  sh->WriteTextAt(0, 0, "caf\xC3\xA9");
  sh->WriteTextAt(0, 1, "a;b");
  sh->WriteTextAt(0, 2, "1,5");
  sh->WriteTextAt(0, 3, "x\"y");
  sh->WriteNumberAt(0, 4, 2.5);
  EXPECT_EQ(Write(), "caf\xC3\xA9,a;b,\"1,5\",\"x\"\"y\",2.5\n");
  CSVParams().Delimiter = ';';
  CSVParams().WriteBOM = true;
  EXPECT_EQ(Write(), "\xEF\xBB\xBF" "caf\xC3\xA9;\"a;b\";1,5;\"x\"\"y\";2.5\n");
  CSVParams().Encoding = "ucs2le";
  EXPECT_EQ(Write().substr(0, 4), std::string("\xFF\xFE" "c\0", 4));
  // The reader takes the mark off again.
  CSVParams().Encoding = "";
  CSVParams().Delimiter = ',';
  EXPECT_EQ(Read(Write())->ReadAsTextAt(0, 0), "caf\xC3\xA9");
  EXPECT_EQ(TsCSVParams().Delimiter, ',');
  EXPECT_FALSE(TsCSVParams().WriteBOM);
}

// csv-safe: text that another program would run as a formula gets the apostrophe those
// programs read as "text"; numbers, other texts and formula results written as text are
// judged alike. Formulas are written as values unless asked for.
TEST_F(CSV, WriterSafeTextAndFormulas) {
  wb.Options.Include(boReadFormulas);
  TsWorksheet* sh = wb.AddWorksheet("S");
  const char* texts[] = {"=1+2", "+1", "-1", "@SUM(A1)", "\tx", "\rx", "plain", "'quoted", "a=b", ""};
  for (uint32_t c = 0; c < std::size(texts); ++c) {
    TCell* cell = sh->AddCell(0, c);
    cell->ContentType = ctText;
    cell->SetTextValue(texts[c]);
  }
  sh->WriteNumberAt(1, 0, -5);
  sh->WriteFormulaAt(1, 1, "=1+2");
  sh->WriteFormulaAt(1, 2, "=\"=HYPERLINK(1)\"");
  sh->CalcSheet();
  const std::string plain = Write();
  EXPECT_EQ(plain,
            "=1+2,+1,-1,@SUM(A1),\"\tx\",\"\rx\",plain,'quoted,a=b,\n"
            "-5,3,=HYPERLINK(1),,,,,,,\n");
  CSVParams().SafeText = true;
  const std::string safe = Write();
  EXPECT_EQ(safe,
            "'=1+2,'+1,'-1,'@SUM(A1),'\tx,\"'\rx\",plain,'quoted,a=b,\n"
            "-5,3,'=HYPERLINK(1),,,,,,,\n");
  // Read back, the safe file gives the texts as they were (a carriage return inside quotes
  // too: it is the cell's character).
  TsWorksheet* back = Read(safe);
  for (uint32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(back->FindCell(0, c)->ContentType, ctText) << texts[c];
    EXPECT_EQ(back->ReadAsTextAt(0, c), texts[c]);
  }
  EXPECT_EQ(back->ReadAsTextAt(1, 2), "=HYPERLINK(1)");
  // Formulas written as formulas are what the guard keeps out: the two together are refused.
  CSVParams().WriteFormulas = true;
  EXPECT_THROW(Write(), EReVuriradedozWriter);
  CSVParams().SafeText = false;
  const std::string formulas = Write();
  EXPECT_EQ(formulas.substr(formulas.rfind("-5,")), "-5,=1+2,\"=\"\"=HYPERLINK(1)\"\"\",,,,,,,\n");
}

// The guard holds whatever made the field: a number's format that shows text first, a
// formula's result, an error, the texts of Booleans, the number pattern; a negative number's
// own minus sign stays, so plain negative numbers stay numbers.
TEST_F(CSV, WriterSafeTextGuardsEveryField) {
  wb.Options.Include(boReadFormulas);
  TsWorksheet* sh = wb.AddWorksheet("S");
  const struct {
    std::function<void(uint32_t)> put;
    const char* plain;
    const char* safe;
  } cases[] = {
      {[&](uint32_t r) { sh->WriteNumberWithFormatString(sh->GetCell(r, 0), 5, nfCustom, "\"=cmd|' /C calc'!A\"0"); },
       "=cmd|' /C calc'!A5", "'=cmd|' /C calc'!A5"},
      {[&](uint32_t r) { sh->WriteNumberWithFormatString(sh->GetCell(r, 0), -5, nfCustom, "\"=x\"0"); },
       "-=x5", "'-=x5"},
      {[&](uint32_t r) { sh->WriteNumberWithFormatString(sh->GetCell(r, 0), 5, nfCustom, "\"-\"0"); },
       "-5", "'-5"},
      {[&](uint32_t r) { sh->WriteNumberWithFormatString(sh->GetCell(r, 0), 5, nfCustom, "\"@\"0"); },
       "@5", "'@5"},
      {[&](uint32_t r) { sh->WriteNumberWithFormatString(sh->GetCell(r, 0), 5, nfCustom, "+0"); },
       "+5", "'+5"},
      {[&](uint32_t r) { sh->WriteNumberAt(r, 0, -5.25); }, "-5.25", "-5.25"},
      {[&](uint32_t r) { sh->WriteNumberWithFormat(sh->GetCell(r, 0), -1234.5, nfFixedTh, 2); },
       "\"-1,234.50\"", "\"-1,234.50\""},
      {[&](uint32_t r) { sh->WriteFormulaAt(r, 0, "=\"@cmd\""); }, "@cmd", "'@cmd"},
      {[&](uint32_t r) { sh->WriteFormulaAt(r, 0, "=-2*3"); }, "-6", "-6"},
      {[&](uint32_t r) { sh->WriteFormulaAt(r, 0, "=1/0"); }, "#DIV/0!", "#DIV/0!"},
      {[&](uint32_t r) { sh->WriteBooleanAt(r, 0, true); }, "=1+1", "'=1+1"},
  };
  CSVParams().TrueText = "=1+1";
  for (const auto& c : cases) {
    sh->DeleteCell(sh->FindCell(0, 0));
    c.put(0);
    sh->CalcSheet();
    CSVParams().SafeText = false;
    EXPECT_EQ(Write(), std::string(c.plain) + "\n");
    CSVParams().SafeText = true;
    EXPECT_EQ(Write(), std::string(c.safe) + "\n") << c.plain;
  }
  // The pattern's output, and values written in full.
  sh->DeleteCell(sh->FindCell(0, 0));
  sh->WriteNumberAt(0, 0, -3);
  CSVParams().NumberFormat = "=%.1f";
  EXPECT_EQ(Write(), "'=-3.0\n");
  CSVParams().NumberFormat = "%.1f";
  EXPECT_EQ(Write(), "-3.0\n");
  CSVParams().NumberFormat.clear();
  CSVParams().WriteValues = true;
  EXPECT_EQ(Write(), "-3\n");
}

// How LibreOffice reads what the writer wrote, where soffice is installed: the default file
// splits at its commas with a quoted grouped number whole and an ISO date a date; a text that
// looks like a formula runs as one unless csv-safe is on, when it stays text.
TEST_F(CSV, LibreOfficeReadsTheWrittenFile) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
  const std::string dir = ::testing::TempDir() + "orla-csv-lo-" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  TsWorksheet* sh = wb.AddWorksheet("S");
  sh->WriteTextAt(0, 0, "=1+2");
  sh->WriteNumberWithFormat(sh->GetCell(0, 1), 1234.5, nfFixedTh, 2);
  sh->WriteDateTimeWithFormat(sh->GetCell(0, 2), 45366, nfCustom, "yyyy-mm-dd");
  sh->WriteTextAt(0, 3, "@SUM(1)");
  auto convert = [&](const std::string& name) {
    std::ofstream(dir + "/" + name + ".csv", std::ios::binary) << Write();
    const std::string cmd = "soffice -env:UserInstallation=file://" + dir + "/profile --headless --convert-to xlsx --outdir '" +
                            dir + "' '" + dir + "/" + name + ".csv' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    int status = 0;
    return test::RunOrlaDump(dir + "/" + name + ".xlsx", status);
  };
  const std::string plain = convert("plain");
  EXPECT_NE(plain.find("\tA1\tnumber\t3\t=1+2"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\tB1\tnumber\t1234.5\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\tC1\tdatetime\t45366\n"), std::string::npos) << plain;
  CSVParams().SafeText = true;
  const std::string safe = convert("safe");
  EXPECT_NE(safe.find("\tA1\ttext\t'=1+2\n"), std::string::npos) << safe;
  EXPECT_NE(safe.find("\tD1\ttext\t'@SUM(1)\n"), std::string::npos) << safe;
  EXPECT_EQ(safe.find("\t="), std::string::npos) << safe;
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(CSV, WriterNumberPattern) {
  TsWorksheet* sh = wb.AddWorksheet("S");
  TCell* n = sh->AddCell(0, 0);
  n->ContentType = ctNumber;
  n->NumberValue = 3.14159;
  CSVParams().NumberFormat = "%.2f";
  CSVParams().FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(Write(), "\"3,14\"\n");
  // A pattern that is not one number conversion falls back to the cell's display text.
  CSVParams().NumberFormat = "%s%s%s%n%p";
  EXPECT_EQ(Write(), "\"3,14159\"\n");
}

TEST(CSVNumberPattern, Conversions) {
  TFormatSettings fs = DefaultFormatSettings();
  struct Case {
    const char* pattern;
    double value;
    const char* out;
  } cases[] = {
      {"%.2f", 3.14159, "3.14"},
      {"%f", 2, "2.00"},
      {"%8.1f|", -2.25, "    -2.2|"},
      {"%-6d|", 41.6, "42    |"},
      {"%.4d", 7, "0007"},
      {"%n", 1234567.891, "1,234,567.89"},
      {"%.0n", -1234, "-1,234"},
      {"%e", 12345.678, "1.23456780000000E+004"},
      {"%.3e", 0.00012, "1.20E-004"},
      {"%g", 0.5, "0.5"},
      {"%m", 1234.5, "$1,234.50"},
      {"%% %.1f %%", 5, "% 5.0 %"},
      {"%.2f", NAN, "NAN"},
  };
  std::string out;
  for (const Case& c : cases) {
    ASSERT_TRUE(FormatNumberPattern(c.pattern, c.value, fs, out)) << c.pattern;
    EXPECT_EQ(out, c.out) << c.pattern;
  }
  for (const char* bad : {"", "no conversion", "%s", "%f %f", "%", "%.2", "%x"})
    EXPECT_FALSE(FormatNumberPattern(bad, 1, fs, out)) << bad;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  ASSERT_TRUE(FormatNumberPattern("%n", 1234.5, fs, out));
  EXPECT_EQ(out, "1.234,50");
  ASSERT_TRUE(FormatNumberPattern("%999.999f", 1e300, fs, out));
}

TEST_F(CSV, WriterEncodesTheWholeOutput) {
  TsWorksheet* sh = wb.AddWorksheet("S");
  TCell* c = sh->AddCell(0, 0);
  c->ContentType = ctText;
  c->SetTextValue("caf\xC3\xA9");
  CSVParams().Encoding = "cp1252";
  EXPECT_EQ(Write(), "caf\xE9\n");
  CSVParams().Encoding = "ucs2le";
  EXPECT_EQ(Write(), std::string("c\0a\0f\0\xE9\0\n\0", 10));
  // What the writer encodes, the reader decodes.
  std::string cp = [&] {
    CSVParams().Encoding = "cp1250";
    return Write();
  }();
  EXPECT_EQ(Read(cp)->FindCell(0, 0)->TextValue(), "caf\xC3\xA9");
}

TEST_F(CSV, LibreOfficeExportReadsBack) {
  // Written by an office suite: ";" delimiter, every text quoted, a quoted line break, UTF-8.
  std::string path = std::string(ORLA_TEST_DIR) + "/io/data/csv/libreoffice_utf8.csv";
  auto reader = GetSpreadReaderClass(sfidCSV).Create(&wb);
  reader->ReadFromFile(path, "", {});
  TsWorksheet* sh = wb.GetWorksheetByName("libreoffice_utf8");
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->GetCellCount(), 10u);
  EXPECT_EQ(sh->FindCell(0, 2)->TextValue(), "Note");
  EXPECT_EQ(sh->FindCell(1, 0)->TextValue(), "Caf\xC3\xA9 \"Z\xC3\xBCrich\"");
  EXPECT_EQ(sh->FindCell(1, 1)->NumberValue, 12.5);
  EXPECT_EQ(sh->FindCell(1, 2)->TextValue(), "first line\nsecond; line");
  EXPECT_EQ(sh->FindCell(2, 0)->TextValue(), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  EXPECT_EQ(sh->FindCell(2, 1)->NumberValue, -3.0);
  EXPECT_EQ(sh->FindCell(2, 2), nullptr);
  EXPECT_EQ(sh->FindCell(3, 0), nullptr);
  EXPECT_EQ(sh->FindCell(3, 1)->NumberValue, 1e6);
  EXPECT_EQ(sh->FindCell(3, 2)->TextValue(), " padded ");

  // Our own output of the sheet reads back to the same cells.
  CSVParams().SheetIndex = 0;
  std::string written = Write();
  TsWorkbook again;
  auto r2 = GetSpreadReaderClass(sfidCSV).Create(&again);
  TMemoryStream stream(written);
  r2->ReadFromStream(stream, "", {});
  TsWorksheet* back = again.GetWorksheetByIndex(0);
  EXPECT_EQ(back->GetCellCount(), 10u);
  for (TCell* cell : sh->Cells.GetEnumerator()) {
    TCell* other = back->FindCell(cell->Row, cell->Col);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(back->ReadAsText(other), sh->ReadAsText(cell));
  }
}

// The same file through the tool, by content and extension, against the dump committed beside
// it.
TEST(CSVFixtures, LibreOfficeExportDumpMatches) {
  const std::string base = std::string(ORLA_TEST_DIR) + "/io/data/csv/libreoffice_utf8";
  std::ifstream expectedFile(base + ".dump");
  std::stringstream expected;
  expected << expectedFile.rdbuf();
  int status;
  EXPECT_EQ(test::RunOrlaDump(base + ".csv", status), expected.str());
  EXPECT_EQ(status, 0);
}

TEST_F(CSV, ReadFromStringsAndWriteToStrings) {
  auto reader = GetSpreadReaderClass(sfidCSV).Create(&wb);
  reader->ReadFromStrings({"a;1", "b;2"}, {});
  TsWorksheet* sh = wb.GetWorksheetByIndex(0);
  EXPECT_EQ(sh->FindCell(1, 1)->NumberValue, 2.0);
  auto writer = GetSpreadWriterClass(sfidCSV).Create(&wb);
  TsStringList lines;
  writer->WriteToStrings(lines, {});
  EXPECT_EQ(lines, (TsStringList{"a,1", "b,2"}));
}

}  // namespace
}  // namespace orla
