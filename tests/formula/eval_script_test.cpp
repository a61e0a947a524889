// Every script under data/ is one test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "eval_script.h"

namespace orla::test {
namespace {

// Collects the scripts when the program runs, so a new .txt file needs no registration. Directory
// order is unspecified; sorting keeps the test order stable.
std::vector<std::string> ScriptNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ORLA_TEST_DIR "/formula/data"))
    if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FormulaScript : public ::testing::TestWithParam<std::string> {};

TEST_P(FormulaScript, Passes) {
  std::string path = ORLA_TEST_DIR "/formula/data/" + GetParam() + ".txt";
  std::ifstream in(path);
  // Without this check an unreadable file would count as an empty script and pass.
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  for (const ScriptFailure& f : RunFormulaScript(ss.str()))
    ADD_FAILURE() << path << ":" << f.Line << ": " << f.Message;
}

INSTANTIATE_TEST_SUITE_P(Data, FormulaScript, ::testing::ValuesIn(ScriptNames()),
                         [](const auto& info) {
                           std::string n = info.param;
                           // GoogleTest allows only letters, digits and underscores here, so "a-b"
                           // becomes "a_b". Names must remain distinct after the replacement.
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// The runner itself reports what does not hold.
TEST(FormulaScriptRunner, ReportsFailures) {
  // The first line succeeds and each of the other four fails once: A1+1 is 3, A1 holds 2, the log
  // has no line, and the last command is unknown.
  auto f = RunFormulaScript(
      "cell A1 2\n"
      "= A1+1 => float 4\n"
      "expect A1 3\n"
      "log \"nothing\"\n"
      "frobnicate\n");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].Line, 2);
  EXPECT_EQ(f[3].Line, 5);
}

}  // namespace
}  // namespace orla::test
