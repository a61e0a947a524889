// Sizes of the heavier randomised and long-chain tests: the sanitizer build runs the same
// paths with fewer steps, so the suite stays fast where every access is checked.
#pragma once

namespace orla::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSizeDivisor = 4;
#else
inline constexpr int kSizeDivisor = 1;
#endif

}  // namespace orla::test
