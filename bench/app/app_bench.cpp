// The spreadsheet grid on large sheets, painting a 1920 x 1080 view: the load of a
// 1,000,000-cell CSV and what follows the reader (grid rebuild and first paint), a jump to the
// last of 1,000,000 rows, an edit with dependents in view, and the .tcd importer. The dialog
// windows: opening each, the sort window by rows over 100,000 rows, the palette pop-up and the
// format window's OK over a 1,000 x 100 block.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>

#include "orla/app/dialogs/ask_text_win.h"
#include "orla/app/widgets/color_button.h"
#include "orla/app/dialogs/format_win.h"
#include "orla/app/window/main_window.h"
#include "orla/app/window/orla_main.h"
#include "orla/app/grid/office_grid.h"
#include "orla/app/dialogs/search_win.h"
#include "orla/app/dialogs/set_size_win.h"
#include "orla/app/dialogs/sort_win.h"
#include "orla/formats/tcd/tcd_reader.h"
#include "orla/gui/draw_panel.h"
#include "orla/io/csv.h"
#include "orla/platform/toolkit.h"

namespace orla {
namespace {

constexpr int kW = 1920, kH = 1080;

struct Qt {
  Qt() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::EnsureQtApplication();
  }
};

struct View {
  std::unique_ptr<TDrawBuffer> target = std::make_unique<TDrawBuffer>(kW, kH, 24, nullptr);
  TsDocument doc;
  std::unique_ptr<TOfficeGrid> grid;
  View() {
    static Qt qt;
    grid = std::make_unique<TOfficeGrid>(doc);
  }
  void Paint() { grid->DrawObject(grid->DrawPanel, target->RastPort, {0, 0, kW, kH}); }
};

// 100,000 rows of 10 numbers.
const std::string& CSVFile() {
  static const std::string path = [] {
    std::string p = "/tmp/orla_bench_app_" + std::to_string(getpid()) + ".csv";
    std::string s;
    s.reserve(8 << 20);
    uint32_t x = 2463534242u;
    for (int r = 0; r < 100000; ++r) {
      for (int c = 0; c < 10; ++c) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        if (c) s += ';';
        s += std::to_string(x % 100000) + "." + std::to_string(x % 97);
      }
      s += '\n';
    }
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
    std::atexit([] { std::remove(CSVFile().c_str()); });
    return p;
  }();
  return path;
}

void BM_LoadCSV(benchmark::State& state) {
  View v;
  CSVParams().Delimiter = ';';
  for (auto _ : state) {
    v.grid->LoadFromFile(CSVFile());
    v.Paint();
  }
  state.counters["cells"] = v.doc.Sheet()->GetCellCount();
}
BENCHMARK(BM_LoadCSV)->Iterations(3)->Unit(benchmark::kMillisecond);

// What follows the reader: the sheet shown (grid rebuilt) and the first view painted.
void BM_AfterReader(benchmark::State& state) {
  View v;
  CSVParams().Delimiter = ';';
  for (auto _ : state) {
    state.PauseTiming();
    v.grid->NewWorkbook(20, 40);
    v.Paint();
    auto book = std::make_unique<TsWorkbook>();
    book->Options.Include(boAutoCalc);
    book->ReadFromFileAutoDetect(CSVFile());
    v.doc.Take(std::move(book));
    state.ResumeTiming();
    v.grid->ShowWorksheet(-1);
    v.Paint();
  }
  state.counters["rows"] = v.grid->NumRows();
}
BENCHMARK(BM_AfterReader)->Iterations(5)->Unit(benchmark::kMillisecond);

// A jump from the top to the last row of a 1,000,000-row sheet (and back), repainted.
void BM_JumpToLastRow(benchmark::State& state) {
  View v;
  TsWorksheet* ws = v.doc.Sheet();
  {
    TsCellWriteBatch batch(ws);
    for (uint32_t r = 0; r < 1000000; r += 1) ws->WriteNumberAt(r, 0, r);
    for (uint32_t r = 999900; r < 1000000; ++r)
      for (uint32_t c = 1; c < 12; ++c) ws->WriteNumberAt(r, c, r + c * 0.25);
  }
  v.grid->ShowWorksheet(0);
  v.Paint();
  bool bottom = false;
  for (auto _ : state) {
    bottom = !bottom;
    v.grid->ScrollTo(0, bottom ? v.grid->GridHeight() : 0);
    v.Paint();
  }
}
BENCHMARK(BM_JumpToLastRow)->Unit(benchmark::kMillisecond);

// A typed value with 10 formulas in view depending on it, up to the repainted view.
void BM_EditWithDependents(benchmark::State& state) {
  View v;
  v.grid->NewWorkbook(30, 60);
  TsWorksheet* ws = v.doc.Sheet();
  for (uint32_t r = 0; r < 50; ++r)
    for (uint32_t c = 0; c < 20; ++c) ws->WriteNumberAt(r, c, r * 100 + c);
  for (uint32_t i = 0; i < 10; ++i) ws->WriteFormulaAt(i, 21, "A1*" + std::to_string(i + 2) + "+SUM(B1:T50)");
  v.Paint();
  int n = 0;
  for (auto _ : state) {
    v.grid->SetCellText(1, 1, std::to_string(++n));
    v.Paint();
  }
}
BENCHMARK(BM_EditWithDependents)->Unit(benchmark::kMillisecond);

// 100,000 cells of which 10,000 are formulas.
std::string TCDBytes() {
  auto u16 = [](std::string& s, int v) {
    s += char((v >> 8) & 0xff);
    s += char(v & 0xff);
  };
  std::string out;
  for (int r = 0; r < 10000; ++r) {
    for (int c = 0; c < 10; ++c) {
      std::string body;
      u16(body, c);
      u16(body, r);
      body += char(3);
      const int v = r * 10 + c;
      body += {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff), 0, 0, 0, 0};
      std::string f;
      if (c == 9) {
        // =SUM(A<row>:I<row>), relative references to the own row.
        f = "=" + std::string{4, 78} + "(";
        f += std::string{11, char(0xff), char(0xf7), 0, 0};  // column -9, row +0
        f += ":";
        f += std::string{11, char(0xff), char(0xff), 0, 0};  // column -1, row +0
        f += ")";
      }
      u16(body, int(f.size()));
      body += f;
      body += std::string(6, '\0');
      out += char(8);
      u16(out, int(body.size()));
      out += body;
    }
  }
  return out;
}

void BM_ImportTCD(benchmark::State& state) {
  static Qt qt;
  const std::string bytes = TCDBytes();
  double calculated = 0;
  for (auto _ : state) {
    TsWorkbook wb;
    wb.Options.Include(boAutoCalc);
    ReadTCDBytes(&wb, bytes, "bench.tcd");
    calculated = double(wb.FormulasCalculated());
    benchmark::DoNotOptimize(wb.GetFirstWorksheet()->GetCellCount());
  }
  state.counters["formulas_calculated"] = calculated;
}
BENCHMARK(BM_ImportTCD)->Unit(benchmark::kMillisecond);

// ---- Dialogs ----------------------------------------------------------------------------------

// A grid in an open window, for the dialogs that work on it.
struct AppView {
  struct Grid : TOfficeGrid {
    using TOfficeGrid::TOfficeGrid;
    // The block between two grid cells, as a shift-click makes it.
    void SelectBlock(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
      SetCurrentCell(c1, r1);
      ShiftHeld = true;
      SetCurrentCell(c2, r2);
      ShiftHeld = false;
    }
  };
  AppView() {
    static Qt qt;
    app = std::make_unique<TMUIApplication>();
    win = new TMUIWindow;
    grid = new Grid(doc);
    grid->SetParent(win);
    win->SetWidth(900);
    win->SetHeight(500);
    win->Show();
  }
  ~AppView() { win->Close(); }
  TsDocument doc;  // outlives the grid, which the application frees
  std::unique_ptr<TMUIApplication> app;
  TMUIWindow* win = nullptr;
  Grid* grid = nullptr;
};

// A clock whose every pause closes the modal window, so that Execute measures the opening.
struct ClosingClock : tk::Clock {
  TMUIWindow* win = nullptr;
  int64_t NowMs() override { return 0; }
  void Delay(int32_t) override { win->Close(); }
};

void ClickButton(TMUIWindow* win, const char* label) {
  for (auto* b : tk::ObjectWidget(win->MUIObj)->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == label) return b->click();
}

void BM_OpenFormatWindow(benchmark::State& state) {
  AppView v;
  auto* w = new TFormatWin;
  w->Document = &v.doc;
  w->Grid = v.grid;
  v.doc.Sheet()->WriteNumberAt(0, 0, 1234.5);
  v.grid->SetCurrentCell(1, 1);
  for (auto _ : state) {
    w->ShowFormat();
    state.PauseTiming();
    w->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenFormatWindow)->Unit(benchmark::kMillisecond);

void BM_OpenSetSizeWindow(benchmark::State& state) {
  AppView v;
  auto* w = new TSetSizeWin;
  for (auto _ : state) {
    w->ShowSize(20, 40);
    state.PauseTiming();
    w->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenSetSizeWindow)->Unit(benchmark::kMillisecond);

void BM_OpenSearchWindow(benchmark::State& state) {
  AppView v;
  auto* w = new TSearchWin;
  for (auto _ : state) {
    w->ShowSearch(v.doc, v.grid);
    state.PauseTiming();
    w->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenSearchWindow)->Unit(benchmark::kMillisecond);

void BM_OpenAskTextWindow(benchmark::State& state) {
  AppView v;
  auto* w = new TAskTextWin;
  ClosingClock clock;
  clock.win = w;
  tk::SetClock(&clock);
  for (auto _ : state) w->Execute("Select Sheet Title", "New Sheet Title", "My Worksheet");
  tk::SetClock(nullptr);
}
BENCHMARK(BM_OpenAskTextWindow)->Unit(benchmark::kMillisecond);

void BM_OpenSortWindowByRows100k(benchmark::State& state) {
  AppView v;
  auto* w = new TSortWin;
  ClosingClock clock;
  clock.win = w;
  tk::SetClock(&clock);
  w->Execute(1, 1, 2, 2);  // the window exists from here on
  w->DirectionRadio->SetActive(1);  // by row: 100,000 entries per criterion
  for (auto _ : state) w->Execute(1, 1, 100000, 3);
  tk::SetClock(nullptr);
  state.counters["entries"] = double(w->CriterionCycles[0]->Entries().size());
}
BENCHMARK(BM_OpenSortWindowByRows100k)->Unit(benchmark::kMillisecond);

void BM_ShowPalettePopup(benchmark::State& state) {
  AppView v;
  auto* b = new TColorButton;
  b->SetParent(v.win);
  for (auto _ : state) {
    b->Arrow->OnClick(b->Arrow);
    QCoreApplication::processEvents();
    state.PauseTiming();
    b->PaletteWin->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShowPalettePopup)->Unit(benchmark::kMillisecond);

void BM_FormatOK_1000x100(benchmark::State& state) {
  AppView v;
  auto* w = new TFormatWin;
  w->Document = &v.doc;
  w->Grid = v.grid;
  TsWorksheet* ws = v.doc.Sheet();
  {
    TsCellWriteBatch batch(ws);
    for (uint32_t r = 0; r < 1000; ++r)
      for (uint32_t c = 0; c < 100; ++c) ws->WriteNumberAt(r, c, r + c * 0.5);
    ws->WriteFormulaAt(1000, 0, "SUM(A1:A1000)");
  }
  v.grid->ShowWorksheet(0);
  uint64_t calcs = 0;
  bool percent = false;
  for (auto _ : state) {
    state.PauseTiming();
    v.grid->SelectBlock(1, 1, 100, 1000);
    w->ShowFormat();
    percent = !percent;
    w->FormatEdit->SetContents(percent ? "0.00%" : "0.00");
    const uint64_t before = v.doc.Workbook()->FormulasCalculated();
    state.ResumeTiming();
    ClickButton(w, "OK");
    state.PauseTiming();
    calcs = v.doc.Workbook()->FormulasCalculated() - before;
    state.ResumeTiming();
  }
  state.counters["cells"] = double(w->Written.size());
  state.counters["recalculations"] = double(calcs);
}
BENCHMARK(BM_FormatOK_1000x100)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- The main window --------------------------------------------------------------------------

// The main window and the five dialogs built, as at start-up (nothing opened).
void BM_BuildMainWindow(benchmark::State& state) {
  static Qt qt;
  for (auto _ : state) {
    auto app = std::make_unique<TMUIApplication>();
    auto* w = new TMainWindow;
    CreateDialogWindows();
    benchmark::DoNotOptimize(w);
    state.PauseTiming();
    ForgetDialogWindows();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildMainWindow)->Unit(benchmark::kMillisecond);

struct MainWin {
  std::unique_ptr<TMUIApplication> app;
  TMainWindow* w;
  MainWin() {
    static Qt qt;
    app = std::make_unique<TMUIApplication>();
    w = new TMainWindow;
  }
};

// Bold over a 1,000 x 10 selection: one batch, one recalculation.
void BM_BoldOverSelection(benchmark::State& state) {
  MainWin m;
  TOfficeGrid* g = m.w->Grid;
  g->SetSize(12, 1002);
  for (uint32_t r = 0; r < 1000; ++r) m.w->Document().Sheet()->WriteNumberAt(r, 0, r);
  m.w->Document().Sheet()->WriteFormulaAt(0, 11, "SUM(A1:A1000)");
  // Selected by the mouse: a press on A1 and a drag to J1000.
  g->SetViewSize(100000, 100000);
  bool eat = false;
  const TRect a = g->CellRect(1, 1), b = g->CellRect(10, 1000);
  g->MouseDown(g, mmbLeft, a.Left + 2, a.Top + 2, eat);
  g->MouseMove(g, b.Left + 2, b.Top + 2, eat);
  g->MouseUp(g, mmbLeft, b.Left + 2, b.Top + 2, eat);
  state.counters["selected"] = g->SelectionCount();
  bool on = false;
  for (auto _ : state) {
    state.PauseTiming();
    on = !on;
    m.w->Updating = true;
    m.w->BoldButton->SetSelected(on);
    m.w->Updating = false;
    state.ResumeTiming();
    m.w->FontStyleClick(m.w->BoldButton);
  }
}
BENCHMARK(BM_BoldOverSelection)->Unit(benchmark::kMillisecond);

// The set-size proposal over a 1,000,000-cell sheet.
void BM_SetSizeAuto1M(benchmark::State& state) {
  MainWin m;
  TsWorksheet* s = m.w->Document().Sheet();
  for (uint32_t r = 0; r < 100000; ++r)
    for (uint32_t c = 0; c < 10; ++c) s->WriteNumberAt(r, c, r + c);
  for (auto _ : state) benchmark::DoNotOptimize(m.w->ProposedSize());
}
BENCHMARK(BM_SetSizeAuto1M)->Unit(benchmark::kMillisecond);

// A full view of about 2,000 numbers repainted with three conditional-format rules over them (a
// comparison, a relative formula and a colour scale); argument 0 paints the same view
// without the formats.
void BM_PaintConditionalFormats(benchmark::State& state) {
  View v;
  v.grid->NewWorkbook(40, 70);
  TsWorksheet* ws = v.doc.Sheet();
  for (uint32_t r = 0; r < 70; ++r)
    for (uint32_t c = 0; c < 40; ++c) ws->WriteNumberAt(r, c, (r * 37 + c * 11) % 100);
  if (state.range(0)) {
    TsConditionalFormat f;
    f.Ranges.push_back({0, 0, 69, 39});
    TsCFRule greater;
    greater.Kind = cfrCellValue;
    greater.Operator = cfoGreater;
    greater.Formulas = {"80"};
    greater.Priority = 1;
    greater.Format.Fields = {dffFontColor, dffBold};
    greater.Format.FontColor = scRed;
    greater.Format.FontStyle = {fssBold};
    TsCFRule formula;
    formula.Kind = cfrExpression;
    formula.Formulas = {"MOD(A1,7)=0"};
    formula.Priority = 2;
    formula.Format.Fields = {dffItalic};
    formula.Format.FontStyle = {fssItalic};
    TsCFRule scale;
    scale.Kind = cfrColorScale;
    scale.Priority = 3;
    scale.Stops.resize(2);
    scale.Stops[1].Value.Kind = cfvMax;
    scale.Stops[0].Color = 0xFFFFFF;
    scale.Stops[1].Color = 0x7BBE63;
    f.Rules = {greater, formula, scale};
    ws->ConditionalFormats.Add(*ws, f);
  }
  v.Paint();
  for (auto _ : state) {
    v.grid->RedrawAll();
    v.Paint();
  }
}
BENCHMARK(BM_PaintConditionalFormats)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orla

BENCHMARK_MAIN();
