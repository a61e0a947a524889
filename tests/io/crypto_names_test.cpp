/*
 * Checks that hash algorithm names, plain or as XML signature URIs, map to enum values and back,
 * with unmatched input giving caUnknown or "".
 */
#include "orla/io/crypto_names.h"

#include <gtest/gtest.h>

namespace orla {
namespace {

TEST(CryptoNames, StrToAlgorithm) {
  struct Case {
    const char* name;
    TsCryptoAlgorithm expect;
  } cases[] = {
      {"SHA-1", caSHA1},
      {"EXCEL", caUnknown},
      {"sha-256", caUnknown},
      {"SHA-512", caSHA512},
      {"WHIRLPOOL", caWHIRLPOOL},
      {"md5", caUnknown},
      {"http://www.w3.org/2000/09/xmldsig#sha256", caSHA256},
      {"http://www.w3.org/2000/09/xmldsig#sha1", caSHA1},
      {"", caUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToAlgorithm(c.name), c.expect) << c.name;
}

TEST(CryptoNames, RoundTripBothNotations) {
  // Every enum value from caMD2 to caWHIRLPOOL needs a plain name that parses back, so caExcel
  // must lie outside this range.
  for (int a = caMD2; a <= caWHIRLPOOL; ++a) {
    auto alg = static_cast<TsCryptoAlgorithm>(a);
    EXPECT_EQ(StrToAlgorithm(AlgorithmToStr(alg, 0)), alg);
  }
  EXPECT_EQ(StrToAlgorithm(AlgorithmToStr(caSHA1, 1)), caSHA1);
  EXPECT_EQ(StrToAlgorithm(AlgorithmToStr(caSHA256, 1)), caSHA256);
  EXPECT_EQ(AlgorithmToStr(caMD5, 1), "");
  EXPECT_EQ(AlgorithmToStr(caUnknown, 0), "");
  // This name goes one way: StrToAlgorithm turns "EXCEL" into caUnknown.
  EXPECT_EQ(AlgorithmToStr(caExcel, 0), "EXCEL");
  EXPECT_EQ(AlgorithmToStr(caSHA1, 2), "");
}

}  // namespace
}  // namespace orla
