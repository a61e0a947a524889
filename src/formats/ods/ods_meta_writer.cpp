// meta.xml: the generator, the document's properties and an empty statistic.
#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/io/xml_utils.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ods;

namespace {

void AppendElement(std::string& out, const char* tag, std::string_view text) {
  if (text.empty()) return;
  out += FormatText("<%s>%s</%s>", {tag, UTF8TextToXMLText(text), tag});
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void AppendProperties(std::string& out, const TsDocumentProperties& p) {
  AppendElement(out, "dc:title", p.Title);
  AppendElement(out, "dc:subject", p.Subject);
  AppendElement(out, "meta:initial-creator", p.Author);
  AppendElement(out, "dc:creator", p.LastModifiedBy);
  AppendElement(out, "dc:description", p.Description);
  // One element per keyword.
  for (std::string_view rest = p.Keywords; !rest.empty();) {
    const size_t comma = rest.find(',');
    AppendElement(out, "meta:keyword", Trimmed(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (p.Created) AppendElement(out, "meta:creation-date", FormatIsoTimeStamp(*p.Created, false));
  if (p.Modified) AppendElement(out, "dc:date", FormatIsoTimeStamp(*p.Modified, false));
  for (const TsCustomProperty& c : p.Custom) {
    static const char* const kTypes[] = {"string", "float", "boolean", "date"};
    out += FormatText("<meta:user-defined meta:name=\"%s\" meta:value-type=\"%s\">",
                      {UTF8TextToXMLText(c.Name), kTypes[c.Type]});
    switch (c.Type) {
      case cptText: out += UTF8TextToXMLText(c.Text); break;
      case cptNumber: out += OdsFloatToStr(c.Number); break;
      case cptBoolean: out += c.Number != 0.0 ? "true" : "false"; break;
      case cptDate: out += FormatIsoTimeStamp(c.Date, false); break;
    }
    out += "</meta:user-defined>";
  }
}

}  // namespace

void TsSpreadOpenDocWriter::WriteMeta() {
  const TsDocumentProperties& p = FWorkbook->Properties;
  BeginPart("meta.xml");
  FOut += kDecl;
  FOut += "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
          " xmlns:dcterms=\"http://purl.org/dc/terms/\""
          " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\"";
  if (!p.Empty()) FOut += " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
  FOut += " xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\""
          " xmlns:ex=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">";
  FOut += "<office:meta><meta:generator>REVuriradedoz Library</meta:generator>";
  AppendProperties(FOut, p);
  FOut += "<meta:document-statistic /></office:meta></office:document-meta>";
  EndPart();
}

}  // namespace orla
