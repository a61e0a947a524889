/*
 * Converts between inline HTML and cell text with font runs, in both directions. Reading goes
 * through TsHTMLScanner::Scan, which calls the handlers of TsHTMLAnalyzer: text is appended to
 * PlainText, and style tags change a current font and record a run at the next character. A stack
 * of workbook font indexes brings back the earlier font at an end tag. Writing goes through
 * TsHTMLComposer, which cuts the text at the run starts and wraps each piece in tags for what
 * differs from the cell font. Both sides share the same position rule: 1-based code points, not
 * bytes.
 */
#include "orla/io/html_richtext.h"

#include <charconv>
#include <cmath>

#include "orla/base/conversions.h"
#include "orla/model/helpers.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters:
// the two bytes C3 A9 give 1.
int32_t CountCodePoints(std::string_view s) {
  int32_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A number with "." as decimal separator, nothing else around it but blanks.
bool ReadPointNumber(std::string_view s, double& v) {
  s = TrimSpaces(s);
  // std::from_chars takes a minus sign but no plus sign, so a plus has to go first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  // The number must reach the end of the string, so "12pt" fails. By then v may already hold 12,
  // so callers have to go by the result and not by v.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

bool ReadInteger(std::string_view s, long long& v) {
  s = TrimSpaces(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  // Fractions fail here because parsing stops at the point, and a number too large for long long
  // fails through ec.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// The first item of a comma-separated list whose items may be double-quoted.
std::string FirstListItem(std::string_view s) {
  // Double quotes are dropped while commas inside them are kept: "Foo, Bar", serif gives Foo, Bar.
  // Single quotes are copied like other characters.
  std::string item;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      break;
    } else {
      item.push_back(c);
    }
  }
  return std::string(TrimSpaces(item));
}

}  // namespace

void ReadHTMLFontAttributes(const TsHTMLAttrList& attrs, double defaultSize, TsFont& font) {
  // The names asked for, found in one pass over the attributes.
  enum { kFamily, kFace, kFontSize, kSize, kStyle, kWeight, kDecoration, kColor, kNames };
  // The order must match the enum above, since the enum values index both this array and found.
  static constexpr std::string_view kNamesAsked[kNames] = {
      "font-family", "face", "font-size", "size", "font-style", "font-weight",
      "text-decoration", "color"};
  int found[kNames];
  attrs.IndexesOfNames(kNamesAsked, found);
  // Looks up attribute a and falls back to b when a is absent; b = -1 means there is no fallback.
  // The choice goes by presence, so an unreadable font-size does not make size count instead.
  auto value = [&](int a, int b, std::string_view& out) {
    int i = found[a];
    if (i < 0 && b >= 0) i = found[b];
    if (i < 0) return false;
    out = attrs[static_cast<size_t>(i)].Value;
    return true;
  };
  std::string_view v;

  if (value(kFamily, kFace, v)) {
    std::string name = FirstListItem(v);
    if (!name.empty()) font.FontName = name;
  }

  if (value(kFontSize, kSize, v)) {
    // Keywords step by a factor of 1.2 around D. With D = 10, large is 12, x-large 14.4 and
    // xx-large 17.28; small is 8.33, x-small 6.94, and xx-small would be 5.79 and is raised to 6.
    const double D = defaultSize;
    const double S = font.Size;
    double size = font.Size;
    bool set = true;
    auto atLeast6 = [](double x) { return x < 6 ? 6.0 : x; };
    if (v == "medium" || v == "3") {
      size = D;
    } else if (v == "large" || v == "4") {
      size = D * 1.2;
    } else if (v == "x-large" || v == "5") {
      size = D * 1.2 * 1.2;
    } else if (v == "xx-large" || v == "6") {
      size = D * 1.2 * 1.2 * 1.2;
    } else if (v == "small" || v == "2") {
      size = atLeast6(D / 1.2);
    } else if (v == "x-small") {
      size = atLeast6(D / 1.2 / 1.2);
    } else if (v == "xx-small" || v == "1") {
      size = atLeast6(D / 1.2 / 1.2 / 1.2);
    } else if (v == "larger") {
      size = S * 1.2;
    } else if (v == "smaller") {
      size = atLeast6(S / 1.2);
    } else if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
      // A signed value counts steps from the default size, not from the current one: with D = 10,
      // "+2" gives 14.4 and "-1" gives 8.33. An unreadable count becomes 0, which gives D itself.
      long long n = 0;
      if (!ReadInteger(v, n)) n = 0;
      size = D * std::pow(1.2, static_cast<double>(n));
    } else if (size_t p = v.find('%'); p != std::string_view::npos) {
      // Percentages are taken of the default size: with D = 10, "150%" gives 15, and "50%" gives
      // 5, raised to 6.
      double x;
      if (ReadPointNumber(v.substr(0, p), x))
        size = atLeast6(std::fabs(x / 100) * D);
      else
        set = false;
    } else if (size_t r = v.find("rem"), e = v.find("em");
               r != std::string_view::npos || e != std::string_view::npos) {
      // "rem" also contains "em" one character later, so its position has to win. For "1.5rem", r
      // is 3 and e is 4; cutting at e would leave "1.5r", which is not a number.
      double x;
      if (ReadPointNumber(v.substr(0, r != std::string_view::npos ? r : e), x))
        size = atLeast6(std::fabs(x) * D);
      else
        set = false;
    } else {
      // An unreadable length leaves the size as it was rather than failing the whole text.
      try {
        size = atLeast6(HTMLLengthStrToPts(v, "pt"));
      } catch (const EReVuriradedoz&) {
        set = false;
      }
    }
    // Large step counts and parsed infinities or NaN end here: "+100" with D = 10 comes to over
    // 800 million, so the font keeps its size.
    if (set && std::isfinite(size) && size < 1e6) font.Size = static_cast<float>(size);
  }

  if (value(kStyle, -1, v)) {
    if (v == "normal")
      font.Style.Exclude(fssItalic);
    else if (v == "italic" || v == "oblique")
      font.Style.Include(fssItalic);
  }
  if (value(kWeight, -1, v)) {
    long long w;
    if (ReadInteger(v, w) && w >= 700) font.Style.Include(fssBold);
  }
  if (value(kDecoration, -1, v)) {
    // Searching for the words, rather than comparing the whole value, lets "underline
    // line-through" set both styles.
    if (v.find("underline") != std::string_view::npos) font.Style.Include(fssUnderline);
    if (v.find("line-through") != std::string_view::npos) font.Style.Include(fssStrikeOut);
  }
  if (value(kColor, -1, v)) font.Color = HTMLColorStrToColor(v);
}

// ---------------------------------------------------------------------------------------------

void TsHTMLScanner::Scan(std::string_view text) {
  // textStart marks the first character not yet reported, and i is where the search goes on. Text
  // is held back until a tag or skipped stretch ends it, so a handler gets it in one piece, before
  // the tag that follows.
  size_t i = 0, textStart = 0;
  const size_t n = text.size();
  std::string upper;
  // Position of the case-insensitive end tag "</name" at or after from; n when there is none.
  auto findEndTag = [&](size_t from, std::string_view name) {
    for (size_t k = text.find("</", from); k != std::string_view::npos; k = text.find("</", k + 2)) {
      // Later matches would have even less room for the name, so the search can stop here. Only
      // the page text is lowered by the | 0x20 above, so name must be passed in lower case.
      if (k + 2 + name.size() > n) break;
      size_t m = 0;
      while (m < name.size() && (text[k + 2 + m] | 0x20) == name[m]) ++m;
      if (m == name.size()) return k;
    }
    return n;
  };
  size_t textEnd = n;  // text after the last tag reaches to here
  while (i < n) {
    if (text[i] != '<') {
      i = text.find('<', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    if (SkipCommentsAndRawText) {
      // 0 can stand for "nothing to skip" because a real skip ends beyond i.
      size_t skipTo = 0;
      if (text.compare(i, 4, "<!--") == 0) {
        size_t e = text.find("-->", i + 4);
        skipTo = e == std::string_view::npos ? n : e + 3;
      } else {
        for (std::string_view name : {std::string_view("script"), std::string_view("style")}) {
          size_t e = i + 1 + name.size();
          if (e >= n) continue;
          size_t m = 0;
          while (m < name.size() && (text[i + 1 + m] | 0x20) == name[m]) ++m;
          // The character after the name must end it; otherwise a tag such as <styles> would be
          // taken for a style element and its content lost.
          char after = text[e];
          if (m == name.size() && (after == '>' || after == ' ' || after == '/' ||
                                   after == '\t' || after == '\n' || after == '\r')) {
            // The search for the end tag ignores any "<" in between, as scripts may contain it.
            // When there is no end tag, the rest of the text is skipped.
            size_t close = findEndTag(e, name);
            size_t gt = close == n ? n : text.find('>', close);
            skipTo = gt == std::string_view::npos ? n : gt + 1;
            break;
          }
        }
      }
      if (skipTo) {
        if (i > textStart) TextFoundHandler(text.substr(textStart, i - textStart));
        // Moving textStart along with i keeps the skipped stretch out of the next piece of text.
        i = textStart = skipTo;
        continue;
      }
    }
    // Find the end of the tag, skipping quoted stretches.
    size_t j = i + 1;
    char quote = 0;
    // Most tags hold no quote before their ">": found with two searches, not byte by byte.
    if (const size_t gt = text.find('>', j); gt != std::string_view::npos) {
      // A quote before the first ">" means that ">" may belong to an attribute value, as in
      // title="a>b". Then j stays behind and the loop below tracks the quotes; otherwise that loop
      // stops at once on j.
      const std::string_view inside = text.substr(j, gt - j);
      if (inside.find('"') == std::string_view::npos && inside.find('\'') == std::string_view::npos)
        j = gt;
    }
    while (j < n) {
      char c = text[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
      ++j;
    }
    if (j >= n) {  // an unfinished tag ends the scan
      // Text before the unfinished tag is still reported after the loop, while the tag itself is
      // dropped: "ab <b" yields "ab ".
      textEnd = i;
      break;
    }
    if (i > textStart) TextFoundHandler(text.substr(textStart, i - textStart));
    std::string_view tag = text.substr(i, j - i + 1);
    // The buffer is reused for the next tag, so a handler must not keep the upper-cased view after
    // it returns. Only a to z change, which leaves multi-byte characters and the length as they
    // are.
    upper.assign(tag);
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    TagFoundHandler(upper, tag);
    i = j + 1;
    textStart = i;
  }
  // The text after the last tag is text like any other.
  if (textEnd > textStart) TextFoundHandler(text.substr(textStart, textEnd - textStart));
}

// ---------------------------------------------------------------------------------------------

TsHTMLAnalyzer::TsHTMLAnalyzer(TsWorkbook* workbook, const TsFont* font, std::string text)
    : workbook_(workbook), text_(std::move(text)) {
  // The checks come before the font is dereferenced below. The font is copied, so tags never alter
  // the caller's font; the workbook is only pointed to and must outlive the analyzer.
  if (!workbook) throw EReVuriradedoz("HTML text is read into a workbook.");
  if (!font) throw EReVuriradedoz("HTML text is read with a font.");
  currentFont_ = *font;
}

void TsHTMLAnalyzer::TextFoundHandler(std::string_view text) {
  // Entities are decoded before counting, because run positions refer to PlainText and not to the
  // markup.
  std::string decoded = PreserveSpaces ? DecodeHTMLEntities(text) : CleanHTMLString(text);
  charCount_ += CountCodePoints(decoded);
  PlainText += decoded;
}

void TsHTMLAnalyzer::TagFoundHandler(std::string_view upperTag, std::string_view tag) {
  // Push must come before the change, as it saves the font that the matching end tag brings back.
  // The run is added last, so it carries the changed font.
  auto styleTag = [&](auto&& change) {
    Push();
    change(currentFont_);
    AddRichTextParam(currentFont_);
  };
  if (upperTag == "<B>" || upperTag == "<STRONG>") {
    styleTag([](TsFont& f) { f.Style.Include(fssBold); });
  } else if (upperTag == "<I>" || upperTag == "<EM>") {
    styleTag([](TsFont& f) { f.Style.Include(fssItalic); });
  } else if (upperTag == "<U>" || upperTag == "<INS>") {
    styleTag([](TsFont& f) { f.Style.Include(fssUnderline); });
  } else if (upperTag == "<S>" || upperTag == "<DEL>") {
    styleTag([](TsFont& f) { f.Style.Include(fssStrikeOut); });
  } else if (upperTag == "<SUP>") {
    styleTag([](TsFont& f) { f.Position = fpSuperscript; });
  } else if (upperTag == "<SUB>") {
    styleTag([](TsFont& f) { f.Position = fpSubscript; });
  } else if (upperTag.substr(0, 6) == "<FONT ") {
    // The attributes are parsed from the tag as written, not from the upper-cased copy, so that
    // values such as font names keep their case. ReadFont reads attrList_, so Parse has to run
    // first.
    Push();
    attrList_.Parse(tag);
    ReadFont(currentFont_);
    AddRichTextParam(currentFont_);
  } else if (upperTag == "<BR>" || upperTag == "<BR/>" || upperTag.substr(0, 4) == "<BR ") {
    // A line break is one character of the plain text. charCount_ must grow with it, or later runs
    // would start one position too early.
    PlainText.push_back('\n');
    ++charCount_;
  } else if (upperTag == "</B>" || upperTag == "</STRONG>" || upperTag == "</I>" ||
             upperTag == "</EM>" || upperTag == "</U>" || upperTag == "</INS>" ||
             upperTag == "</S>" || upperTag == "</DEL>" || upperTag == "</SUP>" ||
             upperTag == "</SUB>" || upperTag == "</FONT>") {
    // End tags share one stack and pop one level whatever their name, which relies on the markup
    // being properly nested.
    ProcessFontRestore();
  }
}

void TsHTMLAnalyzer::ReadFont(TsFont& font) {
  // Relative sizes are based on the workbook's default font, or on 10 pt when it has none.
  const TsFont* def = workbook_->GetDefaultFont();
  ReadHTMLFontAttributes(attrList_, def ? def->Size : 10.0, font);
}

int TsHTMLAnalyzer::GetFontIndex(const TsFont& font) {
  // Looking for an equal font first lets runs with the same look share one index instead of adding
  // a font for each tag.
  int i = workbook_->FindFont(font.FontName, font.Size, font.Style, font.Color, font.Position);
  if (i >= 0) return i;
  return workbook_->AddFontObject(std::make_unique<TsFont>(font));
}

void TsHTMLAnalyzer::AddRichTextParam(const TsFont& font, int32_t hyperlinkIndex) {
  TsRichTextParam p;
  // The run begins at the character still to come: after "a " charCount_ is 2, so a <b> there
  // starts a run at 3.
  p.FirstIndex = charCount_ + 1;
  p.FontIndex = GetFontIndex(font);
  p.HyperlinkIndex = hyperlinkIndex;
  // Tags with no text between them share a position, and the last one wins. In "<b><i>x" the
  // second run already holds bold and italic, so replacing the first loses nothing and positions
  // stay distinct.
  if (!RichTextParams.empty() && RichTextParams.back().FirstIndex == p.FirstIndex)
    RichTextParams.back() = p;
  else
    RichTextParams.push_back(p);
}

void TsHTMLAnalyzer::ProcessFontRestore() {
  // An end tag with nothing open is ignored.
  if (fontStack_.empty()) return;
  int index = fontStack_.back();
  fontStack_.pop_back();
  if (index < 0) return;
  // The restored font applies from the next character, so it needs a run of its own. Without one
  // the closed style would go on to the end of the text.
  if (const TsFont* f = workbook_->GetFont(index)) currentFont_ = *f;
  AddRichTextParam(currentFont_);
}

void HTMLToRichText(TsWorkbook* workbook, const TsFont* cellFont, std::string_view htmlText,
                    std::string& plainText, TsRichTextParams& richTextParams) {
  std::string text(htmlText);
  // This closing tag matches no branch of TagFoundHandler, so it adds neither text nor a run.
  text += "<end>";
  TsHTMLAnalyzer analyzer(workbook, cellFont, std::move(text));
  analyzer.PreserveSpaces = true;
  analyzer.Exec();
  plainText = std::move(analyzer.PlainText);
  // "<b>ab</b>" gives runs at 1 and 3 for 2 code points, so the check below drops the second.
  // Testing the last run is enough, as AddRichTextParam keeps one run per position.
  richTextParams = std::move(analyzer.RichTextParams);
  // A run opened or closed at the very end has no characters.
  if (!richTextParams.empty() && richTextParams.back().FirstIndex > CountCodePoints(plainText))
    richTextParams.pop_back();
}

// ---------------------------------------------------------------------------------------------

TsHTMLComposer::TsHTMLComposer(TsWorkbook* workbook, const TsFont* cellFont,
                               std::string_view prefix, int tagCase, TsMarkupEscaper escaper)
    : workbook_(workbook),
      cellFont_(cellFont),
      prefix_(prefix),
      tagCase_(tagCase),
      escaper_(escaper) {}

void TsHTMLComposer::AppendText(std::string& out, std::string_view text) const {
  if (escaper_)
    escaper_(out, text);
  else
    out.append(text);
}

std::string TsHTMLComposer::FixTagCase(std::string_view name) const {
  std::string s(name);
  for (size_t i = 0; i < s.size(); ++i) {
    char& c = s[i];
    // Case 2 raises the first letter only: "font" becomes "Font", against "FONT" in case 1 and
    // "font" otherwise.
    bool up = tagCase_ == 1 || (tagCase_ == 2 && i == 0);
    if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Relies on Exec having filled text_, runs_ and offsets_. Index -1 stands for the text before the
// first run; other indexes reach from their run's start to the next run's start or the end of the
// text.
std::string TsHTMLComposer::GetTextOfRichTextParam(int index) const {
  const TsRichTextParams& runs = *runs_;
  const size_t count = offsets_.size() - 1;  // code points
  auto offsetOf = [&](int32_t firstIndex) {
    // Turns a 1-based position into a byte offset, clamped to the text. For "aéb" offsets_ is 0,
    // 1, 3, 4, so position 3 gives byte 3, and positions past the end give 4.
    size_t cp = firstIndex < 1 ? 0 : static_cast<size_t>(firstIndex - 1);
    return offsets_[std::min(cp, count)];
  };
  if (index < 0) {
    size_t end = runs.empty() ? offsets_.back() : offsetOf(runs[0].FirstIndex);
    return std::string(text_.substr(0, end));
  }
  if (static_cast<size_t>(index) >= runs.size()) return "";
  size_t b = offsetOf(runs[static_cast<size_t>(index)].FirstIndex);
  size_t e = static_cast<size_t>(index) + 1 < runs.size()
                 ? offsetOf(runs[static_cast<size_t>(index) + 1].FirstIndex)
                 : offsets_.back();
  // Runs that are empty or out of order give an empty string rather than a wrapped-around length.
  return e > b ? std::string(text_.substr(b, e - b)) : std::string();
}

void TsHTMLComposer::Exec(std::string& html, std::string_view text, const TsRichTextParams& runs) {
  // Text and runs are borrowed, not copied, so they must stay unchanged until the call ends.
  text_ = text;
  runs_ = &runs;
  offsets_.clear();
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets_.push_back(i);
  // The extra entry lets a position just past the last character map to the end of the text; it
  // also keeps offsets_ non-empty for empty text.
  offsets_.push_back(text.size());

  html.clear();
  AppendText(html, GetTextOfRichTextParam(-1));
  for (size_t r = 0; r < runs.size(); ++r) {
    const TsFont* f = workbook_->GetFont(runs[r].FontIndex);
    std::string open, close;
    // When the font is missing or equals the cell's, open and close stay empty and the text is
    // written without markup.
    if (f && cellFont_ && !SameFont(f, cellFont_)) {
      std::string attrs;
      auto attr = [&](const char* name, const std::string& value) {
        attrs += ' ' + prefix_ + FixTagCase(name) + "=\"";
        AppendText(attrs, value);
        attrs += '"';
      };
      if (!SameText(f->FontName, cellFont_->FontName)) {
        std::string_view n = f->FontName;
        // Enclosing quotes are taken off the name, since a double quote would otherwise end the
        // attribute value early.
        if (n.size() >= 2 && (n.front() == '"' || n.front() == '\'') && n.back() == n.front())
          n = n.substr(1, n.size() - 2);
        attr("face", std::string(n));
      }
      if (std::fabs(f->Size - cellFont_->Size) > 0.001) {
        char buf[32];
        // std::to_chars writes a point whatever the locale, so 10.5 becomes "10.5pt". The unit
        // matters when the markup is read back: a bare "3" would be taken for the keyword size.
        auto res = std::to_chars(buf, buf + sizeof buf, f->Size);
        attr("size", std::string(buf, res.ptr) + "pt");
      }
      if (f->Color != cellFont_->Color) {
        // Upper-case digits, as the markup this is meant for has always been written.
        std::string c = ColorToHTMLColorStr(f->Color, false);
        for (char& ch : c)
          if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 32);
        attr("color", c);
      }
      // Collects the element names in opening order, so that walking it backwards closes them
      // properly nested: font, b, i are closed as i, b, font.
      std::vector<std::string> elems;
      if (!attrs.empty()) open += '<' + FixTagCase("font") + attrs + '>';
      if (!attrs.empty()) elems.push_back(FixTagCase("font"));
      const std::pair<TsFontStyle, const char*> styles[] = {
          {fssBold, "b"}, {fssItalic, "i"}, {fssUnderline, "u"}, {fssStrikeOut, "s"}};
      for (auto [style, tag] : styles) {
        if (f->Style.Contains(style)) {
          open += '<' + FixTagCase(tag) + '>';
          elems.push_back(FixTagCase(tag));
        }
      }
      // Normal position has no element of its own, so it is not written even where the cell font
      // is raised or lowered.
      if (f->Position != cellFont_->Position && f->Position != fpNormal) {
        const char* tag = f->Position == fpSuperscript ? "sup" : "sub";
        open += '<' + FixTagCase(tag) + '>';
        elems.push_back(FixTagCase(tag));
      }
      for (auto it = elems.rbegin(); it != elems.rend(); ++it) close += "</" + *it + '>';
    }
    html += open;
    AppendText(html, GetTextOfRichTextParam(static_cast<int>(r)));
    html += close;
  }
}

void RichTextToHTML(TsWorkbook* workbook, const TsFont* cellFont, std::string_view plainText,
                    const TsRichTextParams& richTextParams, std::string& htmlText,
                    std::string_view prefix, int tagCase, TsMarkupEscaper escaper) {
  if (richTextParams.empty()) {
    // The escaper appends, so old content has to be cleared first; assign in the other branch
    // replaces it anyway.
    htmlText.clear();
    if (escaper)
      escaper(htmlText, plainText);
    else
      htmlText.assign(plainText);
    return;
  }
  TsHTMLComposer composer(workbook, cellFont, prefix, tagCase, escaper);
  composer.Exec(htmlText, plainText, richTextParams);
}

}  // namespace orla
