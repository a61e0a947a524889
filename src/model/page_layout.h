// Everything a worksheet knows about printing: paper, margins (millimetres), scaling, header
// and footer texts with their images, repeated rows and columns, print ranges.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orla/model/row_col_change.h"
#include "orla/model/types.h"

namespace orla {

enum TsPrintOption : uint8_t {
  poGridLines,
  poHeadings,
  poPagesByRows,
  poBlackAndWhite,
  poDraft,
  poPrintComments,
  poOrientationUnset,
  poStartPageSet,
  poCommentsAtEnd,
  poCenterHorizontally,
  poCenterVertically,
  poOddEvenHeaders,
  poFirstPageHeaders,
  poFitToPages
};
using TsPrintOptions = TSet<TsPrintOption>;

enum TsPageOrientation : uint8_t { spoPortrait, spoLandscape };

// The image of one header or footer section: an embedded object of the workbook, -1 none.
struct TsHeaderFooterImage {
  int32_t Index = -1;
  bool operator==(const TsHeaderFooterImage&) const = default;
};

struct TsRowColRange {
  uint32_t FirstIndex = 0xFFFFFFFF;
  uint32_t LastIndex = 0xFFFFFFFF;
  bool operator==(const TsRowColRange&) const = default;
};

// Which sections (left, center, right) of a header/footer text hold an image code. The
// header/footer code parser answers this unless another query is installed.
using THeaderFooterImageQuery = std::array<bool, 3> (*)(const std::string& text);
void SetHeaderFooterImageQuery(THeaderFooterImageQuery query);

class TsPageLayout {
 public:
  // Follows an insertion or deletion of rows or columns of its sheet: print ranges and
  // repeated rows/columns move, grow, shrink or go.
  void ApplyRowColChange(const TsRowColChange& change);

  explicit TsPageLayout(TsWorksheet* worksheet = nullptr);

  // Copies every field but the owning worksheet.
  void Assign(const TsPageLayout& source);

  const std::string& GetHeaders(int index) const;
  const std::string& GetFooters(int index) const;
  void SetHeaders(int index, const std::string& text);
  void SetFooters(int index, const std::string& text);

  TsHeaderFooterImage GetHeaderImage(TsHeaderFooterSectionIndex section) const;
  TsHeaderFooterImage GetFooterImage(TsHeaderFooterSectionIndex section) const;
  // Sets the section's image and adds "&G" to that section of header headerIndex unless it
  // already has an image code.
  void AddHeaderImage(int headerIndex, TsHeaderFooterSectionIndex section, int32_t imageIndex);
  void AddFooterImage(int footerIndex, TsHeaderFooterSectionIndex section, int32_t imageIndex);
  // Three tag characters per group: "L"/"C"/"R" where one text has an image in that section,
  // "x" where several do, blank where none does.
  void GetImageSections(std::string& headerTags, std::string& footerTags) const;

  bool HasHeader() const;
  bool HasFooter() const;
  bool HasHeaderFooterImages() const;
  bool HasRepeatedRows() const { return RepeatedRows.FirstIndex != 0xFFFFFFFF; }
  bool HasRepeatedCols() const { return RepeatedCols.FirstIndex != 0xFFFFFFFF; }
  void SetRepeatedRows(uint32_t first, uint32_t last);
  void SetRepeatedCols(uint32_t first, uint32_t last);

  int32_t AddPrintRange(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2);
  const TsCellRange& GetPrintRange(int32_t index) const;
  int32_t NumPrintRanges() const { return static_cast<int32_t>(PrintRanges.size()); }
  void RemovePrintRange(int32_t index);

  void SetScalingFactor(int32_t percent);
  void SetFitWidthToPages(int32_t n);
  void SetFitHeightToPages(int32_t n);
  void SetStartPageNumber(int32_t n);

  // Cuts a header/footer text at its "&L", "&C" and "&R" codes, in the order they appear.
  static void SplitHeaderFooterText(const std::string& text, std::string& left,
                                    std::string& center, std::string& right);
  static void JoinHeaderFooterText(std::string& text, const std::string& left,
                                   const std::string& center, const std::string& right);

  TsWorksheet* Worksheet;
  TsPageOrientation Orientation = spoPortrait;
  double PageWidth = 210.0;
  double PageHeight = 297.0;
  double LeftMargin;
  double RightMargin;
  double TopMargin;
  double BottomMargin;
  double HeaderMargin;
  double FooterMargin;
  int32_t StartPageNumber = 1;
  int32_t ScalingFactor = 100;
  int32_t FitWidthToPages = 0;
  int32_t FitHeightToPages = 0;
  int32_t Copies = 1;
  TsPrintOptions Options;
  std::array<std::string, 3> Headers;  // first page, odd (normal) pages, even pages
  std::array<std::string, 3> Footers;
  std::array<TsHeaderFooterImage, 3> HeaderImages;  // by section: left, center, right
  std::array<TsHeaderFooterImage, 3> FooterImages;
  TsRowColRange RepeatedRows;
  TsRowColRange RepeatedCols;
  std::vector<TsCellRange> PrintRanges;
};

}  // namespace orla
