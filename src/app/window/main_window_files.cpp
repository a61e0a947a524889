// The main window's file commands: the load and save requesters, the type a bare name gets,
// and what a CSV file keeps of the workbook.
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "orla/app/window/main_window.h"
#include "orla/base/text.h"
#include "orla/gui/dialog.h"
#include "orla/io/csv.h"

namespace orla {

namespace {

const char* const kLoadPattern =
    "#?.(ods|fods|xls|xlsx|xlsm|xml|csv|txt|tcd|html|htm|wikitable_pipes|wikitable_wikimedia)";
const char* const kSavePattern = "#?.(ods|xlsx|xls|csv|html|wikitable_wikimedia)";

// The types a workbook is saved as, in the order the save requester lists them.
struct SaveType {
  const char* label;
  const char* extension;  // without the dot
};
constexpr SaveType kSaveTypes[] = {
    {"OpenDocument spreadsheet", "ods"}, {"Office Open XML workbook", "xlsx"}, {"Binary workbook, 97-2003", "xls"},
    {"CSV, comma-separated values", "csv"}, {"HTML table", "html"}, {"Wiki table", "wikitable_wikimedia"},
};

std::vector<TFileFilter> SaveFilters() {
  std::vector<TFileFilter> out;
  for (const SaveType& t : kSaveTypes) out.push_back({t.label, std::string("#?.") + t.extension});
  return out;
}

// The save type of a file name's extension; the first type for any other.
int32_t SaveTypeOf(const std::string& AFileName) {
  const std::string ext = AsciiLower(ExtractFileExt(FilePart(AFileName)));
  for (size_t i = 0; i < std::size(kSaveTypes); ++i)
    if (ext == std::string(".") + kSaveTypes[i].extension) return static_cast<int32_t>(i);
  return 0;
}

// The CSV writer and the clipboard share the process-wide parameters: a save sets the sheet
// and the separator for its own write only.
class CSVSaveParams {
 public:
  CSVSaveParams(int32_t sheet, char delimiter) : saved_(CSVParams()) {
    CSVParams().SheetIndex = sheet;
    CSVParams().Delimiter = delimiter;
  }
  ~CSVSaveParams() {
    CSVParams().SheetIndex = saved_.SheetIndex;
    CSVParams().Delimiter = saved_.Delimiter;
  }
  CSVSaveParams(const CSVSaveParams&) = delete;
  CSVSaveParams& operator=(const CSVSaveParams&) = delete;

 private:
  TsCSVParams saved_;
};

// Whether a name is written as CSV (".csv" or ".txt" in any case).
bool IsCSVFileName(const std::string& AFileName) {
  const std::string ext = AsciiLower(ExtractFileExt(FilePart(AFileName)));
  return ext == ".csv" || ext == ".txt";
}

// A name without an extension gets the one of the save type AType (the first type when out of
// range); other names stay as typed.
std::string WithTypeExtension(const std::string& AFileName, int32_t AType) {
  if (!ExtractFileExt(FilePart(AFileName)).empty()) return AFileName;
  if (AType < 0 || size_t(AType) >= std::size(kSaveTypes)) AType = 0;
  return AFileName + "." + kSaveTypes[AType].extension;
}

}  // namespace

void TMainWindow::LoadClick(TObject*) {
  if (!SaveQuestion("Load File", "File not saved, save before load?")) return;
  TFileDialog dialog;
  dialog.SaveMode = false;
  dialog.MultiSelect = false;
  dialog.TitleText = "Select Spreadsheet file to load";
  dialog.Pattern = kLoadPattern;
  // Any other file is read by its content.
  dialog.Filters = {{"Spreadsheet files", kLoadPattern}, {"All files", "#?"}};
  dialog.Directory = StartDrawer();
  if (!dialog.Execute()) return;
  try {
    LoadFile(dialog.FileName);
  } catch (const std::exception& e) {
    ShowMessage("Cannot load file: " + FilePart(dialog.FileName) + "\n" + e.what(), "Message");
    NewWorkbookClick(this);
  }
}

void TMainWindow::SaveClick(TObject*) {
  if (Document().FileName().empty()) {
    SaveAsClick(this);
    return;
  }
  // A CSV file asks once what it keeps; later saves of the same file write the same way.
  SaveTo(Document().FileName(), FCSVAskedFor != Document().FileName());
}

void TMainWindow::SaveAsClick(TObject*) {
  TFileDialog dialog;
  dialog.SaveMode = true;
  dialog.MultiSelect = false;
  dialog.TitleText = "Select file name to save";
  dialog.Pattern = kSavePattern;
  dialog.Filters = SaveFilters();
  dialog.FilterIndex = SaveTypeOf(Document().FileName());
  dialog.Directory = StartDrawer();
  dialog.FileName = FilePart(Document().FileName());
  if (!dialog.Execute()) return;
  SaveTo(WithTypeExtension(dialog.FileName, dialog.FilterIndex), true);
}

bool TMainWindow::AskCSVDelimiter() {
  const std::string sheet = Document().Sheet() ? Document().Sheet()->GetName() : std::string();
  const int32_t others = Document().SheetCount() - 1;
  std::string text = "A CSV file keeps one sheet as plain values: only the shown sheet \"" + sheet +
                     "\" is written, without formats";
  if (others == 1) text += " (the other sheet is not saved in it)";
  if (others > 1) text += " (the other " + std::to_string(others) + " sheets are not saved in it)";
  text += ".\nSeparate the values with:";
  switch (MessageBox("Save as CSV", text, {"Commas", "Semicolons", "Tabs", "Cancel"})) {
    case 1: FCSVDelimiter = ','; return true;
    case 2: FCSVDelimiter = ';'; return true;
    case 3: FCSVDelimiter = '\t'; return true;
    default: return false;
  }
}

bool TMainWindow::SaveTo(const std::string& AFileName, bool AAskCSV) {
  const bool csv = IsCSVFileName(AFileName);
  if (csv && AAskCSV && !AskCSVDelimiter()) return false;
  // The file keeps the sheet and cell the user left it at.
  Grid->StoreView();
  try {
    if (csv) {
      CSVSaveParams params(Document().SheetIndex(), FCSVDelimiter);
      Document().Save(AFileName);
      FCSVAskedFor = AFileName;
    } else {
      Document().Save(AFileName);
    }
    RememberFile(AFileName);
    UpdateTitle();
    return true;
  } catch (const std::exception& e) {
    ShowMessage("Cannot save file: " + FilePart(AFileName) + "\n" + e.what(), "Message");
    return false;
  }
}

}  // namespace orla
