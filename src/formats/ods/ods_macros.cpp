// Macros of a package: the Basic libraries (and the dialogs they use) are kept entry by entry
// with their manifest lines and written back into an .ods only. Nothing in them is read.
#include <algorithm>

#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/io/xml_utils.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ods;

namespace {

bool IsMacroPath(std::string_view path) {
  return path.rfind("Basic/", 0) == 0 || path.rfind("Dialogs/", 0) == 0;
}

}  // namespace

void TsSpreadOpenDocReader::ReadMacros() {
  // The manifest's media type of each entry under the folders of macros (folders too).
  std::vector<std::pair<std::string, std::string>> listed;
  try {
    pugi::xml_document manifest;
    if (LoadPart(*FUnzip, "META-INF/manifest.xml", manifest))
      for (pugi::xml_node e : manifest.document_element().children()) {
        if (e.type() != pugi::node_element) continue;
        std::string path;
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
          const std::string_view n = a.name();
          if (n.size() >= 9 && n.substr(n.size() - 9) == "full-path") path = a.value();
        }
        if (!IsMacroPath(path)) continue;
        std::string type;
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
          const std::string_view n = a.name();
          if (n.size() >= 10 && n.substr(n.size() - 10) == "media-type") type = a.value();
        }
        listed.emplace_back(std::move(path), std::move(type));
      }
  } catch (const EReVuriradedozReader& e) {
    FWorkbook->AddErrorMsgFmt("The manifest was not read (%s): the macros' entries get the "
                              "usual media type.", {std::string(e.what())});
  }
  TsMacroProject project;
  project.Kind = mkODS;
  uint64_t total = 0;
  std::vector<std::string> names = FUnzip->EntryNames();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsMacroPath(name)) continue;
    if (project.Parts.size() >= kMaxMacroParts) {
      FWorkbook->AddErrorMsgFmt("The macros hold more than %d entries: they were not kept.",
                                {static_cast<int64_t>(kMaxMacroParts)});
      FWorkbook->NoteDropped("macros");
      return;
    }
    TsMacroPart part;
    part.Name = name;
    part.Type = "text/xml";
    for (const auto& [path, type] : listed)
      if (path == name) part.Type = type;
    if (name.back() == '/') {
      part.Folder = true;
    } else {
      TMemoryStream data;
      try {
        FUnzip->UnzipFile(name, data, kMaxMacroBytes - total);
      } catch (const EReVuriradedozReader& e) {
        FWorkbook->AddErrorMsgFmt("The macros were not kept: entry \"%s\": %s", {name, std::string(e.what())});
        FWorkbook->NoteDropped("macros");
        return;
      }
      part.Bytes = data.DataString();
      total += part.Bytes.size();
    }
    project.Parts.push_back(std::move(part));
  }
  // Folder lines of the manifest that have no entry of their own.
  for (const auto& [path, type] : listed) {
    if (path.back() != '/') continue;
    bool have = false;
    for (const TsMacroPart& p : project.Parts) have = have || p.Name == path;
    if (!have && project.Parts.size() < kMaxMacroParts) {
      TsMacroPart part;
      part.Name = path;
      part.Type = type;
      part.Folder = true;
      project.Parts.push_back(std::move(part));
    }
  }
  for (const auto& entry : listed) {
    const std::string& path = entry.first;
    if (path.back() != '/' && std::none_of(project.Parts.begin(), project.Parts.end(),
                                           [&](const TsMacroPart& p) { return p.Name == path; }))
      FWorkbook->AddErrorMsgFmt("The macro entry \"%s\" the manifest names is missing.", {path});
  }
  // Library lists without a module or dialog in them hold no macros: nothing to keep or log.
  bool code = false;
  for (const TsMacroPart& p : project.Parts) {
    const size_t slash = p.Name.find('/');
    const std::string_view rest = std::string_view(p.Name).substr(slash + 1);
    code = code || (!p.Folder && rest.find('/') != std::string_view::npos &&
                    rest.find("script-lb.xml") == std::string_view::npos &&
                    rest.find("dialog-lb.xml") == std::string_view::npos);
  }
  if (code) FWorkbook->Macros = std::move(project);
}

bool TsSpreadOpenDocWriter::MacrosWritten() const {
  return FWorkbook->Macros.Kind == mkODS && !FWorkbook->Macros.Empty();
}

void TsSpreadOpenDocWriter::WriteMacros() {
  if (!MacrosWritten()) return;
  for (const TsMacroPart& p : FWorkbook->Macros.Parts) {
    if (p.Folder) continue;
    BeginPart(p.Name);
    FOut = p.Bytes;
    EndPart();
  }
}

void TsSpreadOpenDocWriter::AppendMacroManifest(std::string& out) const {
  if (!MacrosWritten()) return;
  for (const TsMacroPart& p : FWorkbook->Macros.Parts) {
    out += "<manifest:file-entry manifest:media-type=\"";
    AppendXMLText(out, p.Type, true);
    out += "\" manifest:full-path=\"";
    AppendXMLText(out, p.Name, true);
    out += "\" />";
  }
}

}  // namespace orla
