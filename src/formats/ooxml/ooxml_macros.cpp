// Macros of a macro-enabled package: the project part and the parts signing it are kept as
// bytes and written back into a macro-enabled package only. Nothing in them is read.
#include <algorithm>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ooxml;

namespace {

constexpr const char* kNsMsRels = "http://schemas.microsoft.com/office/2006/relationships";
constexpr const char* kProjectType = "application/vnd.ms-office.vbaProject";

// The relationships from the project to its signatures, with the content type of each.
struct TSignatureKind {
  const char* RelName;
  const char* ContentType;
};
constexpr TSignatureKind kSignatures[] = {
    {"vbaProjectSignature", "application/vnd.ms-office.vbaProjectSignature"},
    {"vbaProjectSignatureAgile", "application/vnd.ms-office.vbaProjectSignatureAgile"},
    {"vbaProjectSignatureV3", "application/vnd.ms-office.vbaProjectSignatureV3"},
};

// The content type an Override of [Content_Types].xml gives a part, else fallback: a Default
// for ".bin" names every binary part alike, the kind of the part is surer.
std::string ContentTypeOf(const pugi::xml_node& types, const std::string& part, const char* fallback) {
  const std::string name = "/" + part;
  for (pugi::xml_node t : types.children())
    if (t.type() == pugi::node_element && LocalName(t.name()) == "Override" &&
        SameText(t.attribute("PartName").value(), name))
      return t.attribute("ContentType").value();
  return fallback;
}

}  // namespace

void TsSpreadOOXMLReader::ReadMacros(const std::string& projectPart, bool named) {
  if (projectPart.empty()) return;
  if (!FUnzip->HasEntry(projectPart)) {
    if (named)
      FWorkbook->AddErrorMsgFmt("The macro project part \"%s\" the workbook names is missing: "
                                "there are no macros to keep.", {projectPart});
    return;
  }
  TsMacroProject project;
  project.Kind = mkOOXML;
  pugi::xml_document typesDoc;
  try {
    LoadPart(*FUnzip, "[Content_Types].xml", typesDoc);
  } catch (const EReVuriradedozReader&) {
    // Read before, or the package would not have opened; the types below are the usual ones.
  }
  const pugi::xml_node types = typesDoc.document_element();
  uint64_t total = 0;
  // One part into the project; false (and a log line) when it cannot be kept.
  auto keep = [&](const std::string& part, const char* what, const char* contentType,
                  std::string relType) {
    TMemoryStream data;
    try {
      if (!FUnzip->UnzipFile(part, data, kMaxMacroBytes - total)) {
        FWorkbook->AddErrorMsgFmt("The %s part \"%s\" is missing: it was not kept.", {what, part});
        return false;
      }
    } catch (const EReVuriradedozReader& e) {
      FWorkbook->AddErrorMsgFmt("The %s part \"%s\" was not kept: %s", {what, part, std::string(e.what())});
      return false;
    }
    TsMacroPart p;
    p.Name = part;
    p.Bytes = data.DataString();
    total += p.Bytes.size();
    p.Type = ContentTypeOf(types, part, contentType);
    p.RelType = std::move(relType);
    project.Parts.push_back(std::move(p));
    return true;
  };
  if (!keep(projectPart, "macro project", kProjectType, std::string(kNsMsRels) + "/vbaProject")) {
    FWorkbook->NoteDropped("macros");
    return;
  }
  absl::flat_hash_map<std::string, std::pair<std::string, std::string>> rels;
  bool found = false;
  try {
    ReadRelationships(projectPart, rels, found);
  } catch (const EReVuriradedozReader& e) {
    FWorkbook->AddErrorMsgFmt("The relationships of the macro project were not read (%s): its "
                              "signature was not kept.", {std::string(e.what())});
  }
  std::vector<std::pair<std::string, const std::pair<std::string, std::string>*>> sorted;
  for (const auto& [id, rel] : rels) sorted.emplace_back(id, &rel);
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [id, rel] : sorted) {
    const TSignatureKind* kind = nullptr;
    for (const TSignatureKind& k : kSignatures)
      if (rel->first == k.RelName) kind = &k;
    if (!kind || rel->second.empty()) continue;
    keep(rel->second, "macro signature", kind->ContentType, std::string(kNsMsRels) + "/" + kind->RelName);
  }
  // The code name read with the workbook's properties stays.
  FWorkbook->Macros.Kind = mkOOXML;
  FWorkbook->Macros.Parts = std::move(project.Parts);
}

bool TsSpreadOOXMLWriter::MacrosWritten() const {
  return FMacroEnabled && FWorkbook->Macros.Kind == mkOOXML && !FWorkbook->Macros.Empty();
}

void TsSpreadOOXMLWriter::NoteMacrosNotWritten() {
  const TsMacroProject& m = FWorkbook->Macros;
  if (m.Empty() || MacrosWritten()) return;
  if (m.Kind == mkOOXML)
    FWorkbook->AddErrorMsg("Not saved: " + m.Description() + ": only an .xlsm file holds them.");
  else
    FWorkbook->AddErrorMsg("Not saved: " + m.Description() +
                           ": they are kept only for a file of the kind they came from.");
}

// The project first, then its signatures: the project goes to xl/vbaProject.bin, each
// signature keeps the name it had beside it.
namespace {
std::string WrittenName(const TsMacroPart& p, bool first) {
  if (first) return "xl/vbaProject.bin";
  const size_t slash = p.Name.find_last_of('/');
  return "xl/" + (slash == std::string::npos ? p.Name : p.Name.substr(slash + 1));
}
}  // namespace

void TsSpreadOOXMLWriter::AppendMacroTypes(std::string& out) const {
  if (!MacrosWritten()) return;
  const auto& parts = FWorkbook->Macros.Parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    out += "<Override PartName=\"/";
    AppendXMLText(out, WrittenName(parts[i], i == 0), true);
    out += "\" ContentType=\"";
    AppendXMLText(out, parts[i].Type.empty() ? std::string(kProjectType) : parts[i].Type, true);
    out += "\" />\n";
  }
}

void TsSpreadOOXMLWriter::AppendMacroRel(std::string& out, int id) const {
  if (!MacrosWritten()) return;
  out += FormatText("  <Relationship Id=\"rId%d\" Target=\"vbaProject.bin\" Type=\"%s/vbaProject\" />\n",
                    {id, kNsMsRels});
}

void TsSpreadOOXMLWriter::WriteMacros() {
  if (!MacrosWritten()) return;
  const auto& parts = FWorkbook->Macros.Parts;
  std::string rels;
  for (size_t i = 0; i < parts.size(); ++i) {
    BeginPart(WrittenName(parts[i], i == 0));
    FOut = parts[i].Bytes;
    EndPart();
    if (i == 0) continue;
    const std::string name = WrittenName(parts[i], false);
    rels += FormatText("  <Relationship Id=\"rId%d\" Target=\"", {static_cast<int64_t>(i)});
    AppendXMLText(rels, name.substr(3), true);
    rels += "\" Type=\"";
    AppendXMLText(rels, parts[i].RelType, true);
    rels += "\" />\n";
  }
  if (rels.empty()) return;
  BeginPart("xl/_rels/vbaProject.bin.rels");
  FOut = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  FOut += FormatText("<Relationships xmlns=\"%s\">\n", {kNsPkgRels});
  FOut += rels;
  FOut += "</Relationships>";
  EndPart();
}

}  // namespace orla
