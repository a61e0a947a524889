// The fixture files of the BIFF reader tests: where they are, their dumps, damaged copies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../io/orla_dump_run.h"

namespace orla::test {

inline std::string BiffData(const std::string& name) {
  return std::string(ORLA_TEST_DIR) + "/formats/biff/data/" + name;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// orla-dump of name.xls, plain and with --meta and --styles (and --records when asked), prints
// the dumps kept beside it, and succeeds.
inline void ExpectDumpsMatch(const std::string& name, bool records = false) {
  const std::string file = BiffData(name + ".xls");
  std::vector<std::pair<std::string, std::string>> modes = {
      {"", "dump"}, {"--meta ", "meta"}, {"--styles ", "styles"}};
  if (records) modes.emplace_back("--records ", "records");
  for (const auto& [mode, ext] : modes) {
    int status;
    EXPECT_EQ(RunOrlaDump(mode + file, status), ReadFile(BiffData(name + "." + ext)))
        << name << " " << mode;
    EXPECT_EQ(status, 0) << name << " " << mode;
  }
}

// The file cut at every sixteenth of its length, then `copies` copies with `flips` bytes each
// changed by xor with flip(x), x from a xorshift generator started at seed.
template <class Flip>
std::vector<std::string> DamagedCopies(const std::string& data, uint32_t seed, int copies,
                                       int flips, Flip flip) {
  std::vector<std::string> damaged;
  for (int k = 1; k < 16; ++k) damaged.push_back(data.substr(0, data.size() * k / 16));
  uint32_t x = seed;
  for (int k = 0; k < copies; ++k) {
    std::string d = data;
    for (int i = 0; i < flips; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      d[x % d.size()] ^= flip(x);
    }
    damaged.push_back(std::move(d));
  }
  return damaged;
}
// Any byte value but zero.
inline char AnyFlip(uint32_t x) { return static_cast<char>(1 + (x >> 24) % 255); }

}  // namespace orla::test
