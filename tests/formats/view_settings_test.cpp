// The view settings of a sheet (zoom, frozen panes, cursor and selection, grid lines) and the
// active sheet survive a save and a read in every format that has a place for them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orla/base/streams.h"
#include "orla/io/zip_utils.h"
#include "save_load.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

struct FormatCase {
  const char* name;
  TsSpreadFormatID id;
  bool zoom;        // the format stores a zoom
  bool ranges;      // the format stores the selected ranges besides the cursor
  bool activeCell;  // the format stores the cursor
};

constexpr FormatCase kFormats[] = {
    {"xlsx", sfidOOXML, true, true, true},
    {"ods", sfidOpenDocument, true, false, true},
    {"xls", sfidBIFF8, true, true, true},
    {"xls5", sfidBIFF5, true, true, true},
    {"xml2003", sfidExcelXML, true, true, true},
};

// Two sheets: the first zoomed out with frozen panes, a selected block and no grid; the
// second zoomed in, active, with its cursor away from A1.
void MakeBook(TsWorkbook& wb) {
  TsWorksheet* one = wb.AddWorksheet("One");
  TsWorksheet* two = wb.AddWorksheet("Two");
  one->WriteNumberAt(0, 0, 1);
  two->WriteNumberAt(0, 0, 2);
  one->SetZoomFactor(0.75);
  one->Options.Include(soHasFrozenPanes);
  one->TopPaneHeight = 2;
  one->LeftPaneWidth = 1;
  one->Options.Exclude(soShowGridLines);
  one->SetSelection({{2, 1, 4, 3}});  // B3:D5
  one->SelectCell(3, 2);              // C4
  two->SetZoomFactor(1.5);
  two->SelectCell(6, 4);  // E7
  wb.SelectSheet(two);
}

TEST(ViewSettings, KeptThroughASaveInEachFormat) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    TsWorkbook wb;
    MakeBook(wb);
    TsWorkbook back;
    test::Load(back, test::Save(wb, f.id), f.id);
    ASSERT_EQ(back.GetWorksheetCount(), 2);
    const TsWorksheet* one = back.GetWorksheetByIndex(0);
    const TsWorksheet* two = back.GetWorksheetByIndex(1);
    EXPECT_EQ(back.ActiveWorksheet(), two);
    if (f.zoom) {
      EXPECT_DOUBLE_EQ(one->ZoomFactor, 0.75);
      EXPECT_DOUBLE_EQ(two->ZoomFactor, 1.5);
    }
    EXPECT_TRUE(one->Options.Contains(soHasFrozenPanes));
    EXPECT_EQ(one->TopPaneHeight, 2);
    EXPECT_EQ(one->LeftPaneWidth, 1);
    EXPECT_FALSE(two->Options.Contains(soHasFrozenPanes));
    EXPECT_FALSE(one->Options.Contains(soShowGridLines));
    EXPECT_TRUE(two->Options.Contains(soShowGridLines));
    if (f.activeCell) {
      EXPECT_EQ(one->ActiveRow, 3u);
      EXPECT_EQ(one->ActiveCol, 2u);
      EXPECT_EQ(two->ActiveRow, 6u);
      EXPECT_EQ(two->ActiveCol, 4u);
    }
    if (f.ranges) {
      EXPECT_EQ(one->GetSelection(), (TsCellRangeArray{{2, 1, 4, 3}}));
    }
  }
}

// A sheet at 100 % writes no zoom and reads back at 100 %; a sheet zoomed and saved by a
// workbook that never asked for zoom keeps it all the same.
TEST(ViewSettings, ZoomWrittenOnlyWhenNotFull) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    TsWorkbook wb;
    wb.AddWorksheet("A")->WriteNumberAt(0, 0, 1);
    wb.AddWorksheet("B")->SetZoomFactor(2.0);
    ASSERT_FALSE(wb.Options.Contains(boWriteZoomFactor));
    TsWorkbook back;
    test::Load(back, test::Save(wb, f.id), f.id);
    EXPECT_DOUBLE_EQ(back.GetWorksheetByIndex(0)->ZoomFactor, 1.0);
    EXPECT_DOUBLE_EQ(back.GetWorksheetByIndex(1)->ZoomFactor, 2.0);
  }
}

// The package with one text replaced in one of its parts (found there exactly once).
std::string Repacked(const std::string& package, const std::string& part, const std::string& from,
                     const std::string& to) {
  TMemoryStream in(package);
  TStreamUnzipper unzip(in);
  TStreamZipper zip;
  for (const std::string& name : unzip.EntryNames()) {
    TMemoryStream member;
    EXPECT_TRUE(unzip.UnzipFile(name, member));
    std::string data = member.DataString();
    if (name == part) {
      const size_t at = data.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      EXPECT_EQ(data.find(from, at + 1), std::string::npos) << from;
      if (at != std::string::npos) data.replace(at, from.size(), to);
    }
    zip.AddEntry(name, data);
  }
  TMemoryStream out;
  zip.SaveToStream(out);
  return out.TakeData();
}

// The bytes with one byte string replaced (found exactly once).
std::string Patched(std::string data, const std::string& from, const std::string& to) {
  const size_t at = data.find(from);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(data.find(from, at + 1), std::string::npos);
  if (at != std::string::npos) data.replace(at, from.size(), to);
  return data;
}

// A zoom outside 10-400 % in a file (0, 4000) is clamped into that range and the log says so;
// the file still loads.
TEST(ViewSettings, ZoomOutsideTheRangeIsClampedWithALogLine) {
  const struct {
    int percent;
    double factor;
  } zooms[] = {{0, 0.1}, {4000, 4.0}};
  auto scl = [](int percent) {
    // The SCL record: id 0x00A0, 4 bytes, numerator, denominator 100.
    return std::string{'\xA0', '\x00', '\x04', '\x00', char(percent & 0xFF), char(percent >> 8), 'd', '\x00'};
  };
  for (const FormatCase& f : kFormats) {
    for (const auto& z : zooms) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(z.percent));
      TsWorkbook wb;
      wb.AddWorksheet("A")->SetZoomFactor(1.5);
      std::string data = test::Save(wb, f.id);
      const std::string p = std::to_string(z.percent);
      switch (f.id) {
        case sfidOOXML:
          data = Repacked(data, "xl/worksheets/sheet1.xml", "zoomScale=\"150\"", "zoomScale=\"" + p + "\"");
          break;
        case sfidOpenDocument:
          data = Repacked(data, "settings.xml", "\"ZoomValue\" config:type=\"int\">150<",
                          "\"ZoomValue\" config:type=\"int\">" + p + "<");
          break;
        case sfidExcelXML: data = Patched(data, "<Zoom>150</Zoom>", "<Zoom>" + p + "</Zoom>"); break;
        default: data = Patched(data, scl(150), scl(z.percent)); break;
      }
      TsWorkbook back;
      test::Load(back, data, f.id);
      EXPECT_DOUBLE_EQ(back.GetWorksheetByIndex(0)->ZoomFactor, z.factor);
      bool logged = false;
      for (const std::string& m : back.ErrorMsgList) logged = logged || m.find("Zoom of " + p + " %") != std::string::npos;
      EXPECT_TRUE(logged);
    }
  }
}

}  // namespace
}  // namespace orla
