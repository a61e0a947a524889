// Saving and loading workbooks: the parts ORLA writes, and what reading them back gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "io/streams.h"
#include "model/workbook.h"
#include "model/worksheet.h"
#include "ooxml_test_util.h"
#include "../../io/orla_dump_run.h"

namespace orla {
namespace {

// The workbook of every round trip: values of each kind, awkward texts, a formula with a
// number and one with a text result, comment, links, merge, print range and titles.
void BuildSample(TsWorkbook& wb) {
  TsWorksheet* d = wb.AddWorksheet("Data");
  TsWorksheet* r = wb.AddWorksheet("R&D's");
  TsWorksheet* l = wb.AddWorksheet("Last");
  r->Options.Include(soHidden);
  d->WriteNumberAt(0, 0, 1.5);
  d->WriteNumberAt(1, 0, 0.1 + 0.2);
  d->WriteNumberAt(2, 0, 1e300);
  d->WriteNumberAt(3, 0, -0.0);
  d->WriteNumberAt(4, 0, 1234567.89);
  d->WriteTextAt(0, 1, "a&b<c>\"'%");
  d->WriteTextAt(1, 1, "a\nb");
  d->WriteTextAt(2, 1, "_x0041_");
  d->WriteBooleanAt(3, 1, true);
  d->WriteErrorValue(d->GetCell(4, 1), errDivideByZero);
  d->WriteErrorValue(d->GetCell(5, 0), errArgError);
  d->WriteDateTimeWithFormat(d->GetCell(5, 1), 45429.5, nfCustom, "yyyy-mm-dd hh:mm");
  l->WriteNumberAt(0, 0, 1);
  l->WriteNumberAt(1, 0, 2);
  l->WriteNumberAt(2, 0, 3);
  TCell* f = l->WriteFormulaAt(3, 0, "=SUM(A1:A3)");
  l->WriteNumber(f, 6);
  wb.LockFormulas();
  TCell* t = l->WriteFormulaAt(4, 0, "=IF(A1>0,\"a<b\",\"x\")");
  l->WriteText(t, "a<b");
  wb.UnlockFormulas();
  d->WriteCommentAt(0, 0, "two\nlines");
  d->WriteHyperlinkAt(6, 0, "https://e.org/?a=1&b=2", "t&t");
  d->WriteHyperlinkAt(7, 0, "#Data!A1");
  d->MergeCells(1, 1, 2, 2);
  d->PageLayout.AddPrintRange(0, 0, 1, 1);
  d->PageLayout.SetRepeatedRows(0, 1);
  wb.SelectSheet(l);
}

TEST(OOXMLRoundTrip, PrintParts) {
  TsWorkbook wb;
  BuildSample(wb);
  std::string pkg = test::SaveXlsx(wb);
  for (const char* p : {"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                        "xl/sharedStrings.xml", "xl/worksheets/_rels/sheet1.xml.rels",
                        "xl/styles.xml", "xl/comments1.xml", "xl/worksheets/sheet3.xml"})
    std::printf("== %s\n%s\n", p, test::PartOf(pkg, p).c_str());
  std::ofstream("/tmp/a1.xlsx", std::ios::binary) << pkg;
  TsWorkbook back;
  back.Options.Include(boReadFormulas);
  test::LoadXlsx(back, pkg);
  for (auto& m : back.ErrorMsgList) std::printf("log %s\n", m.c_str());
}

}  // namespace
}  // namespace orla
