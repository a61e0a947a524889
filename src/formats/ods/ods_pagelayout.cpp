/*
 * Converts page setup, headers and footers between the workbook model and the page layouts and
 * master pages of an OpenDocument file. The header/footer parser sits in the middle: it takes a
 * header code string or an XML node and builds three sections of text and field elements, from
 * which XML or a code string is made. The writer first gathers the fonts of the sheets' header
 * texts, then emits styles that refer to them by name. In the reader, ReadPageLayouts has to run
 * before ReadMasterPages, which looks up the layouts and text styles it stored; FindMasterPage
 * hands out the results.
 */
#include "orla/formats/ods/ods_pagelayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "orla/base/conversions.h"
#include "orla/base/exceptions.h"
#include "orla/base/text.h"
#include "orla/formats/ods/ods_util.h"
#include "orla/io/xml_utils.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"
#include "orla/model/worksheet.h"

namespace orla {

namespace {

// An inch is 72 points or 25.4 mm, so the factor is 25.4 / 72.
constexpr double kPtToMm = 0.35277777777777775;

std::string Mm(double v) {
  // NaN and infinity would be printed as words, which are no valid length, so they are written as
  // 0.00mm.
  if (!std::isfinite(v)) v = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2fmm", v);
  return buf;
}

double LengthMm(const pugi::xml_attribute& a) { return OdsLengthToPts(a.value()) * kPtToMm; }

// A whole number of the file; raises for other text.
int64_t StrictInt(const pugi::xml_attribute& a) {
  double v = 0;
  // The text is parsed as a floating-point number first, so "3.0" passes as 3 while "2.5" raises.
  // The clamp below keeps the cast to an integer defined: 1e300 is a whole number too and comes
  // out as 1000000000.
  if (!OdsStrToFloat(a.value(), v) || std::isnan(v) || v != std::trunc(v))
    throw EReVuriradedozReader(
        FormatText("Invalid integer \"%s\" in attribute %s.", {a.value(), a.name()}));
  return static_cast<int64_t>(std::clamp(v, -1e9, 1e9));
}

}  // namespace

// Copies the base part from either kind of font. StyleName is taken over only from a font that has
// one; assigned from a plain TsHeaderFooterFont, this object keeps the name it had.
void TXMLHeaderFooterFont::Assign(const TsHeaderFooterFont& font) {
  TsHeaderFooterFont::operator=(font);
  if (const auto* x = dynamic_cast<const TXMLHeaderFooterFont*>(&font)) StyleName = x->StyleName;
}

// ---------------------------------------------------------------------------------------------
// Header/footer parser

TsSpreadOpenDocHeaderFooterParser::TsSpreadOpenDocHeaderFooterParser(
    const std::string& text, TsHeaderFooterFontList* fontList, const TsHeaderFooterFont* defaultFont)
    : TsHeaderFooterParser(TDeferParse{}, text, fontList, defaultFont) {
  // The base constructor is told not to parse, because virtual calls made during it would not
  // reach this class. Parsing here lets NewFont supply the fonts added to the list.
  Parse();
}

TsSpreadOpenDocHeaderFooterParser::TsSpreadOpenDocHeaderFooterParser(
    const pugi::xml_node& node, TsHeaderFooterFontList* fontList,
    const TsHeaderFooterFont* defaultFont, const absl::flat_hash_map<std::string, int32_t>& styleIndex)
    : TsHeaderFooterParser(TDeferParse{}, std::string(), fontList, defaultFont),
      styleIndex_(&styleIndex) {
  // The section starts at the centre, so paragraphs directly under the node go there unless a
  // region came before them. Elements that are neither regions nor paragraphs are skipped.
  int sec = hfsCenter;
  for (pugi::xml_node region = node.first_child(); region; region = region.next_sibling()) {
    const std::string_view n = region.name();
    if (n == "style:region-left") sec = hfsLeft;
    else if (n == "style:region-center") sec = hfsCenter;
    else if (n == "style:region-right") sec = hfsRight;
    else if (n != "text:p") continue;
    FCurrSection = sec;
    // LibreOffice writes a header without regions as paragraphs of the centre.
    if (n == "text:p") {
      // A further paragraph becomes a line break followed by its content. While the section is
      // still empty there is nothing to separate, so no break is added.
      if (!FSections[static_cast<size_t>(sec)].empty()) AddElement(hfekNewLine);
      ReadNode(region, -1);
      continue;
    }
    // Breaks go between the paragraphs of a region, empty ones included: three paragraphs give two
    // breaks.
    bool first = true;
    for (pugi::xml_node p = region.child("text:p"); p; p = p.next_sibling("text:p")) {
      if (!first) AddElement(hfekNewLine);
      first = false;
      ReadNode(p, -1);
    }
  }
}

// Gives fonts made while parsing the type that carries a StyleName. BuildXML looks for that type
// with a dynamic_cast, and the writer assumes it with a static_cast.
std::unique_ptr<TsHeaderFooterFont> TsSpreadOpenDocHeaderFooterParser::NewFont() const {
  return std::make_unique<TXMLHeaderFooterFont>();
}

// The content of a paragraph; spans nest without recursion.
void TsSpreadOpenDocHeaderFooterParser::ReadNode(const pugi::xml_node& para, int32_t font) {
  std::vector<std::pair<pugi::xml_node, int32_t>> stack;
  // Children are pushed last to first so that popping yields document order. For the text a, a
  // span holding b, and the text c, the pops give a, the span, b, c, because the span's children
  // land on top of c.
  for (pugi::xml_node c = para.last_child(); c; c = c.previous_sibling()) stack.emplace_back(c, font);
  auto addText = [this](std::string text, int32_t f) {
    TsHeaderFooterSection& s = FSections[static_cast<size_t>(FCurrSection)];
    // Text that follows text of the same font is joined to it, so a run interrupted by text:s or a
    // link stays one element. A field in between or another font starts a new one.
    if (!s.empty() && s.back().Kind == hfekText && s.back().FontIndex == f) {
      s.back().Text += text;
      return;
    }
    TsHeaderFooterElement el;
    el.Kind = hfekText;
    el.Text = std::move(text);
    el.FontIndex = f;
    s.push_back(std::move(el));
  };
  auto addField = [this](int32_t kind) {
    TsHeaderFooterElement el;
    el.Kind = kind;
    FSections[static_cast<size_t>(FCurrSection)].push_back(std::move(el));
  };
  while (!stack.empty()) {
    auto [node, f] = stack.back();
    stack.pop_back();
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      addText(node.value(), f);
      continue;
    }
    const std::string_view n = node.name();
    if (n == "text:span") {
      int32_t sf = -1;
      // A span takes the font of its own style; with no index, or a style missing from it, the
      // font is -1, which BuildXML writes as plain text. Names are looked up in lower case because
      // ReadPageLayouts stores them that way.
      if (styleIndex_) {
        auto it = styleIndex_->find(AsciiLower(node.attribute("text:style-name").value()));
        if (it != styleIndex_->end()) sf = it->second;
      }
      for (pugi::xml_node c = node.last_child(); c; c = c.previous_sibling()) stack.emplace_back(c, sf);
    } else if (n == "text:s") {
      // Without text:c the element stands for one space. A count is held to 1..1000, so a huge
      // number in the file cannot make a huge string, and a count of 0 still gives one space.
      const int64_t count = node.attribute("text:c") ? std::clamp<int64_t>(node.attribute("text:c").as_llong(), 1, 1000) : 1;
      addText(std::string(static_cast<size_t>(count), ' '), f);
    } else if (n == "text:sheet-name") {
      addField(hfekSheetName);
    } else if (n == "text:file-name") {
      const std::string_view d = node.attribute("text:display").value();
      // A full display is path and name together, which become two fields in sequence. A missing
      // or other value of text:display gives the file name alone.
      if (d == "full") {
        addField(hfekFilePath);
        addField(hfekFileName);
      } else if (d == "path") {
        addField(hfekFilePath);
      } else {
        addField(hfekFileName);
      }
    } else if (n == "text:date") {
      // The date text inside the element is dropped, since its children are not pushed; what is
      // kept is the kind of field. The time, page and sheet name elements are treated alike.
      addField(hfekDate);
    } else if (n == "text:time") {
      addField(hfekTime);
    } else if (n == "text:page-number") {
      addField(hfekPage);
    } else if (n == "text:page-count") {
      addField(hfekPageCount);
    } else if (n == "text:line-break") {
      addField(hfekNewLine);
    } else if (n == "text:a") {
      for (pugi::xml_node c = node.last_child(); c; c = c.previous_sibling()) stack.emplace_back(c, f);
    }
  }
}

// Writes the sections as three region elements. The order of kRegions has to match the section
// indexes, as the loop counter serves for both. Content is gathered first so that an empty section
// can be written as an empty element, without a paragraph inside.
std::string TsSpreadOpenDocHeaderFooterParser::BuildXML() const {
  static constexpr const char* kRegions[] = {"style:region-left", "style:region-center",
                                             "style:region-right"};
  std::string out;
  for (size_t sec = 0; sec < 3; ++sec) {
    std::string content;
    for (const TsHeaderFooterElement& el : FSections[sec]) {
      switch (el.Kind) {
        case hfekText: {
          // Text is written without a span when there is no font list, the index is outside it, or
          // the font has no style name. The fonts must therefore have got their names before this
          // runs.
          const auto* font =
              FFontList && el.FontIndex >= 0 && static_cast<size_t>(el.FontIndex) < FFontList->size()
                  ? dynamic_cast<const TXMLHeaderFooterFont*>((*FFontList)[static_cast<size_t>(el.FontIndex)].get())
                  : nullptr;
          if (font && !font->StyleName.empty()) {
            content += "<text:span text:style-name=\"";
            OdsAppendXMLText(content, font->StyleName);
            content += "\">";
            OdsAppendXMLText(content, el.Text);
            content += "</text:span>";
          } else {
            OdsAppendXMLText(content, el.Text);
          }
          break;
        }
        // Ends the open paragraph and starts the next; the outer pair of paragraph tags is put
        // round the content after the loop. This nests correctly because a text element closes its
        // own span.
        case hfekNewLine: content += "</text:p><text:p>"; break;
        // The question marks are escaped because two of them followed by < form a trigraph, which
        // compilers that honour trigraphs would replace by an opening brace.
        case hfekSheetName: content += "<text:sheet-name>?\?\?</text:sheet-name>"; break;
        case hfekFilePath:
          content += "<text:file-name text:display=\"path\">?\?\?</text:file-name>";
          break;
        case hfekFileName:
          content += "<text:file-name text:display=\"name-and-extension\">?\?\?</text:file-name>";
          break;
        case hfekDate: {
          // The current day in UTC goes into both the attribute and the visible text. tm_year
          // counts from 1900 and tm_mon from 0, hence the two additions.
          const std::time_t t = std::time(nullptr);
          std::tm tm{};
          gmtime_r(&t, &tm);
          char buf[64];
          std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday);
          content += std::string("<text:date text:date-value=\"") + buf + "\">" + buf + "</text:date>";
          break;
        }
        case hfekTime: {
          const std::time_t t = std::time(nullptr);
          std::tm tm{};
          gmtime_r(&t, &tm);
          char buf[64];
          std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
          content += std::string("<text:time>") + buf + "</text:time>";
          break;
        }
        case hfekPage: content += "<text:page-number>1</text:page-number>"; break;
        case hfekPageCount: content += "<text:page-count>1</text:page-count>"; break;
        default: break;  // images go to the layout's background
      }
    }
    if (content.empty()) {
      out += std::string("<") + kRegions[sec] + "/>";
    } else {
      out += std::string("<") + kRegions[sec] + "><text:p>" + content + "</text:p></" +
             kRegions[sec] + ">";
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Writer

TsOdsPageStylesWriter::TsOdsPageStylesWriter(const TsWorkbook& book) : book_(book) {
  // The default font is filled in first because the parsers below receive it. Index 1 is the
  // ordinary header or footer, index 2 the one for left pages. The parser objects are not used
  // afterwards: they are built for the fonts they add to fonts_.
  if (const TsFont* f = book.GetDefaultFont()) defaultFont_.TsHeaderFooterFont::Assign(*f);
  for (int32_t i = 0; i < book.GetWorksheetCount(); ++i) {
    const TsPageLayout& pl = book.GetWorksheetByIndex(i)->PageLayout;
    for (const std::string* t : {&pl.Headers[1], &pl.Headers[2], &pl.Footers[1], &pl.Footers[2]})
      if (!t->empty()) TsSpreadOpenDocHeaderFooterParser p(*t, &fonts_, &defaultFont_);
  }
  // Names follow the position in the list, so the first font is MT1. They are given once the texts
  // are parsed and the list is complete; RegionsXML parses the same texts again, meets the same
  // font objects and so gets these names into its spans.
  for (size_t j = 0; j < fonts_.size(); ++j)
    static_cast<TXMLHeaderFooterFont&>(*fonts_[j]).StyleName = FormatText("MT%d", {static_cast<int64_t>(j + 1)});
}

std::vector<std::string> TsOdsPageStylesWriter::FontNames() const {
  std::vector<std::string> names;
  for (const auto& f : fonts_) names.push_back(f->FontName);
  return names;
}

std::string TsOdsPageStylesWriter::MasterPageName(const TsWorksheet& sheet) {
  // The _5f_ is the encoded form of an underscore in a style name. A sheet called Data gets the
  // name PageStyle_5f_Data, while MasterStylesXML writes PageStyle_Data as its display name.
  return "PageStyle_5f_" + sheet.GetName();
}

std::string TsOdsPageStylesWriter::RegionsXML(const std::string& text) const {
  // The fonts are all in the list already; parsing only finds them.
  TsSpreadOpenDocHeaderFooterParser p(text, const_cast<TsHeaderFooterFontList*>(&fonts_),
                                      &defaultFont_);
  return p.BuildXML();
}

std::string TsOdsPageStylesWriter::PageLayoutXML(const std::string& name,
                                                 const TsPageLayout& pl) const {
  // With a header, the page's outer margin is HeaderMargin and the header area fills the rest down
  // to TopMargin; without one, TopMargin itself is written. With TopMargin 20 and HeaderMargin 8,
  // fo:margin-top is 8.00mm and the header's height 12.00mm, which ReadMasterPages adds up to 20
  // again. The footer mirrors this at the bottom.
  const bool hasHeader = pl.HasHeader(), hasFooter = pl.HasFooter();
  const TsPrintOptions& o = pl.Options;
  // The model keeps the paper upright; a landscape page is written as it lies, else other
  // programs print it upright.
  const bool turn = pl.Orientation == spoLandscape && pl.PageWidth < pl.PageHeight;
  // An upright 210 x 297 page in landscape is written 297 wide and 210 high, and ReadPageLayouts
  // swaps it back. A size that is already wider than high stays as it is.
  const double width = turn ? pl.PageHeight : pl.PageWidth;
  const double height = turn ? pl.PageWidth : pl.PageHeight;
  std::string p = "fo:page-width=\"" + Mm(width) + "\" fo:page-height=\"" +
                  Mm(height) + "\" fo:margin-top=\"" +
                  Mm(hasHeader ? pl.HeaderMargin : pl.TopMargin) + "\" fo:margin-bottom=\"" +
                  Mm(hasFooter ? pl.FooterMargin : pl.BottomMargin) + "\" fo:margin-left=\"" +
                  Mm(pl.LeftMargin) + "\" fo:margin-right=\"" + Mm(pl.RightMargin) + "\" ";
  if (pl.Orientation == spoLandscape) p += "style:print-orientation=\"landscape\" ";
  if (o.Contains(poPagesByRows)) p += "style:print-page-order=\"ltr\" ";
  p += o.Contains(poStartPageSet)
           ? FormatText("style:first-page-number=\"%d", {static_cast<int64_t>(pl.StartPageNumber)}) + "\" "
           : std::string("style:first-page-number=\"continue\" ");
  if (o.Contains(poCenterHorizontally) && o.Contains(poCenterVertically))
    p += "style:table-centering=\"both\" ";
  else if (o.Contains(poCenterHorizontally))
    p += "style:table-centering=\"horizontal\" ";
  else if (o.Contains(poCenterVertically))
    p += "style:table-centering=\"vertical\" ";
  // Either the page counts or a percentage is written, not both, because the reader tells the mode
  // from the attributes it finds. A page count of 0 is left out, which leaves that direction
  // without a limit.
  if (o.Contains(poFitToPages)) {
    if (pl.FitWidthToPages > 0) p += FormatText("style:scale-to-X=\"%d", {static_cast<int64_t>(pl.FitWidthToPages)}) + "\" ";
    if (pl.FitHeightToPages > 0) p += FormatText("style:scale-to-Y=\"%d", {static_cast<int64_t>(pl.FitHeightToPages)}) + "\" ";
  } else {
    p += FormatText("style:scale-to=\"%d", {static_cast<int64_t>(pl.ScalingFactor)}) + "%\" ";
  }
  // The first four words are written whatever the options are. The reader searches this list for
  // grid, headers and annotations, so the spelling has to agree with ReadPageLayouts.
  p += "style:print=\"charts drawings objects zero-values";
  if (o.Contains(poGridLines)) p += " grid";
  if (o.Contains(poHeadings)) p += " headers";
  if (o.Contains(poPrintComments)) p += " annotations";
  p += "\" ";

  std::string headerTags, footerTags;
  pl.GetImageSections(headerTags, footerTags);
  // Makes the background image of a header or footer, at most one. The first image with an index
  // of 0 or more decides, even if its object turns out to be missing. The file name is the index
  // plus one and the type's extension, so index 2 with extension png gives 3.png; the pictures in
  // the package have to be named by the same rule.
  auto background = [&](const std::array<TsHeaderFooterImage, 3>& images, const std::string& tags) {
    std::string pic;
    for (const TsHeaderFooterImage& im : images) {
      if (im.Index < 0) continue;
      const TsEmbeddedObj* obj = book_.GetEmbeddedObj(im.Index);
      if (obj && obj->ImageType >= 0)
        pic = std::to_string(im.Index + 1) + "." + GetImageTypeExt(obj->ImageType);
      break;
    }
    const char* pos = nullptr;
    if (tags.size() >= 3) {
      // The tags have one character for each section, in the order left, centre, right. A section
      // counts when its place holds its own letter or an x, and the leftmost such section sets the
      // position.
      if (tags[0] == 'L' || tags[0] == 'x') pos = "left";
      else if (tags[1] == 'C' || tags[1] == 'x') pos = "center";
      else if (tags[2] == 'R' || tags[2] == 'x') pos = "right";
    }
    if (pic.empty() || !pos) return std::string();
    return "<style:background-image xlink:href=\"Pictures/" + pic +
           "\" xlink:type=\"simple\" xlink:actuate=\"onLoad\" style:position=\"center " + pos +
           "\" style:repeat=\"no-repeat\"/>";
  };
  // The gap towards the body is written as 0, so the svg:height alone carries the distance between
  // outer margin and body. A header margin larger than the body margin gives height 0 instead of a
  // negative length.
  auto hf = [&](const char* kind, double height, const char* side, const std::string& bg) {
    return std::string("<style:") + kind + "-style><style:header-footer-properties "
           "fo:margin-left=\"0mm\" fo:margin-right=\"0mm\" svg:height=\"" + Mm(std::max(height, 0.0)) +
           "\" fo:margin-" + side + "=\"0.00mm\" fo:background-color=\"transparent\">" + bg +
           "</style:header-footer-properties></style:" + kind + "-style>";
  };
  return "<style:page-layout style:name=\"" + name + "\"><style:page-layout-properties " + p +
         "/>" + hf("header", pl.TopMargin - pl.HeaderMargin, "bottom", background(pl.HeaderImages, headerTags)) +
         hf("footer", pl.BottomMargin - pl.FooterMargin, "top", background(pl.FooterImages, footerTags)) +
         "</style:page-layout>";
}

std::string TsOdsPageStylesWriter::AutomaticStylesXML() const {
  std::string out =
      "<office:automatic-styles><style:page-layout style:name=\"Mpm1\">"
      "<style:page-layout-properties fo:margin-top=\"1.25cm\" fo:margin-bottom=\"1.25cm\" "
      "fo:margin-left=\"1.905cm\" fo:margin-right=\"1.905cm\"/>"
      "<style:header-style><style:header-footer-properties fo:min-height=\"0.751cm\" "
      "fo:margin-left=\"0cm\" fo:margin-right=\"0cm\" fo:margin-bottom=\"0.25cm\"/>"
      "</style:header-style><style:footer-style><style:header-footer-properties "
      "fo:min-height=\"0.751cm\" fo:margin-left=\"0cm\" fo:margin-right=\"0cm\" "
      "fo:margin-top=\"0.25cm\"/></style:footer-style></style:page-layout>";
  // The sheet at index i gets the layout Mpm(i + 3), so the first one is Mpm3. MasterStylesXML
  // works out the same number, and the two have to be changed together. Mpm1 above belongs to the
  // fixed Default master page.
  for (int32_t i = 0; i < book_.GetWorksheetCount(); ++i)
    out += PageLayoutXML(FormatText("Mpm%d", {static_cast<int64_t>(i + 3)}), book_.GetWorksheetByIndex(i)->PageLayout);
  for (const auto& f : fonts_) {
    const auto& x = static_cast<const TXMLHeaderFooterFont&>(*f);
    std::string p = "style:font-name=\"";
    OdsAppendXMLText(p, x.FontName);
    // Sizes are written in whole points from 1 to 409: 10.6 becomes 11, and 0 becomes 1.
    p += FormatText("\" fo:font-size=\"%d", {static_cast<int64_t>(std::lrint(std::clamp(x.Size, 1.0, 409.0)))}) + "pt\" ";
    if (x.Style.Contains(hfsBold)) p += "fo:font-weight=\"bold\" ";
    if (x.Style.Contains(hfsItalic)) p += "fo:font-style=\"italic\" ";
    if (x.Style.Contains(hfsUnderline))
      p += "style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
           "style:text-underline-color=\"font-color\" ";
    if (x.Style.Contains(hfsDblUnderline))
      p += "style:text-underline-style=\"solid\" style:text-underline-type=\"double\" "
           "style:text-underline-width=\"auto\" style:text-underline-color=\"font-color\" ";
    if (x.Style.Contains(hfsStrikeout)) p += "style:text-line-through-style=\"solid\" ";
    if (x.Style.Contains(hfsOutline)) p += "style:text-outline=\"true\" ";
    if (x.Style.Contains(hfsShadow)) p += "fo:text-shadow=\"1pt 1pt\" style:text-outline=\"none\" ";
    if (x.Style.Contains(hfsSubscript)) p += "style:text-position=\"sub 58%\" ";
    if (x.Style.Contains(hfsSuperscript)) p += "style:text-position=\"super 58%\" ";
    if (x.Color != 0) p += "fo:color=\"" + ColorToHTMLColorStr(x.Color) + "\" ";
    out += "<style:style style:name=\"" + x.StyleName +
           "\" style:family=\"text\"><style:text-properties " + p + "/></style:style>";
  }
  out += "</office:automatic-styles>";
  return out;
}

std::string TsOdsPageStylesWriter::MasterStylesXML() const {
  std::string out =
      "<office:master-styles><style:master-page style:name=\"Default\" "
      "style:page-layout-name=\"Mpm1\"><style:header/><style:header-left style:display=\"false\"/>"
      "<style:footer/><style:footer-left style:display=\"false\"/></style:master-page>";
  for (int32_t i = 0; i < book_.GetWorksheetCount(); ++i) {
    const TsWorksheet& s = *book_.GetWorksheetByIndex(i);
    const TsPageLayout& pl = s.PageLayout;
    out += "<style:master-page style:name=\"";
    OdsAppendXMLText(out, MasterPageName(s));
    out += "\" style:display-name=\"";
    OdsAppendXMLText(out, "PageStyle_" + s.GetName());
    out += FormatText("\" style:page-layout-name=\"Mpm%d", {static_cast<int64_t>(i + 3)}) + "\">";
    // An empty text is written as an element that is not displayed. Without that mark the reader
    // would take it for a shown header and move the body margin down.
    auto part = [&](const char* tag, const std::string& text) {
      if (text.empty()) return std::string("<") + tag + " style:display=\"false\"/>";
      return std::string("<") + tag + ">" + RegionsXML(text) + "</" + tag + ">";
    };
    out += part("style:header", pl.Headers[1]);
    out += part("style:footer", pl.Footers[1]);
    // Headers and footers of left pages are written just when the option for them is set;
    // otherwise a text stored at index 2 stays out of the file.
    if (pl.Options.Contains(poOddEvenHeaders)) {
      out += part("style:header-left", pl.Headers[2]);
      out += part("style:footer-left", pl.Footers[2]);
    }
    out += "</style:master-page>";
  }
  out += "</office:master-styles>";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reader

TsOdsPageStylesReader::TsOdsPageStylesReader(TsWorkbook& book) : book_(book) {}

// Turns text styles into fonts and page layouts into entries of layouts_, in one pass over the
// children. Styles of other families and other elements are passed over.
void TsOdsPageStylesReader::ReadPageLayouts(const pugi::xml_node& automaticStyles) {
  const TsFont* def = book_.GetDefaultFont();
  for (pugi::xml_node c = automaticStyles.first_child(); c; c = c.next_sibling()) {
    const std::string_view n = c.name();
    if (n == "style:style" &&
        std::string_view(c.attribute("style:family").value()) == "text") {
      auto f = std::make_unique<TXMLHeaderFooterFont>();
      // The workbook's default font supplies the name, size and colour that the style does not
      // state itself.
      if (def) {
        f->FontName = def->FontName;
        f->Size = def->Size;
        f->Color = def->Color;
      }
      f->StyleName = c.attribute("style:name").value();
      if (pugi::xml_node tp = c.child("style:text-properties")) {
        if (tp.attribute("style:font-name")) f->FontName = tp.attribute("style:font-name").value();
        if (tp.attribute("fo:font-size"))
          f->Size = std::clamp(OdsLengthToPts(tp.attribute("fo:font-size").value()), 1.0, 409.0);
        TsHeaderFooterFontStyles st;
        auto is = [&tp](const char* a, std::string_view v) {
          return std::string_view(tp.attribute(a).value()) == v;
        };
        if (is("fo:font-style", "italic")) st.Include(hfsItalic);
        if (is("fo:font-weight", "bold")) st.Include(hfsBold);
        const std::string_view ul = tp.attribute("style:text-underline-style").value();
        // The line style decides whether there is an underline at all; the type then tells double
        // from single, and a missing type means single.
        if (!ul.empty() && ul != "none")
          st.Include(is("style:text-underline-type", "double") ? hfsDblUnderline : hfsUnderline);
        const std::string_view lt = tp.attribute("style:text-line-through-style").value();
        if (!lt.empty() && lt != "none") st.Include(hfsStrikeout);
        if (is("style:text-outline", "true")) st.Include(hfsOutline);
        const std::string_view sh = tp.attribute("fo:text-shadow").value();
        if (!sh.empty() && sh != "none") st.Include(hfsShadow);
        const std::string_view pos = tp.attribute("style:text-position").value();
        // A size may follow the word, as in "super 58%", so just the start of the value is
        // compared.
        if (pos.substr(0, 3) == "sub") st.Include(hfsSubscript);
        else if (pos.substr(0, 5) == "super") st.Include(hfsSuperscript);
        f->Style = st;
        if (tp.attribute("fo:color")) {
          const TsColor col = HTMLColorStrToColor(tp.attribute("fo:color").value());
          if (col != scNotDefined) f->Color = col;
        }
      }
      // The index is taken before the push and so is the place the font is about to get. Of two
      // style names equal in lower case the first keeps the entry; the later font stays in the
      // list but is not found by name.
      fontByStyle_.try_emplace(AsciiLower(f->StyleName), static_cast<int32_t>(fonts_.size()));
      fonts_.push_back(std::move(f));
      continue;
    }
    if (n != "style:page-layout") continue;
    TLayout lay;
    TsPageLayout& pl = lay.Layout;
    // Stays false for a layout without a properties element. Such a layout is not stored, and
    // ReadMasterPages skips the master pages that name it.
    bool listed = false;
    for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
      const std::string_view kn = k.name();
      if (kn == "style:page-layout-properties") {
        listed = true;
        const std::string_view orient = k.attribute("style:print-orientation").value();
        if (orient == "landscape") pl.Orientation = spoLandscape;
        else if (orient == "portrait") pl.Orientation = spoPortrait;
        if (k.attribute("fo:page-width")) pl.PageWidth = LengthMm(k.attribute("fo:page-width"));
        if (k.attribute("fo:page-height")) pl.PageHeight = LengthMm(k.attribute("fo:page-height"));
        if (k.attribute("fo:margin-top")) pl.TopMargin = LengthMm(k.attribute("fo:margin-top"));
        if (k.attribute("fo:margin-bottom"))
          pl.BottomMargin = LengthMm(k.attribute("fo:margin-bottom"));
        if (k.attribute("fo:margin-left")) pl.LeftMargin = LengthMm(k.attribute("fo:margin-left"));
        if (k.attribute("fo:margin-right"))
          pl.RightMargin = LengthMm(k.attribute("fo:margin-right"));
        if (pugi::xml_attribute a = k.attribute("style:scale-to")) {
          // The percent sign is cut off before parsing, so "85%" gives 85. Text that is no number
          // raises, while numbers outside 1..1000 are brought to the nearer end.
          std::string_view v = a.value();
          if (!v.empty() && v.back() == '%') v.remove_suffix(1);
          double d = 0;
          if (!OdsStrToFloat(v, d) || std::isnan(d))
            throw EReVuriradedozReader(
                FormatText("Invalid number \"%s\" in attribute style:scale-to.", {a.value()}));
          pl.SetScalingFactor(static_cast<int32_t>(std::lrint(std::clamp(d, 1.0, 1000.0))));
          pl.Options.Exclude(poFitToPages);
        }
        // Handled after style:scale-to, which switches fitting off: when a file has both, fitting
        // to pages ends up on.
        if (pugi::xml_attribute a = k.attribute("style:scale-to-X")) {
          pl.SetFitWidthToPages(static_cast<int32_t>(std::clamp<int64_t>(StrictInt(a), 0, 32767)));
          pl.Options.Include(poFitToPages);
        }
        if (pugi::xml_attribute a = k.attribute("style:scale-to-Y")) {
          pl.SetFitHeightToPages(static_cast<int32_t>(std::clamp<int64_t>(StrictInt(a), 0, 32767)));
          pl.Options.Include(poFitToPages);
        }
        const std::string_view centre = k.attribute("style:table-centering").value();
        // A missing or other value leaves both centring options as they were.
        if (centre == "both") {
          pl.Options.Include(poCenterHorizontally);
          pl.Options.Include(poCenterVertically);
        } else if (centre == "horizontal") {
          pl.Options.Include(poCenterHorizontally);
          pl.Options.Exclude(poCenterVertically);
        } else if (centre == "vertical") {
          pl.Options.Exclude(poCenterHorizontally);
          pl.Options.Include(poCenterVertically);
        }
        const std::string_view print = k.attribute("style:print").value();
        if (print.find("grid") != std::string_view::npos) pl.Options.Include(poGridLines);
        if (print.find("headers") != std::string_view::npos) pl.Options.Include(poHeadings);
        if (print.find("annotations") != std::string_view::npos) pl.Options.Include(poPrintComments);
        if (std::string_view(k.attribute("style:print-page-order").value()) == "ltr")
          pl.Options.Include(poPagesByRows);
        const std::string_view first = k.attribute("style:first-page-number").value();
        if (first == "continue") {
          pl.Options.Exclude(poStartPageSet);
        } else if (!first.empty()) {
          // Unlike a bad scaling value, a bad page number is ignored instead of raised. The
          // comparison with trunc also fails for NaN, and whole numbers are held to the range of a
          // 16-bit integer.
          double d = 0;
          if (OdsStrToFloat(first, d) && d == std::trunc(d))
            pl.SetStartPageNumber(static_cast<int32_t>(std::clamp(d, -32768.0, 32767.0)));
        }
      } else if (kn == "style:header-style" || kn == "style:footer-style") {
        const bool header = kn == "style:header-style";
        for (pugi::xml_node hp = k.child("style:header-footer-properties"); hp;
             hp = hp.next_sibling("style:header-footer-properties")) {
          double h = 0;
          // A fixed height goes before a minimum height. The margin on the body's side is added,
          // so that the sum reaches from the outer margin to the body: a minimum of 0.751cm and a
          // gap of 0.25cm give 10.01 mm.
          if (hp.attribute("svg:height")) h = LengthMm(hp.attribute("svg:height"));
          else if (hp.attribute("fo:min-height")) h = LengthMm(hp.attribute("fo:min-height"));
          const pugi::xml_attribute gapAttr =
              hp.attribute(header ? "fo:margin-bottom" : "fo:margin-top");
          const double gap = gapAttr ? LengthMm(gapAttr) : 0;
          (header ? lay.HeaderHeight : lay.FooterHeight) = h + gap;
          for (pugi::xml_node bg = hp.child("style:background-image"); bg;
               bg = bg.next_sibling("style:background-image")) {
            const std::string_view href = bg.attribute("xlink:href").value();
            const std::string_view pos = bg.attribute("style:position").value();
            if (href.empty() || pos.empty()) continue;
            // The folder is cut off, so "Pictures/3.png" is looked up as 3.png. A picture the
            // workbook does not find is skipped, which means the pictures have to be in the
            // workbook before the layouts are read.
            const size_t slash = href.find_last_of('/');
            const int32_t idx = book_.FindEmbeddedObj(
                slash == std::string_view::npos ? href : href.substr(slash + 1));
            if (idx < 0) continue;
            // The value can hold two words, as in "center left", so left and right are searched
            // for and the centre is what remains. A search for center first would match that
            // example too.
            const TsHeaderFooterSectionIndex sec = pos.find("left") != std::string_view::npos ? hfsLeft
                                                   : pos.find("right") != std::string_view::npos ? hfsRight
                                                                                                  : hfsCenter;
            (header ? lay.HeaderImage : lay.FooterImage) = idx;
            (header ? lay.HeaderImageSection : lay.FooterImageSection) = sec;
          }
        }
      }
    }
    // Brings a landscape page back to the upright paper of the model: 297 x 210 becomes 210 x 297.
    // It waits until the child elements are read, because it needs the orientation and both sizes.
    if (pl.Orientation == spoLandscape && pl.PageWidth > pl.PageHeight) std::swap(pl.PageWidth, pl.PageHeight);
    if (listed) layouts_.try_emplace(c.attribute("style:name").value(), std::move(lay));
  }
}

std::string TsOdsPageStylesReader::ReadHeaderFooterText(const pugi::xml_node& node) {
  // Turns a header or footer node into the model's code string. The list passed on must be fonts_,
  // since the numbers in fontByStyle_ are positions in it.
  TXMLHeaderFooterFont def;
  if (const TsFont* f = book_.GetDefaultFont()) def.TsHeaderFooterFont::Assign(*f);
  TsSpreadOpenDocHeaderFooterParser p(node, &fonts_, &def, fontByStyle_);
  return p.BuildHeaderFooter();
}

void TsOdsPageStylesReader::ReadMasterPages(const pugi::xml_node& masterStyles) {
  for (pugi::xml_node m = masterStyles.child("style:master-page"); m;
       m = m.next_sibling("style:master-page")) {
    auto it = layouts_.find(std::string(m.attribute("style:page-layout-name").value()));
    // A master page without a defined layout is skipped; the others are still read.
    if (it == layouts_.end()) continue;
    const TLayout& lay = it->second;
    // The layout is copied because several master pages may name the same one and yet differ in
    // texts and margins.
    auto pl = std::make_unique<TsPageLayout>();
    pl->Assign(lay.Layout);
    bool headerShown = false, footerShown = false;
    for (pugi::xml_node c = m.first_child(); c; c = c.next_sibling()) {
      const std::string_view n = c.name();
      const bool hidden = std::string_view(c.attribute("style:display").value()) == "false";
      const bool isHeader = n == "style:header" || n == "style:header-left";
      if (!isHeader && n != "style:footer" && n != "style:footer-left") continue;
      const bool left = n == "style:header-left" || n == "style:footer-left";
      // Noted before the text is looked at, so a header that is shown but empty still takes its
      // room from the body. The elements for left pages do not count here.
      if (n == "style:header" && !hidden) headerShown = true;
      if (n == "style:footer" && !hidden) footerShown = true;
      if (hidden) continue;
      const std::string text = ReadHeaderFooterText(c);
      if (text.empty()) continue;
      if (isHeader) pl->SetHeaders(left ? 2 : 1, text);
      else pl->SetFooters(left ? 2 : 1, text);
      if (left) pl->Options.Include(poOddEvenHeaders);
    }
    // The layout holds -1 or a found index here. The image goes with the ordinary header at index
    // 1, not with the one for left pages.
    if (lay.HeaderImage >= 0) pl->AddHeaderImage(1, lay.HeaderImageSection, lay.HeaderImage);
    if (lay.FooterImage >= 0) pl->AddFooterImage(1, lay.FooterImageSection, lay.FooterImage);
    // The layout's outer margin is the header's; the body starts below header and gap. Once
    // per master page.
    if (headerShown) {
      pl->HeaderMargin = lay.Layout.TopMargin;
      pl->TopMargin = lay.Layout.TopMargin + lay.HeaderHeight;
    }
    if (footerShown) {
      pl->FooterMargin = lay.Layout.BottomMargin;
      pl->BottomMargin = lay.Layout.BottomMargin + lay.FooterHeight;
    }
    // Of two master pages with the same name the first is kept.
    masters_.try_emplace(m.attribute("style:name").value(), std::move(pl));
  }
}

// Returns nullptr for an unknown name; case matters, unlike for the text styles. The layout stays
// owned by the reader, so the pointer must not outlive it.
const TsPageLayout* TsOdsPageStylesReader::FindMasterPage(std::string_view name) const {
  auto it = masters_.find(std::string(name));
  return it == masters_.end() ? nullptr : it->second.get();
}

}  // namespace orla
