// Names of XML read by namespace, whatever prefixes the file chose: a reader matches the
// prefixes it knows ("table:table-cell"), and these rename other prefixes bound to the same
// namespaces to those. A file using the usual prefixes costs only a look at each element's
// attributes for declarations.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <expat.h>
#include <pugixml.hpp>

namespace orla {

// A namespace and the prefix the reader matches for it.
struct TXmlNamespace {
  const char* Prefix;
  const char* Uri;
};

// The declarations in force that differ from the reader's prefixes, scope by scope.
class TXmlPrefixScopes {
 public:
  explicit TXmlPrefixScopes(std::span<const TXmlNamespace> known) : known_(known) {}
  // An attribute of the element at this depth: a declaration ("xmlns", "xmlns:p") is noted.
  void Declare(int depth, std::string_view attr, std::string_view uri);
  // The element at this depth ends: its declarations end too.
  void Close(int depth);
  // Nothing to rename.
  bool Idle() const { return active_ == 0; }
  // The reader's name for name (an element when element is true: those take the default
  // namespace); false when it stays as it is.
  bool Map(std::string_view name, bool element, std::string& out) const;

 private:
  const char* Known(std::string_view uri) const;
  std::span<const TXmlNamespace> known_;
  // prefix -> the prefixes the reader knows for it ("" keeps the name as it is), innermost
  // scope last; a hostile file's thousands of declarations cost one look-up per name.
  absl::flat_hash_map<std::string, std::vector<std::string>> bound_;
  size_t active_ = 0;  // entries of bound_'s vectors
  // The declarations of each open element with any: its depth, then the prefixes it bound.
  std::vector<std::pair<int, std::vector<std::string>>> marks_;
};

// Renames the names of an expat stream (parsed without namespace processing) at its start and
// end tags, in place of the handler's arguments.
class TXmlPrefixMapper {
 public:
  explicit TXmlPrefixMapper(std::span<const TXmlNamespace> known) : scopes_(known) {}
  void Start(const XML_Char*& name, const XML_Char**& atts);
  void End(const XML_Char*& name);
  // No declaration in force renames anything: names are the reader's as they stand.
  bool Idle() const { return scopes_.Idle(); }

 private:
  TXmlPrefixScopes scopes_;
  int depth_ = 0;
  std::string name_, endName_;
  std::vector<std::string> attNames_;
  std::vector<const XML_Char*> atts_;
};

// The same for a whole DOM: element and attribute names renamed in place.
void MapXmlPrefixes(pugi::xml_node root, std::span<const TXmlNamespace> known);

}  // namespace orla
