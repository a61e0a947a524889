// File-name wildcard patterns of the file requester: "#?" any text, "?" one character, "#x"
// any repetition of x, "(a|b)" alternatives, "[a-z]" a character class, "~x" anything but x,
// "%" nothing, "'" takes the next character literally. Matching ignores case.
#pragma once

#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <string>

namespace orla::tk {

class FilePattern {
 public:
  // nullopt for a malformed pattern (unbalanced parentheses or brackets).
  static std::optional<FilePattern> Parse(const std::string& pattern);
  bool Match(const std::string& name) const;
  // Globs for a file dialog's name filter ("*.ods", ...); {"*"} when the pattern has no glob form.
  const QStringList& NameFilters() const { return globs_; }

 private:
  QRegularExpression regex_;
  QStringList globs_;
};

// False for a malformed pattern.
bool MatchPatternNoCase(const std::string& pattern, const std::string& name);

// A drawer as the platform names it: "PROGDIR:" (alone or before a path) is the directory
// the program started in; anything else is taken as it is.
std::string ExpandDrawer(const std::string& drawer);

}  // namespace orla::tk
