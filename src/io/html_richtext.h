// Cell text with formatting runs exchanged with inline HTML: HTMLToRichText reads a small
// fragment ("a <b>bold</b> <font color=red>word</font>") into plain text plus runs of workbook
// fonts; RichTextToHTML writes runs back as inline markup.
#pragma once

#include <string>
#include <string_view>

#include "orla/io/html_utils.h"
#include "orla/model/types.h"

namespace orla {

class TsWorkbook;

// Plain text and runs from an HTML fragment. Run positions are 1-based code-point positions;
// fonts missing from the workbook are added to it.
void HTMLToRichText(TsWorkbook* workbook, const TsFont* cellFont, std::string_view htmlText,
                    std::string& plainText, TsRichTextParams& richTextParams);

// Appends text made safe for the markup a caller writes into (escaped, repaired).
using TsMarkupEscaper = void (*)(std::string& out, std::string_view text);

// Inline markup for plain text with runs. Names are written in tag case 0 (lower), 1 (upper) or 2
// (first letter upper); prefix goes before every attribute name. Without an escaper the text
// and the attribute values go in as they are; with one, every piece of text and every
// attribute value goes through it.
void RichTextToHTML(TsWorkbook* workbook, const TsFont* cellFont, std::string_view plainText,
                    const TsRichTextParams& richTextParams, std::string& htmlText,
                    std::string_view prefix = "", int tagCase = 0,
                    TsMarkupEscaper escaper = nullptr);

// Applies the font attributes of one start tag (font-family or face, font-size or size,
// font-style, font-weight, text-decoration, color) to font. Relative sizes scale defaultSize
// (keywords, "+1", "%", "em") or the font's own size ("larger", "smaller"); sizes stay at least
// 6 pt. A value that does not parse, or an empty font name, changes nothing.
void ReadHTMLFontAttributes(const TsHTMLAttrList& attrs, double defaultSize, TsFont& font);

// The scanner under the analyzer and the HTML reader: walks the text once, reporting every
// non-empty stretch of text between tags and every tag ("<" to the next ">" outside quotes)
// upper-cased and as written. Text after the last tag is not reported.
class TsHTMLScanner {
 public:
  virtual ~TsHTMLScanner() = default;
  void Scan(std::string_view text);

 protected:
  // Whole pages: comments ("<!--" to "-->") and script and style elements are passed over
  // entirely, so markup inside them is never taken for tags or text.
  bool SkipCommentsAndRawText = false;

  virtual void TagFoundHandler(std::string_view upperTag, std::string_view tag) = 0;
  virtual void TextFoundHandler(std::string_view text) = 0;
};

class TsHTMLAnalyzer : public TsHTMLScanner {
 public:
  // Raises EReVuriradedoz for a missing workbook or font.
  TsHTMLAnalyzer(TsWorkbook* workbook, const TsFont* font, std::string text);
  void Exec() { Scan(text_); }

  std::string PlainText;
  TsRichTextParams RichTextParams;
  bool PreserveSpaces = false;

 protected:
  void TagFoundHandler(std::string_view upperTag, std::string_view tag) override;
  void TextFoundHandler(std::string_view text) override;

 private:
  void ReadFont(TsFont& font);
  int GetFontIndex(const TsFont& font);
  void AddRichTextParam(const TsFont& font, int32_t hyperlinkIndex = -1);
  void ProcessFontRestore();
  void Push() { fontStack_.push_back(GetFontIndex(currentFont_)); }

  TsWorkbook* workbook_;
  std::string text_;
  TsHTMLAttrList attrList_;
  std::vector<int> fontStack_;
  TsFont currentFont_;
  int32_t charCount_ = 0;  // code points in PlainText
};

class TsHTMLComposer {
 public:
  TsHTMLComposer(TsWorkbook* workbook, const TsFont* cellFont, std::string_view prefix,
                 int tagCase, TsMarkupEscaper escaper = nullptr);
  void Exec(std::string& html, std::string_view text, const TsRichTextParams& runs);
  std::string FixTagCase(std::string_view name) const;

 private:
  std::string GetTextOfRichTextParam(int index) const;
  void AppendText(std::string& out, std::string_view text) const;

  TsWorkbook* workbook_;
  const TsFont* cellFont_;
  std::string prefix_;
  int tagCase_;
  TsMarkupEscaper escaper_;
  std::string_view text_;
  const TsRichTextParams* runs_ = nullptr;
  std::vector<size_t> offsets_;  // byte offset of every code point, plus the end
};

}  // namespace orla
