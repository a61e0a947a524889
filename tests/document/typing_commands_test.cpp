// Typing into a cell without a window: one rule for typed text whichever way it comes in
// (typing, a list pick, Search & Replace, leaving the text format), one "Typing" step per
// entry, and the validation trial that leaves a refused cell exactly as it was.
#include "orla/document/typing_commands.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orla/base/exceptions.h"
#include "orla/model/data_validation.h"
#include "orla/model/search.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {
namespace {

TsSelection At(TsDocument& doc, uint32_t row, uint32_t col) { return {doc.Sheet(), row, col, {}}; }

// What a cell holds, as far as typing and its undo can change it.
struct Snapshot {
  TCellContentType type = ctEmpty;
  std::string shown, text, formula, comment, link;
  double number = 0;
  TsRichTextParams runs;
  int32_t format = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(TsWorksheet* ws, uint32_t row, uint32_t col) {
  Snapshot s;
  const TCell* c = ws->FindCell(row, col);
  if (!c) return s;
  s.type = c->ContentType;
  s.shown = ws->ReadAsText(c);
  if (c->HasText()) {
    s.text = c->TextValue();
    s.runs = c->RichTextParams();
  } else {
    s.number = c->ContentType == ctBoolean ? double(c->BoolValue) : c->NumberValue;
  }
  s.formula = ws->ReadFormula(c);
  s.format = c->FormatIndex;
  if (const TsComment* k = ws->FindComment(c)) s.comment = k->Text;
  if (ws->HasHyperlink(c)) s.link = ws->ReadHyperlink(c).Target;
  return s;
}

std::string Describe(const Snapshot& s) {
  return "type " + std::to_string(int(s.type)) + " shown \"" + s.shown + "\" text \"" + s.text + "\" number " +
         std::to_string(s.number) + " formula \"" + s.formula + "\" format " + std::to_string(s.format) + " runs " +
         std::to_string(s.runs.size());
}

// The same text read the same way by every path that writes typed text: "TRUE", "1,234" and
// "2024-03-01" are a Boolean, a number and a date wherever they come from.
TEST(TypingCommands, OneRuleForTypedText) {
  struct Case {
    const char* typed;
    TCellContentType type;
    double number;  // numbers and dates; Booleans as 0 or 1
    const char* shown;
  };
  const Case cases[] = {
      {"TRUE", ctBoolean, 1, "TRUE"},
      {"false", ctBoolean, 0, "FALSE"},
      {"1,234", ctNumber, 1234, "1,234"},
      {"-12,345.5", ctNumber, -12345.5, "-12,345.5"},
      {"2024-03-01", ctDateTime, 45352, "2024-03-01"},
      {"2024-03-01 12:00", ctDateTime, 45352.5, "2024-03-01 12:00"},
      {"25%", ctNumber, 0.25, "25%"},
      {"007", ctNumber, 7, "7"},
      {"1.5E+03", ctNumber, 1500, "1.5E+03"},
      {"$12.50", ctNumber, 12.5, "$12.50"},
      {"1 1/2", ctNumber, 1.5, "1 1/2"},
      {"10:30", ctDateTime, 10.5 / 24, "10:30"},
      {"'007", ctText, 0, "007"},
      {"'TRUE", ctText, 0, "TRUE"},
      {"1,2", ctText, 0, "1,2"},
      {"2024-02-30", ctText, 0, "2024-02-30"},
      {"abc", ctText, 0, "abc"},
  };
  for (const Case& c : cases) {
    TsDocument doc;
    TsWorksheet* ws = doc.Sheet();
    // Typing, and a list pick, which goes through the same command.
    EXPECT_EQ(TypeIntoCell(doc, At(doc, 0, 0), c.typed), "");
    // The model's own entry.
    ws->WriteCellValueAsStringAt(0, 1, c.typed);
    // Search & Replace over a cell's text.
    ws->WriteTextAt(0, 2, "placeholder");
    TsSearchParams find;
    find.FindText = "placeholder";
    find.Flags.Include(sfFromStart);
    find.Scope = ssWorksheet;
    TsReplaceParams with;
    with.ReplaceWith = c.typed;
    TsWorksheet* found = nullptr;
    uint32_t row = 0, col = 0;
    EXPECT_TRUE(doc.SearchEngine()->ReplaceFirst(find, with, found, row, col)) << c.typed;
    // Leaving the text format for another: a text typed into a text cell is read again.
    ws->WriteNumberFormatAt(0, 3, nfText);
    ASSERT_EQ(TypeIntoCell(doc, At(doc, 0, 3), c.typed), "");
    EXPECT_EQ(ws->FindCell(0, 3)->ContentType, ctText) << c.typed;
    ws->WriteNumberFormatAt(0, 3, nfCustom, "General");

    const Snapshot typed = Take(ws, 0, 0);
    EXPECT_EQ(typed.type, c.type) << c.typed;
    EXPECT_EQ(typed.shown, c.shown) << c.typed;
    if (c.type != ctText) {
      EXPECT_NEAR(typed.number, c.number, 1e-9) << c.typed;
    }
    const char* paths[] = {"WriteCellValueAsString", "Replace", "leaving the text format"};
    for (uint32_t p = 1; p <= 3; ++p) {
      Snapshot other = Take(ws, 0, p);
      other.format = typed.format;  // compared by what they show
      EXPECT_EQ(other, typed) << c.typed << " by " << paths[p - 1] << ": " << Describe(other) << " vs "
                              << Describe(typed);
    }
  }
}

// A typed formula spills; typing into a spilled cell blocks it (#SPILL!) and each undo or redo
// brings back the spill as it was at that step.
TEST(TypingCommands, TypedFormulasSpillAndUndoBringsTheSpillBack) {
  TsDocument doc;
  TsWorksheet* ws = doc.Sheet();
  for (uint32_t r = 0; r < 3; ++r) ws->WriteNumberAt(r, 0, r + 1);
  doc.History()->Clear();
  auto column = [&]() {
    std::string out;
    for (uint32_t r = 0; r < 4; ++r) out += ws->ReadAsTextAt(r, 2) + ";";
    return out;
  };
  ASSERT_EQ(TypeIntoCell(doc, At(doc, 0, 2), "=A1:A3*2"), "");
  EXPECT_EQ(column(), "2;4;6;;");
  ASSERT_EQ(TypeIntoCell(doc, At(doc, 1, 2), "x"), "");
  EXPECT_EQ(column(), "#SPILL!;x;;;");
  doc.Undo();
  EXPECT_EQ(column(), "2;4;6;;");
  doc.Undo();
  EXPECT_EQ(column(), ";;;;");
  TsCellRange g;
  EXPECT_FALSE(ws->FindSpillRange(1, 2, g));
  doc.Redo();
  EXPECT_EQ(column(), "2;4;6;;");
  doc.Redo();
  EXPECT_EQ(column(), "#SPILL!;x;;;");
  ASSERT_EQ(TypeIntoCell(doc, At(doc, 1, 2), ""), "");
  EXPECT_EQ(column(), "2;4;6;;");
}

// Each entry is one "Typing" step; a cell keeps a format of the kind typed; a text-formatted
// cell keeps what was typed, "=" and apostrophe included.
TEST(TypingCommands, TypingIsOneStep) {
  TsDocument doc;
  TsWorksheet* ws = doc.Sheet();
  ws->WriteNumberAt(0, 1, 5);
  doc.History()->Clear();
  doc.SetModified(false);

  EXPECT_EQ(TypeIntoCell(doc, At(doc, 0, 0), "=B1*2"), "");
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 0)), "B1*2");
  EXPECT_DOUBLE_EQ(ws->ReadAsNumberAt(0, 0), 10);
  EXPECT_TRUE(doc.Modified());
  EXPECT_EQ(doc.History()->UndoCount(), 1u);
  EXPECT_EQ(doc.History()->UndoName(), "Typing");

  // A formula that does not parse goes in as its text; the reason comes back.
  EXPECT_NE(TypeIntoCell(doc, At(doc, 0, 0), "=1+"), "");
  EXPECT_EQ(ws->FindCell(0, 0)->ContentType, ctText);
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "=1+");
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 0)), "");

  EXPECT_EQ(TypeIntoCell(doc, At(doc, 0, 0), ""), "");
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "");
  EXPECT_EQ(doc.History()->UndoCount(), 3u);
  doc.Undo();
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "=1+");
  doc.Undo();
  EXPECT_EQ(ws->ReadFormula(ws->FindCell(0, 0)), "B1*2");
  doc.Undo();
  EXPECT_EQ(ws->FindCell(0, 0), nullptr);

  struct Case {
    TsNumberFormat format;
    const char* code;
    const char* typed;
    TCellContentType type;
    const char* shown;
  } cases[] = {
      {nfText, "@", "=1+2", ctText, "=1+2"},
      {nfText, "@", "'abc", ctText, "'abc"},
      {nfText, "@", "TRUE", ctText, "TRUE"},
      {nfCustom, "0.0%", "12%", ctNumber, "12.0%"},
      {nfShortDate, "", "5", ctDateTime, ""},
      {nfCustom, "yyyy-mm-dd", "12/31/2024", ctDateTime, "2024-12-31"},
  };
  for (const Case& c : cases) {
    ws->WriteNumberFormatAt(2, 0, c.format, c.code);
    const int32_t format = ws->FindCell(2, 0)->FormatIndex;
    TypeIntoCell(doc, At(doc, 2, 0), c.typed);
    EXPECT_EQ(ws->FindCell(2, 0)->ContentType, c.type) << c.typed;
    EXPECT_EQ(ws->FindCell(2, 0)->FormatIndex, format) << c.typed;
    if (*c.shown) {
      EXPECT_EQ(ws->ReadAsTextAt(2, 0), c.shown) << c.typed;
    }
  }

  // A cell that cannot take the value raises, and nothing is recorded.
  ws->WriteArrayFormula(4, 0, 5, 0, "=B1:B2");
  const size_t steps = doc.History()->UndoCount();
  EXPECT_THROW(TypeIntoCell(doc, At(doc, 5, 0), "7"), EReVuriradedoz);
  EXPECT_EQ(doc.History()->UndoCount(), steps);
}

// A custom rule reads the sheet, so the value is tried in the cell. Refused or not, the trial
// leaves the cell exactly as it was: text stays text, runs stay, formula, format, comment and
// link stay; dependents read the old value; the document stays unmodified, nothing is added
// to undo and what could be redone stays.
struct TrialDoc {
  TrialDoc() {
    ws->WriteNumberAt(0, 1, 5);  // B1: the limit
    TsDataValidation v;
    v.Ranges = {{0, 0, 0, 0}};
    v.Kind = TsValidationKind::Custom;
    v.Formula1 = "A1<$B$1";
    v.ErrorStyle = TsValidationErrorStyle::Warning;
    v.ErrorTitle = "Too big";
    ws->DataValidations.Add(v);
    ws->WriteFormulaAt(0, 2, "=IF(ISNUMBER(A1),A1*2,-1)");  // C1 reads A1
  }
  // From here on every event counts.
  void Listen() {
    doc.History()->Clear();
    doc.SetModified(false);
    doc.OnModifiedChanged = [this] { ++events; };
    doc.OnHistoryChanged = [this] { ++events; };
    doc.OnCellChanged = [this](TsWorksheet*, uint32_t, uint32_t) { ++events; };
  }

  TsDocument doc;
  TsWorksheet* ws = doc.Sheet();
  int events = 0;
};

TEST(ValidationTrial, RefusedValueLeavesTheCellAsItWas) {
  const struct {
    const char* what;
    std::function<void(TrialDoc&)> setup;
  } olds[] = {
      {"text 007", [](TrialDoc& t) { t.ws->WriteTextAt(0, 0, "007"); }},
      {"text TRUE", [](TrialDoc& t) { t.ws->WriteTextAt(0, 0, "TRUE"); }},
      {"ISO-date text", [](TrialDoc& t) { t.ws->WriteTextAt(0, 0, "2024-03-01"); }},
      {"rich text",
       [](TrialDoc& t) {
         const int32_t bold = t.doc.Workbook()->AddFont("Arial", 10, TsFontStyles{fssBold}, scBlack);
         t.ws->WriteTextAt(0, 0, "bold and plain", {{1, bold, 0}, {5, 0, 0}});
       }},
      {"text in a text cell",
       [](TrialDoc& t) {
         t.ws->WriteNumberFormatAt(0, 0, nfText);
         t.ws->WriteTextAt(0, 0, "1,234");
       }},
      {"a formatted number",
       [](TrialDoc& t) {
         t.ws->WriteNumberAt(0, 0, 3.25);
         t.ws->WriteNumberFormatAt(0, 0, nfCustom, "0.000");
       }},
      {"a formula", [](TrialDoc& t) { t.ws->WriteFormulaAt(0, 0, "=B1-4"); }},
      {"a comment and a link",
       [](TrialDoc& t) {
         t.ws->WriteTextAt(0, 0, "see");
         t.ws->WriteCommentAt(0, 0, "a note");
         t.ws->WriteHyperlinkAt(0, 0, "https://example.org/", "tip");
       }},
      {"an empty cell", [](TrialDoc&) {}},
  };
  for (const auto& old : olds) {
    TrialDoc t;
    old.setup(t);
    t.Listen();
    const Snapshot before = Take(t.ws, 0, 0), dependent = Take(t.ws, 0, 2);
    for (const char* typed : {"9", "TRUE", "2024-03-01", "abc"}) {
      const TsTypingVerdict v = CheckTypedText(t.doc, At(t.doc, 0, 0), typed);
      EXPECT_FALSE(v.Accepted) << old.what << " / " << typed;
      EXPECT_EQ(v.Style, TsValidationErrorStyle::Warning);
      EXPECT_EQ(v.Title, "Too big");
      const Snapshot after = Take(t.ws, 0, 0);
      EXPECT_EQ(after, before) << old.what << " / " << typed << ": " << Describe(after) << " vs "
                               << Describe(before);
      EXPECT_EQ(Take(t.ws, 0, 2), dependent) << old.what << " / " << typed;
    }
    EXPECT_FALSE(t.doc.Modified()) << old.what;
    EXPECT_FALSE(t.doc.CanUndo()) << old.what;
    EXPECT_EQ(t.events, 0) << old.what;
  }
}

TEST(ValidationTrial, AcceptedValueIsTypedAsOneStep) {
  TrialDoc t;
  TsDocument& doc = t.doc;
  TsWorksheet* ws = t.ws;
  ws->WriteTextAt(0, 0, "007");
  {
    // Something to redo, which the trial must not drop.
    TsEditStepGuard step(doc.History(), "Typing", ws, {{5, 5, 5, 5}});
    ws->WriteTextAt(5, 5, "redo me");
  }
  doc.Undo();
  doc.SetModified(false);
  const TsTypingVerdict v = CheckTypedText(doc, At(doc, 0, 0), "4");
  EXPECT_TRUE(v.Accepted);
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "007");  // tried, and taken back
  EXPECT_TRUE(doc.CanRedo());
  EXPECT_FALSE(doc.Modified());

  TypeIntoCell(doc, At(doc, 0, 0), "4");
  EXPECT_DOUBLE_EQ(ws->ReadAsNumberAt(0, 0), 4);
  EXPECT_DOUBLE_EQ(ws->ReadAsNumberAt(0, 2), 8);
  // The undo of the typing gives the old text back, not the tried value.
  doc.Undo();
  EXPECT_EQ(ws->FindCell(0, 0)->ContentType, ctText);
  EXPECT_EQ(ws->ReadAsTextAt(0, 0), "007");
  EXPECT_DOUBLE_EQ(ws->ReadAsNumberAt(0, 2), -1);

  // Inside another open step a trial cannot be taken back alone.
  doc.History()->BeginStep("Paste", ws, {{0, 0, 3, 3}});
  EXPECT_THROW(CheckTypedText(doc, At(doc, 0, 0), "9"), EReVuriradedoz);
  doc.History()->CancelStep();
}

// Rules that do not read the sheet judge the value without writing it; a rule without an
// error message and a formula are not judged.
TEST(TypingCommands, VerdictOfOtherRules) {
  TsDocument doc;
  TsWorksheet* ws = doc.Sheet();
  TsDataValidation v;
  v.Ranges = {{0, 0, 9, 0}};
  v.Kind = TsValidationKind::WholeNumber;
  v.Formula1 = "1";
  v.Formula2 = "10";
  v.ErrorStyle = TsValidationErrorStyle::Information;
  v.ErrorTitle = "Out of range";
  v.ErrorMessage = "1 to 10";
  ws->DataValidations.Add(v);
  v.Ranges = {{0, 1, 9, 1}};
  v.ShowErrorMessage = false;
  ws->DataValidations.Add(v);
  doc.SetModified(false);

  struct Case {
    uint32_t col;
    const char* typed;
    bool accepted;
  } cases[] = {
      {0, "7", true}, {0, "12", false}, {0, "abc", false}, {0, "TRUE", false}, {0, "2.5", false},
      {0, "=99", true}, {0, "", true}, {1, "12", true}, {2, "12", true},
  };
  for (const Case& c : cases) {
    const TsTypingVerdict r = CheckTypedText(doc, At(doc, 0, c.col), c.typed);
    EXPECT_EQ(r.Accepted, c.accepted) << c.col << " " << c.typed;
    if (!r.Accepted) {
      EXPECT_EQ(r.Style, TsValidationErrorStyle::Information);
      EXPECT_EQ(r.Title, "Out of range");
      EXPECT_EQ(r.Message, "1 to 10");
    }
  }
  EXPECT_EQ(ws->GetCellCount(), 0u);
  EXPECT_FALSE(doc.Modified());
}

// In a 1904 workbook a rule's bounds are serials there, so a typed date is judged by its
// serial; a number typed into a date cell is a serial there too and shows its date.
TEST(TypingCommands, DatesOfA1904Workbook) {
  TsDocument doc;
  doc.Workbook()->NullDate = nd19040101;
  TsWorksheet* ws = doc.Sheet();
  TsDataValidation v;
  v.Ranges = {{0, 0, 9, 0}};
  v.Kind = TsValidationKind::Date;
  v.Formula1 = "DATE(2020,1,1)";
  v.Formula2 = "42734";  // 2020-12-31
  v.ErrorMessage = "In 2020";
  ws->DataValidations.Add(v);
  struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {
      {"2020-06-01", true}, {"2020-01-01", true}, {"2021-01-05", false}, {"2019-12-31", false},
      {"42400", true},      {"43900", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckTypedText(doc, At(doc, 0, 0), c.typed).Accepted, c.accepted) << c.typed;

  ws->WriteNumberFormatAt(0, 1, nfCustom, "yyyy-mm-dd");
  TypeIntoCell(doc, At(doc, 0, 1), "42369");
  EXPECT_EQ(ws->ReadAsTextAt(0, 1), "2020-01-01");
  EXPECT_EQ(ws->FindCell(0, 1)->DateTimeValue, 43831);
  // A duration is no day: the date system does not move it.
  ws->WriteNumberFormatAt(1, 1, nfTimeInterval, "[h]:mm");
  TypeIntoCell(doc, At(doc, 1, 1), "1.5");
  EXPECT_EQ(ws->ReadAsTextAt(1, 1), "36:00");
}

}  // namespace
}  // namespace orla
