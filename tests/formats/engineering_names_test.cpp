// The engineering functions keep the names each format gives them when written: the bitwise
// functions are newer ("_xlfn." in OOXML, a "_xlfn." NAME in the binary format), the others
// came with a former add-in (plain names, a plain NAME); OpenDocument uses plain names.
#include <gtest/gtest.h>

#include <string>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "orla/model/workbook.h"

namespace orla {
namespace {

TEST(EngineeringFunctionNames, WrittenAsTheOtherProgramWritesThem) {
  TsWorkbook wb;
  wb.Options.Include(boReadFormulas);
  wb.ReadFromFile(std::string(ORLA_TEST_DIR) + "/formats/data/functions3_eng.ods",
                  sfidOpenDocument);

  TMemoryStream xlsx, sheet;
  wb.WriteToStream(xlsx, sfidOOXML);
  ASSERT_TRUE(UnzipToStream(xlsx, "xl/worksheets/sheet1.xml", sheet));
  const std::string& x = sheet.DataString();
  EXPECT_NE(x.find(">_xlfn.BITAND(13,25)<"), std::string::npos);
  EXPECT_NE(x.find(">_xlfn.BITRSHIFT(13,-2)<"), std::string::npos);
  EXPECT_NE(x.find(">DEC2HEX(-1)<"), std::string::npos);
  EXPECT_NE(x.find(">ERF(0.5)<"), std::string::npos);
  EXPECT_NE(x.find(">CONVERT(A4,&quot;C&quot;,&quot;F&quot;)<"), std::string::npos);

  TMemoryStream ods, content;
  wb.WriteToStream(ods, sfidOpenDocument);
  ASSERT_TRUE(UnzipToStream(ods, "content.xml", content));
  const std::string& o = content.DataString();
  EXPECT_NE(o.find("\"of:=BITAND(13;25)\""), std::string::npos);
  EXPECT_NE(o.find("\"of:=DEC2HEX(-1)\""), std::string::npos);
  EXPECT_NE(o.find("\"of:=GESTEP([.A4];50)\""), std::string::npos);

  TMemoryStream xls;
  wb.WriteToStream(xls, sfidBIFF8);
  const std::string& b = xls.DataString();
  EXPECT_NE(b.find("_xlfn.BITLSHIFT"), std::string::npos);
  EXPECT_NE(b.find("HEX2OCT"), std::string::npos);
  EXPECT_NE(b.find("ERFC"), std::string::npos);
  EXPECT_EQ(b.find("_xlfn.HEX2OCT"), std::string::npos);
  EXPECT_EQ(b.find("_xlfn.ERF"), std::string::npos);
  EXPECT_EQ(b.find("_xlfn.CONVERT"), std::string::npos);
}

}  // namespace
}  // namespace orla
