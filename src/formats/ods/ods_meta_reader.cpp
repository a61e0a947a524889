// meta.xml: title, authors, dates, keywords and the user's own properties.
#include <cmath>

#include "orla/formats/ods/ods.h"
#include "orla/formats/ods/ods_common.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/model/workbook.h"

namespace orla {

using namespace ods;

namespace {

// Texts beyond this are cut, and so many user properties are enough.
constexpr size_t kMaxPropertyText = 64 * 1024;
constexpr size_t kMaxCustomProperties = 10000;

std::string_view Local(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string Text(const pugi::xml_node& n) {
  std::string s = n.text().get();
  if (s.size() > kMaxPropertyText) s.resize(kMaxPropertyText);
  return s;
}

}  // namespace

void TsSpreadOpenDocReader::ReadMeta() {
  pugi::xml_document doc;
  if (!FUnzip || !LoadPart(*FUnzip, "meta.xml", doc)) return;
  pugi::xml_node meta;
  for (pugi::xml_node n : doc.document_element().children())
    if (n.type() == pugi::node_element && Local(n.name()) == "meta") meta = n;
  ReadMetaNode(meta);
}

void TsSpreadOpenDocReader::ReadMetaNode(const pugi::xml_node& meta) {
  TsDocumentProperties& p = FWorkbook->Properties;
  for (pugi::xml_node n : meta.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view name = Local(n.name());
    if (name == "title") p.Title = Text(n);
    else if (name == "subject") p.Subject = Text(n);
    else if (name == "initial-creator") p.Author = Text(n);
    else if (name == "creator") p.LastModifiedBy = Text(n);
    else if (name == "description") p.Description = Text(n);
    else if (name == "creation-date") p.Created = ParseIsoTimeStamp(n.text().get());
    else if (name == "date") p.Modified = ParseIsoTimeStamp(n.text().get());
    else if (name == "keyword") {
      // One element per keyword.
      if (p.Keywords.size() < kMaxPropertyText) p.Keywords += (p.Keywords.empty() ? "" : ", ") + Text(n);
    } else if (name == "user-defined") {
      if (p.Custom.size() >= kMaxCustomProperties) continue;
      TsCustomProperty c;
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view an = Local(a.name());
        if (an == "name") c.Name = a.value();
        else if (an == "value-type") {
          const std::string_view t = a.value();
          c.Type = t == "float" ? cptNumber : t == "boolean" ? cptBoolean : t == "date" ? cptDate : cptText;
        }
      }
      if (c.Name.empty()) continue;
      const std::string v = n.text().get();
      if (c.Type == cptNumber) {
        if (!OdsStrToFloat(v, c.Number) || !std::isfinite(c.Number)) continue;
      } else if (c.Type == cptBoolean) {
        c.Number = v == "true" ? 1.0 : 0.0;
      } else if (c.Type == cptDate) {
        std::optional<TsTimeStamp> t = ParseIsoTimeStamp(v);
        if (!t) continue;
        c.Date = *t;
      } else {
        c.Text = Text(n);
      }
      p.SetCustom(std::move(c));
    }
  }
}

}  // namespace orla
