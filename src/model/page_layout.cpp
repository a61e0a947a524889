/*
 * Holds the page setup of a worksheet: margins, header and footer texts, print ranges, repeated
 * rows and columns, and scaling. Each header or footer text packs its left, centre and right
 * sections into one string, marked by &L, &C and &R; splitting and joining convert between the two
 * forms. A picture needs both an index in the section's image slot and a &G code in the text, and
 * AddImage keeps the two together. Several setters also switch an option flag, so the order in
 * which they are called decides which setting counts.
 */
#include "orla/model/page_layout.h"

#include <algorithm>
#include <cctype>

#include "orla/model/header_footer_parser.h"

namespace orla {

namespace {

constexpr double kMMPerInch = 25.4;

std::array<bool, 3> ParserImageSections(const std::string& text) {
  const TsHeaderFooterParser parser(text);
  return {parser.IsImageInSection(hfsLeft), parser.IsImageInSection(hfsCenter),
          parser.IsImageInSection(hfsRight)};
}

// One query serves every layout in the program. As a static inside a function it already has its
// default when it is first used.
THeaderFooterImageQuery& ImageQuery() {
  static THeaderFooterImageQuery q = &ParserImageSections;
  return q;
}

// what: "header", "footer" (first page, odd, even) or "section" (left, centre, right).
void CheckIndex(int index, const char* what) {
  if (index < 0 || index > 2)
    throw EReVuriradedoz(std::string("There is no ") + what + " number " + std::to_string(index) +
                         " (0 to 2 are).");
}

bool HasImageCode(const std::string& s) {
  return s.find("&G") != std::string::npos || s.find("&g") != std::string::npos;
}

void AddImage(std::array<std::string, 3>& texts, std::array<TsHeaderFooterImage, 3>& images,
              int textIndex, TsHeaderFooterSectionIndex section, int32_t imageIndex,
              const char* what) {
  // Both indexes are checked before anything is written, so a wrong one leaves texts and images as
  // they were.
  CheckIndex(textIndex, what);
  CheckIndex(section, "section");
  // The slot belongs to the section and is shared by the three texts: a second call for the same
  // section replaces the picture for all of them.
  images[section].Index = imageIndex;
  std::string& text = texts[textIndex];
  std::string parts[3];
  TsPageLayout::SplitHeaderFooterText(text, parts[0], parts[1], parts[2]);
  if (HasImageCode(parts[section])) return;
  // Insert the image code where the section ends in the text itself, so that everything else
  // (the codes as written, text in front of the first code) stays as it was.
  static constexpr char kCodes[3] = {'L', 'C', 'R'};
  size_t sectionEnd = std::string::npos;  // end of the section's last run
  bool anyCode = false;
  int current = -1;
  // Finds where the section's last run ends. For the left section of "&LA&CB" the &C at 3 closes
  // it, and the text becomes "&LA&G&CB".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&' || i + 1 >= text.size()) continue;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    const int s = c == 'L' ? 0 : c == 'C' ? 1 : c == 'R' ? 2 : -1;
    if (s >= 0) {
      if (current == section) sectionEnd = i;
      current = s;
      anyCode = true;
    }
    // Stepping over the character behind "&" treats the two as a pair, so the L in "&&L" does not
    // start a section.
    ++i;
  }
  if (current == section) sectionEnd = text.size();
  // Text without section codes is all centre. For the centre the code is just appended; for
  // another section the text needs codes of its own, so "Title" with a left picture becomes
  // "&L&G&CTitle".
  if (!anyCode) {
    if (section == hfsCenter) {
      text += "&G";
    } else {
      parts[section] = "&G";
      TsPageLayout::JoinHeaderFooterText(text, parts[0], parts[1], parts[2]);
    }
  } else if (sectionEnd != std::string::npos) {
    text.insert(sectionEnd, "&G");
  } else {
    // The section does not occur yet, so it is opened at the end: "&LA" with a right picture
    // becomes "&LA&R&G".
    text += std::string("&") + kCodes[section] + "&G";
  }
}

// Gives one character for each section: blank for no picture, the section's letter when one of the
// three texts has one, "x" when several do. Pictures on the left in two texts and on the right in
// one give "x R".
std::string Tags(const std::array<std::string, 3>& texts) {
  std::string tags = "   ";
  static constexpr char kLetters[3] = {'L', 'C', 'R'};
  const THeaderFooterImageQuery query = ImageQuery() ? ImageQuery() : &ParserImageSections;
  for (const std::string& t : texts) {
    const std::array<bool, 3> has = query(t);
    for (int s = 0; s < 3; ++s)
      if (has[s]) tags[s] = tags[s] == ' ' ? kLetters[s] : 'x';
  }
  return tags;
}

}  // namespace

// Passing null brings back the built-in parser, as Tags falls back to it.
void SetHeaderFooterImageQuery(THeaderFooterImageQuery query) { ImageQuery() = query; }

// Margins are kept in millimetres: 0.7 inch is 17.78 mm, and 0.787401575 inch is 20 mm.
TsPageLayout::TsPageLayout(TsWorksheet* worksheet)
    : Worksheet(worksheet),
      LeftMargin(0.7 * kMMPerInch),
      RightMargin(0.7 * kMMPerInch),
      TopMargin(0.787401575 * kMMPerInch),
      BottomMargin(0.787401575 * kMMPerInch),
      HeaderMargin(0.3 * kMMPerInch),
      FooterMargin(0.3 * kMMPerInch) {}

void TsPageLayout::Assign(const TsPageLayout& source) {
  if (&source == this) return;
  // The assignment also copies the pointer to the source's worksheet, so this layout's own pointer
  // is saved and put back.
  TsWorksheet* owner = Worksheet;
  *this = source;
  Worksheet = owner;
}

const std::string& TsPageLayout::GetHeaders(int index) const {
  CheckIndex(index, "header");
  return Headers[index];
}

const std::string& TsPageLayout::GetFooters(int index) const {
  CheckIndex(index, "footer");
  return Footers[index];
}

void TsPageLayout::SetHeaders(int index, const std::string& text) {
  CheckIndex(index, "header");
  Headers[index] = text;
}

void TsPageLayout::SetFooters(int index, const std::string& text) {
  CheckIndex(index, "footer");
  Footers[index] = text;
}

TsHeaderFooterImage TsPageLayout::GetHeaderImage(TsHeaderFooterSectionIndex section) const {
  CheckIndex(section, "section");
  return HeaderImages[section];
}

TsHeaderFooterImage TsPageLayout::GetFooterImage(TsHeaderFooterSectionIndex section) const {
  CheckIndex(section, "section");
  return FooterImages[section];
}

void TsPageLayout::AddHeaderImage(int headerIndex, TsHeaderFooterSectionIndex section,
                                  int32_t imageIndex) {
  AddImage(Headers, HeaderImages, headerIndex, section, imageIndex, "header");
}

void TsPageLayout::AddFooterImage(int footerIndex, TsHeaderFooterSectionIndex section,
                                  int32_t imageIndex) {
  AddImage(Footers, FooterImages, footerIndex, section, imageIndex, "footer");
}

void TsPageLayout::GetImageSections(std::string& headerTags, std::string& footerTags) const {
  headerTags = Tags(Headers);
  footerTags = Tags(Footers);
}

bool TsPageLayout::HasHeader() const {
  return std::any_of(Headers.begin(), Headers.end(), [](auto& s) { return !s.empty(); });
}

bool TsPageLayout::HasFooter() const {
  return std::any_of(Footers.begin(), Footers.end(), [](auto& s) { return !s.empty(); });
}

bool TsPageLayout::HasHeaderFooterImages() const {
  for (int i = 0; i < 3; ++i)
    if (HeaderImages[i].Index >= 0 || FooterImages[i].Index >= 0) return true;
  return false;
}

void TsPageLayout::SetRepeatedRows(uint32_t first, uint32_t last) {
  RepeatedRows = {std::min(first, last), std::max(first, last)};
}

void TsPageLayout::SetRepeatedCols(uint32_t first, uint32_t last) {
  RepeatedCols = {std::min(first, last), std::max(first, last)};
}

void TsPageLayout::ApplyRowColChange(const TsRowColChange& change) {
  std::erase_if(PrintRanges, [&change](TsCellRange& r) { return !change.MoveRange(r); });
  // Only the repetition along the changed axis can be affected. A first index of 0xFFFFFFFF means
  // that none is set and must not be moved like a real one; a span for which MoveSpan returns
  // false goes back to the default.
  TsRowColRange& repeated = change.Rows ? RepeatedRows : RepeatedCols;
  if (repeated.FirstIndex != 0xFFFFFFFF &&
      !change.MoveSpan(repeated.FirstIndex, repeated.LastIndex))
    repeated = TsRowColRange();
}

int32_t TsPageLayout::AddPrintRange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  // The corners may come in any order: rows 5 and 2 are stored as 2 to 5.
  PrintRanges.push_back(
      {std::min(row1, row2), std::min(col1, col2), std::max(row1, row2), std::max(col1, col2)});
  return NumPrintRanges() - 1;
}

const TsCellRange& TsPageLayout::GetPrintRange(int32_t index) const {
  if (index < 0 || index >= NumPrintRanges())
    throw EReVuriradedoz("There is no print range with this number.");
  return PrintRanges[index];
}

void TsPageLayout::RemovePrintRange(int32_t index) {
  if (index < 0 || index >= NumPrintRanges())
    throw EReVuriradedoz("There is no print range with this number.");
  // Later ranges move down by one, so indexes returned by AddPrintRange for them no longer fit.
  PrintRanges.erase(PrintRanges.begin() + index);
}

void TsPageLayout::SetScalingFactor(int32_t percent) {
  ScalingFactor = percent;
  // A fixed percentage and fitting to pages exclude each other. The setter called last wins,
  // though the other's numbers are kept.
  Options.Exclude(poFitToPages);
}

void TsPageLayout::SetFitWidthToPages(int32_t n) {
  FitWidthToPages = n;
  Options.Include(poFitToPages);
}

void TsPageLayout::SetFitHeightToPages(int32_t n) {
  FitHeightToPages = n;
  Options.Include(poFitToPages);
}

void TsPageLayout::SetStartPageNumber(int32_t n) {
  StartPageNumber = n;
  // The flag marks the number as set on purpose.
  Options.Include(poStartPageSet);
}

void TsPageLayout::SplitHeaderFooterText(const std::string& text, std::string& left,
                                         std::string& center, std::string& right) {
  // The outputs are cleared before text is read, so text must not be one of them.
  left.clear();
  center.clear();
  right.clear();
  std::string* current = nullptr;  // text before the first code belongs to no section
  bool anyCode = false;
  size_t runStart = 0;
  // Adds the run that ends here to the open section. A section may occur more than once:
  // "&LA&CB&LC" gives left "AC" and centre "B".
  auto flush = [&](size_t end) {
    if (current) current->append(text, runStart, end - runStart);
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      ++i;
      continue;
    }
    // A lone "&" at the end is no code; it stays in the last run.
    if (i + 1 >= text.size()) break;
    std::string* next = nullptr;
    switch (text[i + 1]) {
      case 'L': case 'l': next = &left; break;
      case 'C': case 'c': next = &center; break;
      case 'R': case 'r': next = &right; break;
      default: break;
    }
    if (next) {
      // The old section must be flushed before current changes, or its text would land in the new
      // one.
      flush(i);
      current = next;
      anyCode = true;
      runStart = i + 2;
    }
    i += 2;
  }
  if (!anyCode) {
    center = text;
    return;
  }
  flush(text.size());
}

void TsPageLayout::JoinHeaderFooterText(std::string& text, const std::string& left,
                                        const std::string& center, const std::string& right) {
  // A centre that stands alone is written without a code, which SplitHeaderFooterText reads back
  // as centre. Otherwise empty sections are left out: "A" and "B" on the outer sides give
  // "&LA&RB".
  if (left.empty() && right.empty()) {
    text = center;
    return;
  }
  // Text is emptied before the sections are read, so it must not be the same string as one of
  // them.
  text.clear();
  if (!left.empty()) text += "&L" + left;
  if (!center.empty()) text += "&C" + center;
  if (!right.empty()) text += "&R" + right;
}

}  // namespace orla
