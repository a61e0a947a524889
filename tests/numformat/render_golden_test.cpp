// Rendering checked against a table of cases (tests/numformat/render_golden.txt).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "orla/numformat/datetime.h"
#include "orla/numformat/nf_parser.h"
#include "orla/numformat/nf_render.h"

namespace orla {
namespace {

// Reads a value, a format and the expected text from each table row, renders the value and
// compares. LoadCases fills these records, using ParseValue for the first field and Num for the
// digits inside dates and times. Both tests parse a case's format, move the sections into a
// TsNumFormatParams and render with that. The first checks exact text, the second swaps in extreme
// values and checks only the length. Line lets a failure point at its row.
struct TGoldenCase {
  int Line;
  std::string ValueText;
  double Value;
  std::string Format;
  std::string Expected;
};

// Reads at most len characters and stops at the first non-digit, giving 0 if there is none. The
// caller must keep at + len within s, as nothing here checks it.
int Num(const std::string& s, size_t at, size_t len) {
  int v = 0;
  std::from_chars(s.data() + at, s.data() + at + len, v);
  return v;
}

double ParseValue(const std::string& s) {
  if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (s == "inf") return std::numeric_limits<double>::infinity();
  if (s == "-inf") return -std::numeric_limits<double>::infinity();
  double v = 0;
  size_t t = std::string::npos;
  // A date is D plus year, month and day at fixed positions, optionally followed by T and a time;
  // T alone leaves the day at 0. "D2024-01-31T13:05:30.5" gives 45322 + 47130.5 / 86400.
  if (s[0] == 'D') {
    double d;
    EXPECT_TRUE(TryEncodeDate(Num(s, 1, 4), Num(s, 6, 2), Num(s, 9, 2), d)) << s;
    v = d;
    t = s.find('T');
    if (t == std::string::npos) return v;
  } else if (s[0] == 'T') {
    t = 0;
  } else {
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  }
  const std::string time = s.substr(t + 1);
  int h = Num(time, 0, 2), m = Num(time, 3, 2), sec = 0, ms = 0;
  if (time.size() >= 8) sec = Num(time, 6, 2);
  if (time.size() > 9) {
    std::string frac = time.substr(9);
    // Padding turns the fraction into milliseconds: "5" becomes "500", and digits beyond the third
    // are dropped.
    frac.resize(3, '0');
    ms = Num(frac, 0, 3);
  }
  return v + ((h * 60.0 + m) * 60.0 + sec + ms / 1000.0) / 86400.0;
}

std::vector<TGoldenCase> LoadCases() {
  std::vector<TGoldenCase> cases;
  std::ifstream in(ORLA_TEST_DIR "/numformat/render_golden.txt");
  EXPECT_TRUE(in.good());
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    // Counted before comments and blank lines are skipped, so the number matches the file.
    ++no;
    if (line.empty() || line[0] == '#') continue;
    // The first pair of backquotes holds the format and the second the expected text, which keeps
    // spaces at either end.
    const size_t q1 = line.find('`');
    const size_t q2 = line.find('`', q1 + 1);
    const size_t q3 = line.find('`', q2 + 1);
    const size_t q4 = line.find('`', q3 + 1);
    if (q4 == std::string::npos) {
      ADD_FAILURE() << "malformed line " << no;
      continue;
    }
    TGoldenCase c;
    c.Line = no;
    c.ValueText = line.substr(0, line.find_first_of(" \t"));
    c.Value = ParseValue(c.ValueText);
    c.Format = line.substr(q1 + 1, q2 - q1 - 1);
    c.Expected = line.substr(q3 + 1, q4 - q3 - 1);
    cases.push_back(c);
  }
  return cases;
}

TEST(RenderGolden, EveryCase) {
  const TFormatSettings& fs = DefaultFormatSettings();
  const auto cases = LoadCases();
  // Without this, a table that failed to load would leave the loop with nothing to check.
  ASSERT_GT(cases.size(), 50u);
  std::string buf;
  for (const TGoldenCase& c : cases) {
    TsNumFormatParser parser(c.Format, fs);
    EXPECT_EQ(parser.Status(), 0) << "line " << c.Line << ": " << c.Format;
    TsNumFormatParams params(parser.TakeSections());
    EXPECT_EQ(FormatValueWithParams(c.Value, &params, fs), c.Expected)
        << "line " << c.Line << ": " << c.ValueText << " under " << c.Format;
    // Appending to a reused buffer gives the same text after what is there.
    buf = 'x';
    AppendFormattedValue(buf, c.Value, &params, fs);
    EXPECT_EQ(buf, "x" + c.Expected) << "line " << c.Line;
  }
}

// Extreme values under every format of the table render without error.
TEST(RenderGolden, ExtremeValuesNeverFail) {
  const TFormatSettings& fs = DefaultFormatSettings();
  // 9.2233720368547758e18 is 2^63, one more than a signed 64-bit integer can hold.
  const double values[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           1e300,
                           -1e300,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           -0.0,
                           9.2233720368547758e18,
                           std::numeric_limits<double>::quiet_NaN()};
  for (const TGoldenCase& c : LoadCases()) {
    TsNumFormatParser parser(c.Format, fs);
    TsNumFormatParams params(parser.TakeSections());
    for (double v : values) {
      const std::string s = FormatValueWithParams(v, &params, fs);
      EXPECT_LT(s.size(), 2000u) << c.Format;
    }
  }
}

}  // namespace
}  // namespace orla
