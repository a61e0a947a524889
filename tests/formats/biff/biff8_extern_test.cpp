#include <gtest/gtest.h>

#include <string>

#include "orla/formats/biff/biff8_extern.h"

namespace orla {
namespace {

// The encoded file names of other workbooks in SUPBOOK records and the targets they stand for.
TEST(Biff8BookPath, EncodesAndDecodes) {
  const struct {
    std::string Stored, Target;
  } cases[] = {
      {"\x01\x02tmp\x03x\x03" "b.ods", "file:///tmp/x/b.ods"},  // as LibreOffice writes it
      {"\x01" "b.xls", "b.xls"},
      {"\x01" "dir\x03" "b.xls", "dir/b.xls"},
      {"\x01\x01" "Cdir\x03" "b.xls", "file:///C:/dir/b.xls"},
      {std::string("\x01\x05\x18", 3) + "http://example.org/b.xls", "http://example.org/b.xls"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBiff8BookPath(c.Stored), c.Target) << c.Target;
    EXPECT_EQ(EncodeBiff8BookPath(c.Target), c.Stored) << c.Target;
  }
  // Read only: a parent folder, a plain (not encoded) name, a drive that ends the text.
  EXPECT_EQ(DecodeBiff8BookPath("\x01\x04" "b.xls"), "../b.xls");
  EXPECT_EQ(DecodeBiff8BookPath("b.xls"), "b.xls");
  EXPECT_EQ(DecodeBiff8BookPath("\x01\x01"), "");
  EXPECT_EQ(DecodeBiff8BookPath("\x01\x05"), "");
}

}  // namespace
}  // namespace orla
