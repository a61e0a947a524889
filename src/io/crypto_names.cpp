/*
 * Translates hash algorithm values to the text that stands for them in files and back, with both
 * directions sharing one table of plain names.
 */
#include "orla/io/crypto_names.h"

namespace orla {

namespace {
// Indexed by the enum's numeric value, so entries must stay in the order of TsCryptoAlgorithm.
constexpr const char* kNames[] = {"",           "EXCEL",      "MD2",     "MD4",
                                  "MD5",        "RIPEMD-128", "RIPEMD-160", "SHA-1",
                                  "SHA-256",    "SHA-384",    "SHA-512", "WHIRLPOOL"};
constexpr const char kSHA1Id[] = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr const char kSHA256Id[] = "http://www.w3.org/2000/09/xmldsig#sha256";
}  // namespace

std::string AlgorithmToStr(TsCryptoAlgorithm algorithm, int notation) {
  // Keeps the lookup below from reading past the table's end.
  if (algorithm > caWHIRLPOOL) return {};
  if (notation == 0) return kNames[algorithm];
  if (notation == 1) {
    if (algorithm == caSHA1) return kSHA1Id;
    if (algorithm == caSHA256) return kSHA256Id;
  }
  return {};
}

TsCryptoAlgorithm StrToAlgorithm(std::string_view name) {
  // "EXCEL" is deliberately not among the names: that hash never travels by name.
  for (int a = caMD2; a <= caWHIRLPOOL; ++a)
    if (name == kNames[a]) return static_cast<TsCryptoAlgorithm>(a);
  // The search is case-sensitive: "...#sha1" matches whatever its prefix, but "SHA1" without the
  // hyphen ends as caUnknown.
  if (name.find("sha1") != std::string_view::npos) return caSHA1;
  if (name.find("sha256") != std::string_view::npos) return caSHA256;
  return caUnknown;
}

}  // namespace orla
