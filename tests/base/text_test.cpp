/*
 * Checks FormatText, which fills Pascal-style placeholders from a list of arguments of mixed
 * types.
 */
#include "orla/base/text.h"

#include <gtest/gtest.h>

namespace orla {
namespace {

TEST(Text, FormatText) {
  EXPECT_EQ(FormatText("This workbook contains %d rows, but ... %d rows.", {65537, 65536}),
            "This workbook contains 65537 rows, but ... 65536 rows.");
  EXPECT_EQ(FormatText("name \"%0:s\" is too long (max %1:d characters).", {"Sheet", 31}),
            "name \"Sheet\" is too long (max 31 characters).");
  // An index also sets where plain placeholders go on: after %0:s the next %s takes argument 1,
  // "b".
  EXPECT_EQ(FormatText("%1:s-%0:s-%s", {"a", "b"}), "b-a-b");
  // Without a precision, %f and %n give two decimals; for %d the precision is a minimum of digits.
  EXPECT_EQ(
      FormatText("%.3f|%f|%n|%x|%.4d|%5s|%-3s|", {1.23456, 2.0, 1234567.891, 255u, 7, "ab", "c"}),
      "1.235|2.00|1,234,567.89|FF|0007|   ab|c  |");
  EXPECT_EQ(FormatText("%e", {1234.5}), "1.23450000000000E+003");
  EXPECT_EQ(FormatText("100%% %d %s", {1}), "100% 1 %s");  // missing argument kept
  EXPECT_EQ(FormatText("%", {}), "%");
  EXPECT_EQ(FormatText("%g", {0.1}), "0.1");
}

}  // namespace
}  // namespace orla
