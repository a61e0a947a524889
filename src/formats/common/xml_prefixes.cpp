/*
 * Rewrites XML names to the prefixes the readers expect, whatever prefixes a document chose, so
 * that readers can compare plain strings. The scopes hold a stack of targets for each renamed
 * prefix; a declaration pushes onto it and the end of its element pops it. Two drivers use them:
 * the start and end handlers of a streamed parse, and a recursive walk that renames a loaded DOM
 * in place. Both take in an element's declarations before mapping its name, and close its depth
 * last.
 */
#include "orla/formats/common/xml_prefixes.h"

#include <cstring>

namespace orla {

namespace {

// "xmlns" or "xmlns:p": true, with p ("" for the default namespace).
bool IsDeclaration(std::string_view attr, std::string_view& prefix) {
  if (attr.size() < 5 || attr.compare(0, 5, "xmlns") != 0) return false;
  if (attr.size() == 5) {
    prefix = {};
    return true;
  }
  if (attr[5] != ':') return false;
  prefix = attr.substr(6);
  return true;
}

inline bool MayDeclare(const char* attr) { return attr[0] == 'x' && std::strncmp(attr, "xmlns", 5) == 0; }

}  // namespace

const char* TXmlPrefixScopes::Known(std::string_view uri) const {
  for (const TXmlNamespace& ns : known_)
    if (uri == ns.Uri) return ns.Prefix;
  return nullptr;
}

// If the reader knows a namespace under the empty prefix and the file binds it to x, x gets an
// empty target and x:row is read as row. If the file binds a known prefix r to an unknown
// namespace, r:id becomes ?r:id.
void TXmlPrefixScopes::Declare(int depth, std::string_view attr, std::string_view uri) {
  std::string_view prefix;
  if (!IsDeclaration(attr, prefix)) return;
  const char* known = Known(uri);
  std::string target;
  bool usual;  // the binding the reader expects anyway
  if (known) {
    target = known;
    usual = prefix == target;
  } else {
    // An unknown namespace under a prefix the reader knows must not match: it gets a name
    // no reader looks for. Another prefix, or the default namespace, stays as it is.
    bool clash = false;
    for (const TXmlNamespace& ns : known_) clash = clash || prefix == ns.Prefix;
    target = clash ? "?" + std::string(prefix) : std::string();
    usual = !clash;
  }
  const std::string key(prefix);
  if (usual) {
    // Only an outer renaming of the same prefix needs undoing.
    auto it = bound_.find(key);
    if (it == bound_.end() || it->second.empty()) return;
    // Mapping the prefix to itself hides the outer renaming until this element closes; Map treats
    // it as no change.
    target = key;
  }
  // A depth gets a mark only when it binds something, so Close can return at once for the others.
  if (marks_.empty() || marks_.back().first != depth) marks_.emplace_back(depth, std::vector<std::string>());
  marks_.back().second.push_back(key);
  bound_[key].push_back(std::move(target));
  ++active_;
}

void TXmlPrefixScopes::Close(int depth) {
  if (marks_.empty() || marks_.back().first != depth) return;
  for (const std::string& key : marks_.back().second) {
    auto it = bound_.find(key);
    it->second.pop_back();
    // Emptied stacks are erased, which lets Map take the back of any stack it finds.
    if (it->second.empty()) bound_.erase(it);
    --active_;
  }
  marks_.pop_back();
}

bool TXmlPrefixScopes::Map(std::string_view name, bool element, std::string& out) const {
  const size_t colon = name.find(':');
  std::string_view prefix, local = name;
  if (colon != std::string_view::npos) {
    prefix = name.substr(0, colon);
    local = name.substr(colon + 1);
  } else if (!element) {
    return false;  // attributes without a prefix belong to no namespace
  }
  auto it = bound_.find(absl::string_view(prefix.data(), prefix.size()));
  if (it == bound_.end()) return false;
  const std::string& target = it->second.back();
  if (target == prefix) return false;
  out = target;
  if (!out.empty()) out += ':';
  out += local;
  return true;
}

// The new pointers refer to this object's buffers, which the next Start overwrites; a handler must
// copy what it keeps.
void TXmlPrefixMapper::Start(const XML_Char*& name, const XML_Char**& atts) {
  ++depth_;
  for (const XML_Char** a = atts; *a; a += 2)
    if (MayDeclare(a[0])) scopes_.Declare(depth_, a[0], a[1]);
  if (scopes_.Idle()) return;
  if (scopes_.Map(name, true, name_)) name = name_.c_str();
  size_t n = 0;
  for (const XML_Char** a = atts; *a; a += 2) ++n;
  // Sized before the loop, because atts_ stores pointers into these strings and growing the vector
  // later could move them.
  attNames_.resize(n);
  atts_.clear();
  size_t i = 0;
  for (const XML_Char** a = atts; *a; a += 2, ++i) {
    atts_.push_back(scopes_.Map(a[0], false, attNames_[i]) ? attNames_[i].c_str() : a[0]);
    atts_.push_back(a[1]);
  }
  atts_.push_back(nullptr);
  atts = atts_.data();
}

void TXmlPrefixMapper::End(const XML_Char*& name) {
  // The name is mapped while the element's own declarations still hold; closing first would leave
  // it unlike its start name.
  if (!scopes_.Idle() && scopes_.Map(name, true, endName_)) name = endName_.c_str();
  scopes_.Close(depth_);
  --depth_;
}

namespace {

// One buffer serves the whole walk because set_name copies the text. The depth is closed after the
// children, so bindings reach the subtree but not the siblings.
void MapNode(pugi::xml_node node, TXmlPrefixScopes& scopes, int depth, std::string& buf) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (MayDeclare(a.name())) scopes.Declare(depth, a.name(), a.value());
  if (!scopes.Idle()) {
    if (scopes.Map(node.name(), true, buf)) node.set_name(buf.c_str());
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
      if (scopes.Map(a.name(), false, buf)) a.set_name(buf.c_str());
  }
  // The DOMs read are bounded in depth by their loader.
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) MapNode(c, scopes, depth + 1, buf);
  scopes.Close(depth);
}

}  // namespace

// Given an element as root, the walk starts there, so declarations on its ancestors are not taken
// into account. A null root does nothing.
void MapXmlPrefixes(pugi::xml_node root, std::span<const TXmlNamespace> known) {
  TXmlPrefixScopes scopes(known);
  std::string buf;
  if (root.type() == pugi::node_document) {
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) MapNode(c, scopes, 1, buf);
  } else if (root) {
    MapNode(root, scopes, 1, buf);
  }
}

}  // namespace orla
