// The document's properties: docProps/core.xml (title, author, dates, ...) and
// docProps/custom.xml (the user's named properties).
#include <charconv>
#include <cmath>

#include "orla/formats/ooxml/ooxml.h"
#include "orla/formats/ooxml/ooxml_common.h"
#include "orla/io/xml_utils.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ooxml;

namespace {

// Carries the document properties between two XML parts of the package and the workbook's
// Properties. The reader fills that object from the core part and then the custom part, either of
// which may be absent. On the way out, three writer methods look at the same object: one appends
// the relationships, one the content types, one writes the parts. They share the same two tests
// (no properties at all, no custom ones), so a part is declared exactly when it is written; change
// a condition or a part name in one and the others must follow.
constexpr const char* kDeclLF = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
constexpr const char* kCorePart = "docProps/core.xml";
constexpr const char* kCustomPart = "docProps/custom.xml";
// The format identifier every custom property carries.
constexpr const char* kCustomFmtId = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";
// Texts beyond this are cut: a property is a line, not a document.
constexpr size_t kMaxPropertyText = 64 * 1024;
constexpr size_t kMaxCustomProperties = 10000;

std::string Text(const pugi::xml_node& n) {
  std::string s = n.text().get();
  if (s.size() > kMaxPropertyText) s.resize(kMaxPropertyText);
  return s;
}

// The whole text must be one finite number. " 42 " gives 42; "12abc" fails because parsing stops
// before its end, and "inf" and "nan" parse but fail the finite test. On failure v may already be
// overwritten, so callers must not use it then.
bool ParseNumber(std::string_view s, double& v) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() && std::isfinite(v);
}

void AppendElement(std::string& out, const char* tag, const std::string& text) {
  // An empty field leaves no element at all, rather than an empty one.
  if (text.empty()) return;
  out += FormatText("<%s>%s</%s>", {tag, UTF8TextToXMLText(text), tag});
}

}  // namespace

void TsSpreadOOXMLReader::ReadDocProps(const std::string& corePart, const std::string& customPart) {
  TsDocumentProperties& p = FWorkbook->Properties;
  pugi::xml_document doc;
  if (!corePart.empty() && LoadPart(*FUnzip, corePart, doc)) {
    for (pugi::xml_node n : doc.document_element().children()) {
      if (n.type() != pugi::node_element) continue;
      // Compared without the namespace prefix, so the prefixes a producer chose do not matter.
      const std::string_view name = LocalName(n.name());
      if (name == "title") p.Title = Text(n);
      else if (name == "subject") p.Subject = Text(n);
      else if (name == "creator") p.Author = Text(n);
      else if (name == "keywords") p.Keywords = Text(n);
      else if (name == "description") p.Description = Text(n);
      else if (name == "lastModifiedBy") p.LastModifiedBy = Text(n);
      else if (name == "created") p.Created = ParseIsoTimeStamp(n.text().get());
      else if (name == "modified") p.Modified = ParseIsoTimeStamp(n.text().get());
    }
  }
  // Reached even when the core part was missing; doc is loaded anew for the second part.
  if (customPart.empty() || !LoadPart(*FUnzip, customPart, doc)) return;
  for (pugi::xml_node n : doc.document_element().children()) {
    if (n.type() != pugi::node_element || LocalName(n.name()) != "property") continue;
    if (p.Custom.size() >= kMaxCustomProperties) {
      FWorkbook->AddErrorMsg("Too many custom document properties: the rest are not read.");
      break;
    }
    TsCustomProperty c;
    c.Name = n.attribute("name").value();
    // The value is the first child element; white space and comments before it are passed over.
    pugi::xml_node v = n.first_child();
    while (v && v.type() != pugi::node_element) v = v.next_sibling();
    if (c.Name.empty() || !v) continue;
    const std::string_view type = LocalName(v.name());
    const std::string text = v.text().get();
    // Kinds known by name come first, so an lpwstr of "123" stays text. The numeric branch comes
    // last and looks at the content alone: an i4 of "42" becomes 42.0.
    if (type == "lpwstr" || type == "lpstr" || type == "bstr") {
      c.Type = cptText;
      c.Text = Text(v);
    } else if (type == "bool") {
      c.Type = cptBoolean;
      // Just "true" and "1" count as true; other texts, "TRUE" among them, give false.
      c.Number = text == "true" || text == "1" ? 1.0 : 0.0;
    } else if (type == "filetime" || type == "date") {
      std::optional<TsTimeStamp> t = ParseIsoTimeStamp(text);
      // A date that does not parse drops its property without a message.
      if (!t) continue;
      c.Type = cptDate;
      c.Date = *t;
    } else if (ParseNumber(text, c.Number)) {
      c.Type = cptNumber;  // i1 ... i8, ui1 ... ui8, int, uint, r4, r8, decimal
    } else {
      FWorkbook->AddErrorMsgFmt("The custom document property \"%s\" has a kind not read.", {c.Name});
      continue;
    }
    p.SetCustom(std::move(c));
  }
}

void TsSpreadOOXMLWriter::AppendDocPropsRels(std::string& out) const {
  const TsDocumentProperties& p = FWorkbook->Properties;
  if (p.Empty()) return;
  // The ids are fixed, so no other relationship in the same list may use rId2 or rId3.
  out += "  <Relationship Id=\"rId2\" Target=\"docProps/core.xml\" Type=\""
         "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" />\n";
  if (!p.Custom.empty())
    out += "  <Relationship Id=\"rId3\" Target=\"docProps/custom.xml\" Type=\""
           "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties\" />\n";
}

void TsSpreadOOXMLWriter::AppendDocPropsTypes(std::string& out) const {
  const TsDocumentProperties& p = FWorkbook->Properties;
  if (p.Empty()) return;
  out += "<Override PartName=\"/docProps/core.xml\" ContentType=\""
         "application/vnd.openxmlformats-package.core-properties+xml\" />\n";
  if (!p.Custom.empty())
    out += "<Override PartName=\"/docProps/custom.xml\" ContentType=\""
           "application/vnd.openxmlformats-officedocument.custom-properties+xml\" />\n";
}

void TsSpreadOOXMLWriter::WriteDocProps() {
  const TsDocumentProperties& p = FWorkbook->Properties;
  if (p.Empty()) return;
  // With custom properties alone this part is still written, holding no elements, since its
  // relationship and content type are declared whenever anything is set.
  BeginPart(kCorePart);
  FOut += kDeclLF;
  FOut += "<cp:coreProperties"
          " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
          " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
          " xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\""
          " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  AppendElement(FOut, "dc:title", p.Title);
  AppendElement(FOut, "dc:subject", p.Subject);
  AppendElement(FOut, "dc:creator", p.Author);
  AppendElement(FOut, "cp:keywords", p.Keywords);
  AppendElement(FOut, "dc:description", p.Description);
  AppendElement(FOut, "cp:lastModifiedBy", p.LastModifiedBy);
  if (p.Created)
    FOut += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + FormatIsoTimeStamp(*p.Created) +
            "</dcterms:created>";
  if (p.Modified)
    FOut += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + FormatIsoTimeStamp(*p.Modified) +
            "</dcterms:modified>";
  FOut += "</cp:coreProperties>";
  EndPart();
  if (p.Custom.empty()) return;
  BeginPart(kCustomPart);
  FOut += kDeclLF;
  FOut += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\""
          " xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
  // Each property takes the next number: three of them get 2, 3 and 4.
  int pid = 2;  // 0 and 1 are reserved
  for (const TsCustomProperty& c : p.Custom) {
    FOut += FormatText("<property fmtid=\"%s\" pid=\"%d\" name=\"%s\">",
                       {kCustomFmtId, pid++, UTF8TextToXMLText(c.Name)});
    switch (c.Type) {
      case cptText: FOut += "<vt:lpwstr>" + UTF8TextToXMLText(c.Text) + "</vt:lpwstr>"; break;
      case cptBoolean: FOut += c.Number != 0.0 ? "<vt:bool>true</vt:bool>" : "<vt:bool>false</vt:bool>"; break;
      case cptDate: FOut += "<vt:filetime>" + FormatIsoTimeStamp(c.Date) + "</vt:filetime>"; break;
      case cptNumber:
        // Numbers all go out as r8, whatever kind they were read from: an i4 of 42 returns as a
        // double.
        FOut += "<vt:r8>";
        AppendDouble(FOut, c.Number);
        FOut += "</vt:r8>";
        break;
    }
    FOut += "</property>";
  }
  FOut += "</Properties>";
  EndPart();
}

}  // namespace orla
