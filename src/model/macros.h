// The macros of a workbook, kept as the file held them: opaque bytes, written back only into a
// file of the kind they came from. Nothing here runs them or looks inside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orla {

// The kind of file a project of macros came from: only a writer of that kind writes it back.
enum TsMacroKind : uint8_t {
  mkNone = 0,
  mkOOXML,  // a package part (xl/vbaProject.bin) and the parts signing it
  mkBIFF,   // the storage _VBA_PROJECT_CUR of a compound file, entry by entry
  mkODS     // the Basic/ entries of a package
};

// One piece of a kept project.
struct TsMacroPart {
  // OOXML: the part's path in the package; BIFF: the entry's path below the compound file's
  // root, "/" between names ("_VBA_PROJECT_CUR/VBA/dir"); ODS: the entry's path in the package.
  std::string Name;
  std::string Bytes;
  // OOXML: the part's content type; ODS: its media type in the manifest.
  std::string Type;
  // OOXML: the type of the relationship naming the part (the project's from the workbook, a
  // signature's from the project).
  std::string RelType;
  // BIFF: a storage (holds entries, no bytes); ODS: a folder line of the manifest.
  bool Folder = false;
};

// More than this many bytes of macros is not kept (a reader logs it).
inline constexpr uint64_t kMaxMacroBytes = uint64_t{128} << 20;
// Nor more than this many pieces.
inline constexpr size_t kMaxMacroParts = 10000;

struct TsMacroProject {
  TsMacroKind Kind = mkNone;
  std::vector<TsMacroPart> Parts;
  // The name the macros know the workbook by ("ThisWorkbook"); sheets keep theirs
  // (TsWorksheet::CodeName).
  std::string CodeName;

  bool Empty() const { return Kind == mkNone || Parts.empty(); }
  void Clear() { *this = {}; }
  // What the project is, for the log of a save that cannot keep it: "the macros (VBA project
  // of an .xlsm file)".
  std::string Description() const;
};

}  // namespace orla
