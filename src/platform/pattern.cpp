/*
 * Translates a file-name pattern into an anchored regular expression and, when the pattern allows
 * it, a list of dialog globs. The translator walks the text once: Alternatives splits at "|",
 * Sequence joins items, and Item reads one element and calls back into the others for groups,
 * repeats and negations. They share the read position, the nesting depth and a flag that is
 * cleared as soon as the glob form is lost. Parse compiles the result and Match applies it.
 * ExpandDrawer separately resolves drawers against the directory read at start-up.
 */
#include "orla/platform/pattern.h"

#include <QDir>

namespace orla::tk {

namespace {

// Recursive-descent translation into a regular expression and, where the pattern allows it,
// into a list of globs.
class Translator {
 public:
  explicit Translator(const QString& p) : p_(p) {}

  bool Run(QString& regex, QStringList& globs) {
    globOk_ = true;
    QStringList g;
    // A stray ")" ends Sequence early and leaves the position short of the end, so the length
    // check refuses "a)b".
    if (!Alternatives(regex, g) || pos_ != p_.size()) return false;
    globs = globOk_ ? g : QStringList{QStringLiteral("*")};
    return true;
  }

 private:
  static constexpr int kMaxGlobs = 64;
  static constexpr int kMaxDepth = 100;

  bool Alternatives(QString& re, QStringList& globs) {
    QString alt;
    QStringList g;
    if (!Sequence(alt, g)) return false;
    re = alt;
    globs = g;
    while (pos_ < p_.size() && p_[pos_] == '|') {
      ++pos_;
      if (!Sequence(alt, g)) return false;
      re += '|' + alt;
      globs += g;
    }
    if (globs.size() > kMaxGlobs) globOk_ = false;
    return true;
  }

  bool Sequence(QString& re, QStringList& globs) {
    re.clear();
    // One empty glob is the neutral start for the product below. An empty list would make every
    // product empty.
    globs = QStringList{QString()};
    while (pos_ < p_.size() && p_[pos_] != '|' && p_[pos_] != ')') {
      QString itemRe;
      QStringList itemGlobs;
      if (!Item(itemRe, itemGlobs)) return false;
      re += itemRe;
      // Each glob so far is joined with each glob of the item: "(a|b)(c|d)" gives ac, ad, bc and
      // bd.
      QStringList next;
      for (const QString& a : globs)
        for (const QString& b : itemGlobs) next += a + b;
      // Products double with each two-way group, so the list is cut back here. Run then ignores
      // it, because the flag is down, and the regular expression is built on as usual.
      if (next.size() > kMaxGlobs) {
        globOk_ = false;
        next = QStringList{QString()};
      }
      globs = next;
    }
    return true;
  }

  bool Item(QString& re, QStringList& globs) {
    // Groups, repeats and negations nest through here: a pattern nested deeper than any
    // real one is refused rather than allowed to exhaust the stack.
    struct Depth {
      int& d;
      explicit Depth(int& v) : d(v) { ++d; }
      ~Depth() { --d; }
    } depth(depth_);
    if (depth_ > kMaxDepth) return false;
    QChar c = p_[pos_++];
    if (c == '#') {
      if (pos_ >= p_.size()) return false;
      if (p_[pos_] == '?') {
        ++pos_;
        re = QStringLiteral(".*");
        globs = QStringList{QStringLiteral("*")};
        return true;
      }
      QString inner;
      QStringList g;
      if (!Item(inner, g)) return false;
      // "#a" becomes "(?:a)*". The group makes the star cover a whole item such as "(ab)", not
      // just its last character.
      re = "(?:" + inner + ")*";
      globOk_ = false;
      return true;
    }
    if (c == '?') {
      re = QStringLiteral(".");
      globs = QStringList{QStringLiteral("?")};
      return true;
    }
    if (c == '*') {
      re = QStringLiteral(".*");
      globs = QStringList{QStringLiteral("*")};
      return true;
    }
    if (c == '%') {
      re.clear();
      globs = QStringList{QString()};
      return true;
    }
    if (c == '(') {
      QString inner;
      if (!Alternatives(inner, globs)) return false;
      if (pos_ >= p_.size() || p_[pos_] != ')') return false;
      ++pos_;
      re = "(?:" + inner + ")";
      return true;
    }
    if (c == ')' || c == '|') return false;
    if (c == '~') {
      if (pos_ >= p_.size()) return false;
      QString inner;
      QStringList g;
      if (!Item(inner, g)) return false;
      // The lookahead tests the rest of the name up to its end: "~(b)" rejects "b" but accepts
      // "bc" and the empty name.
      re = "(?:(?!(?:" + inner + ")$).*)";
      globOk_ = false;
      return true;
    }
    if (c == '[') {
      QString cls = QStringLiteral("[");
      if (pos_ < p_.size() && p_[pos_] == '~') {
        cls += '^';
        ++pos_;
      }
      bool closed = false;
      while (pos_ < p_.size()) {
        QChar d = p_[pos_++];
        if (d == ']') {
          closed = true;
          break;
        }
        // These three would change the meaning of the class. "-" passes unescaped, so ranges such
        // as "a-z" keep working.
        if (d == '\\' || d == '[' || d == '^') cls += '\\';
        cls += d;
      }
      if (!closed || cls == "[" || cls == "[^") return false;
      re = cls + ']';
      globOk_ = false;
      return true;
    }
    if (c == '\'') {
      if (pos_ >= p_.size()) return false;
      c = p_[pos_++];
    }
    re = QRegularExpression::escape(QString(c));
    // As a literal, such a character would act as a wildcard in a glob, so the glob form is given
    // up.
    if (c == '*' || c == '?' || c == '[' || c == ']') globOk_ = false;
    globs = QStringList{QString(c)};
    return true;
  }

  QString p_;
  qsizetype pos_ = 0;
  bool globOk_ = true;
  int depth_ = 0;
};

}  // namespace

std::optional<FilePattern> FilePattern::Parse(const std::string& pattern) {
  QString re;
  FilePattern fp;
  Translator t(QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size())));
  if (!t.Run(re, fp.globs_)) return std::nullopt;
  // The group keeps the anchors around all alternatives. Without it "a|b" would also match "ax",
  // since "\A" would bind to the first branch alone.
  fp.regex_ = QRegularExpression("\\A(?:" + re + ")\\z",
                                 QRegularExpression::CaseInsensitiveOption |
                                     QRegularExpression::DotMatchesEverythingOption);
  // Catches what the translator lets through, such as the reversed range "[z-a]".
  if (!fp.regex_.isValid()) return std::nullopt;
  return fp;
}

bool FilePattern::Match(const std::string& name) const {
  // A match that runs into the engine's limits counts as no match.
  return regex_.match(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))).hasMatch();
}

bool MatchPatternNoCase(const std::string& pattern, const std::string& name) {
  auto fp = FilePattern::Parse(pattern);
  return fp && fp->Match(name);
}

namespace {
const std::string& StartDirectory() {
  static const std::string dir = QDir::currentPath().toStdString();
  return dir;
}
// Taken while static objects are built, before the program can change directory.
[[maybe_unused]] const std::string& gStartDir = StartDirectory();
}  // namespace

std::string ExpandDrawer(const std::string& drawer) {
  static const std::string prefix = "PROGDIR:";
  // The prefix is compared with its case: "PROGDIR:data" becomes the start directory plus "/data".
  if (drawer.compare(0, prefix.size(), prefix) != 0) return drawer;
  std::string rest = drawer.substr(prefix.size());
  if (rest.empty()) return StartDirectory();
  return StartDirectory() + "/" + rest;
}

}  // namespace orla::tk
