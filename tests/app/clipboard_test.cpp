#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <string>

#include "orla/app/grid/clipboard.h"
#include "grid_env.h"
#include "orla/platform/iff.h"

namespace orla {
namespace {

using testing::GridEnv;

std::string BE32(uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}

// One FORM holding one chunk, as a foreign program would put it there.
std::string Form(const std::string& type, const std::string& id, const std::string& data) {
  std::string chunk = id + BE32(uint32_t(data.size())) + data;
  if (data.size() % 2) chunk += '\0';
  return "FORM" + BE32(uint32_t(4 + chunk.size())) + type + chunk;
}

void SetClip(const std::string& iffBytes) { tk::WriteClipUnit(0, iffBytes); }

// The text form of clip unit 0, checking that the workbook package form comes first.
std::string ClipText() {
  TClipData in;
  ReadClipboard(in, 0);
  if (in.size() != 2) {
    ADD_FAILURE() << "forms on the clip: " << in.size();
    return {};
  }
  EXPECT_EQ(in[0].FormType, tk::MakeID("OXML"));
  EXPECT_EQ(in[0].Data.substr(0, 4), std::string("PK\3\4", 4));
  EXPECT_EQ(in[1].FormType, tk::ID_FTXT);
  return in[1].Data;
}

TEST(Clipboard, WritesNestedFormsAndReadsThemBack) {
  const uint32_t oxml = tk::MakeID("OXML"), body = tk::MakeID("BODY");
  RegisterClipboardFormat(oxml, body);
  RegisterClipboardFormat(oxml, body);  // once only
  TClipData out{{oxml, body, "abcde"}, {tk::ID_FTXT, tk::ID_CHRS, "5\n"}};
  EXPECT_TRUE(WriteClipboard(out, 7));
  const std::string want = "FORM" + BE32(40) + "OXML" + "BODY" + BE32(5) + "abcde" + std::string(1, '\0') + "FORM" +
                           BE32(14) + "FTXT" + "CHRS" + BE32(2) + "5\n";
  EXPECT_EQ(tk::ReadClipUnit(7), want);
  TClipData in;
  ReadClipboard(in, 7);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].FormType, oxml);
  EXPECT_EQ(in[0].Data, "abcde");
  EXPECT_EQ(in[1].FormType, tk::ID_FTXT);
  EXPECT_EQ(in[1].Data, "5\n");
  EXPECT_FALSE(WriteClipboard({}, 7));
  EXPECT_FALSE(WriteClipboard(out, 300));  // no such unit

  // Sizes that run past their container are refused, not followed.
  tk::WriteClipUnit(8, "FORM" + BE32(14) + "FTXT" + "CHRS" + BE32(0x7ffffff0) + "5\n");
  ReadClipboard(in, 8);
  EXPECT_TRUE(in.empty());
}

TEST(Clipboard, CopyWritesTextOfTheBlock) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  ws->WriteNumberAt(0, 0, 5);
  env.ClickCell(1, 1);
  g->CopyToClipboard();
  EXPECT_EQ(ClipText(), "5\n");

  ws->WriteNumberAt(0, 1, 1);
  ws->WriteNumberAt(1, 1, 2);
  ws->WriteFormulaAt(2, 1, "B2+1");
  ws->WriteBlankAt(0, 0);
  env.Drag(1, 1, 2, 3);
  g->CopyToClipboard();
  EXPECT_EQ(ClipText(), "\t1\n\t2\n\t3\n");
  EXPECT_TRUE(g->ShowFormulas);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "\t1\n\t2\n\t3\n");
}

TEST(Clipboard, PasteFillsCellsAndRepaints) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  // Text of other programs is split at tabs only: ";" and "," belong to the value.
  const struct {
    const char *text, *b2, *c2;
  } cases[] = {{"a\tb", "a", "b"}, {"last;semi\tb", "last;semi", "b"}, {"x,y\tb", "x,y", "b"}, {"c\td\r\n", "c", "d"}};
  for (const auto& [text, b2, c2] : cases) {
    g->NewWorkbook(20, 40);
    ws = env.doc.Sheet();
    env.Shot();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
    env.ClickCell(2, 2);
    env.Key(Qt::Key_V, Qt::ControlModifier, "v");
    EXPECT_EQ(ws->ReadAsTextAt(1, 1), b2) << text;
    EXPECT_EQ(ws->ReadAsTextAt(1, 2), c2) << text;
    EXPECT_TRUE(env.doc.Modified());
    const QImage shot = env.Shot();
    const TRect r = g->CellRect(3, 2);
    int ink = 0;
    for (int y = r.Top + 1; y < r.Bottom; ++y)
      for (int x = r.Left + 1; x < r.Right; ++x) ink += env.Px(shot, x, y) == tk::PenRGB(nullptr, 1);
    EXPECT_GT(ink, 0) << text;
  }

  // Nothing on the clipboard: nothing changes.
  g->NewWorkbook(20, 40);
  QGuiApplication::clipboard()->clear();
  env.ClickCell(2, 2);
  g->PasteFromClipboard();
  EXPECT_EQ(env.doc.Sheet()->GetCellCount(), 0u);
  EXPECT_FALSE(env.doc.Modified());
}

TEST(Clipboard, CutLeavesPlainBlanksAtTheSelection) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  TsWorksheet* ws = env.doc.Sheet();
  for (uint32_t c = 0; c < 3; ++c) ws->WriteFontStyle(ws->WriteTextAt(0, c, "x"), TsFontStyles{fssBold});
  env.Drag(1, 1, 2, 1);
  g->CutToClipboard();
  EXPECT_EQ(ClipText(), "x\tx\n");
  for (uint32_t c = 0; c < 2; ++c) {
    const TCell* cell = ws->FindCell(0, c);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->ContentType, ctEmpty);
    EXPECT_EQ(cell->FormatIndex, 0);
  }
  EXPECT_EQ(ws->ReadAsTextAt(0, 2), "x");
  EXPECT_TRUE(ws->ReadCellFont(ws->FindCell(0, 2))->Style.Contains(fssBold));
}

TEST(Clipboard, HostileClips) {
  GridEnv env;
  TOfficeGrid* g = env.g;
  // Lying sizes and invalid UTF-8 paste nothing wrong and crash nothing.
  SetClip("FORM" + BE32(0xfffffff0) + "FTXT" + "CHRS" + BE32(2) + "ab");
  env.ClickCell(1, 1);
  g->PasteFromClipboard();
  SetClip(Form("FTXT", "CHRS", "\xff\xfe;\xc3"));
  g->PasteFromClipboard();
  EXPECT_LE(env.doc.Sheet()->GetCellCount(), 2u);

  // A workbook form that cannot be read: the text form beside it is pasted.
  g->NewWorkbook(20, 40);
  const std::string body = "BODY" + BE32(7) + "garbage" + std::string(1, '\0');
  const std::string ftxt = Form("FTXT", "CHRS", "p\tq");
  SetClip("FORM" + BE32(uint32_t(4 + body.size() + ftxt.size())) + "OXML" + body + ftxt);
  env.ClickCell(1, 1);
  g->PasteFromClipboard();
  EXPECT_EQ(env.doc.Sheet()->ReadAsTextAt(0, 0), "p");
  EXPECT_EQ(env.doc.Sheet()->ReadAsTextAt(0, 1), "q");

  // Ten megabytes of text in one field.
  g->NewWorkbook(20, 40);
  SetClip(Form("FTXT", "CHRS", std::string(10 << 20, 'x')));
  env.ClickCell(1, 1);
  g->PasteFromClipboard();
  EXPECT_LE(env.doc.Sheet()->GetCellCount(), 1u);

  // Past the last column, and at the last cell a sheet can have: the grid stays as it was.
  g->NewWorkbook(20, 40);
  SetClip(Form("FTXT", "CHRS", "a\tb\tc\n"));
  g->SetCurrentCell(19, 1);
  g->PasteFromClipboard();
  EXPECT_EQ(g->NumCols(), 20);
  EXPECT_EQ(env.doc.Sheet()->ReadAsTextAt(0, 18), "a");
  env.doc.Sheet()->WriteTextAt(1048575, 16383, "end");
  g->ShowWorksheet(0);
  EXPECT_EQ(g->NumRows(), 1048577);
  EXPECT_EQ(g->NumCols(), 16385);
  EXPECT_EQ(g->GetCellText(16384, 1048576), "end");
}

}  // namespace
}  // namespace orla
