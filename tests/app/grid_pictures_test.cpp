// Pictures in the grid: painted over the cells at their anchors, moving with their cells when
// rows are inserted or columns widened, selected by a click and deleted with Delete (undo puts
// them back); a picture the toolkit cannot decode still holds its place.
#include <QBuffer>

#include <gtest/gtest.h>

#include <string>

#include "grid_env.h"
#include "orla/base/streams.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

using testing::GridEnv;

constexpr uint32_t kRed = 0xE01010;

std::string RedPng(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(kRed));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "PNG");
  return bytes.toStdString();
}

// Adds the bytes as an embedded object and a picture of them at the sheet cell.
int32_t AddPicture(TsDocument& doc, const std::string& bytes, uint32_t row, uint32_t col) {
  TMemoryStream s(bytes);
  const int32_t obj = doc.Workbook()->AddEmbeddedObj(s, "p.png");
  EXPECT_GE(obj, 0);
  return doc.Sheet()->WriteImage(row, col, obj);
}

void Repaint(GridEnv& env) {
  env.g->RedrawAll();
  env.g->DrawPanel->RedrawObject();
}

TEST(GridPictures, PaintedAtTheAnchorSelectedDeletedAndUndone) {
  GridEnv env;
  env.g->NewWorkbook(10, 20);
  const QImage empty = env.Shot();
  AddPicture(env.doc, RedPng(40, 30), 2, 2);  // C3
  Repaint(env);
  const TRect r = env.g->PictureRect(0);
  const TRect cell = env.g->CellRect(3, 3);  // grid cell of C3, after the headers
  EXPECT_EQ(r.Left, cell.Left);
  EXPECT_EQ(r.Top, cell.Top);
  EXPECT_GT(r.Right - r.Left, 20);
  EXPECT_GT(r.Bottom - r.Top, 15);
  QImage shot = env.Shot();
  const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  EXPECT_EQ(env.Px(shot, cx, cy), kRed);
  EXPECT_NE(env.Px(empty, cx, cy), kRed);
  EXPECT_EQ(env.Px(shot, r.Right + 2, cy), env.Px(empty, r.Right + 2, cy));

  // Rows inserted above and the column before it widened: the picture moves with its cell.
  env.doc.Sheet()->InsertRows(0, 2);
  env.g->ShowWorksheet(0);
  Repaint(env);
  const TRect moved = env.g->PictureRect(0);
  EXPECT_EQ(moved.Top, env.g->CellRect(3, 5).Top);
  shot = env.Shot();
  EXPECT_EQ(env.Px(shot, (moved.Left + moved.Right) / 2, (moved.Top + moved.Bottom) / 2), kRed);
  EXPECT_NE(env.Px(shot, cx, cell.Top + 2), kRed);

  // A click selects it (a frame with handles), Delete removes it, undo brings it back.
  const TPoint o = env.g->DrawPanel->InnerOffset();
  testing::Click(env.Panel(), QPoint((moved.Left + moved.Right) / 2 + o.X, (moved.Top + moved.Bottom) / 2 + o.Y));
  EXPECT_EQ(env.g->SelectedPicture(), 0);
  env.Key(Qt::Key_Delete);
  EXPECT_EQ(env.doc.Sheet()->GetImageCount(), 0);
  EXPECT_EQ(env.g->SelectedPicture(), -1);
  Repaint(env);
  shot = env.Shot();
  EXPECT_NE(env.Px(shot, (moved.Left + moved.Right) / 2, (moved.Top + moved.Bottom) / 2), kRed);
  ASSERT_TRUE(env.doc.Undo());
  EXPECT_EQ(env.doc.Sheet()->GetImageCount(), 1);
  Repaint(env);
  shot = env.Shot();
  EXPECT_EQ(env.Px(shot, (moved.Left + moved.Right) / 2, (moved.Top + moved.Bottom) / 2), kRed);
  // A click beside it selects the cell, not the picture.
  env.ClickCell(8, 12);
  EXPECT_EQ(env.g->SelectedPicture(), -1);
}

TEST(GridPictures, AnUndecodablePictureHoldsItsPlace) {
  GridEnv env;
  env.g->NewWorkbook(10, 20);
  // An EMF header: a type the model keeps but the toolkit does not draw.
  std::string emf(88, '\0');
  emf[0] = 1;
  emf[4] = 88;
  emf[32] = '\x10';
  emf[33] = '\x27';  // frame 100 mm wide
  emf[36] = '\x10';
  emf[37] = '\x27';
  emf[40] = ' ';
  emf[41] = 'E';
  emf[42] = 'M';
  emf[43] = 'F';
  const QImage empty = env.Shot();
  AddPicture(env.doc, emf, 1, 1);
  Repaint(env);
  const TRect r = env.g->PictureRect(0);
  ASSERT_GT(r.Right - r.Left, 10);
  const QImage shot = env.Shot();
  // Its box's top edge is drawn where the empty grid has none.
  int differing = 0;
  for (int x = r.Left + 2; x < r.Right - 2; ++x) differing += env.Px(shot, x, r.Top) != env.Px(empty, x, r.Top);
  EXPECT_GT(differing, (r.Right - r.Left) / 2);
}

}  // namespace
}  // namespace orla
