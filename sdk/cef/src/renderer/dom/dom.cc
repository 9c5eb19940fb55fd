/*
 * Holds a page's DOM as reference-counted nodes, built from markup by the gumbo parser and changed
 * by scripts through Document's methods. The document keeps a registry of every live node by id.
 * It enforces limits on node count, nesting depth and markup size, and reports each limit message
 * once. Each change is recorded either as a text-only change for a known element or as an "other"
 * change. Serialisation can add node ids, current field values and the caret position.
 */
#include "src/renderer/dom/dom.h"

#include <gumbo/gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

namespace cefimpl {
namespace dom {

namespace {

// Works byte by byte, so only single-byte characters are changed.
std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The list ends with a null pointer.
bool OneOf(const std::string& name, const char* const* list) {
  for (; *list; ++list) {
    if (name == *list)
      return true;
  }
  return false;
}

// Void elements take no end tag: the serialiser writes neither children nor a closing tag for
// them, and DepthCut does not count them as open.
const char* const kVoid[] = {"area",  "base",  "br",     "col",  "embed",  "hr",
                             "img",   "input", "link",   "meta", "param",  "source",
                             "track", "wbr",   "keygen", "frame", "basefont", "bgsound", nullptr};
// The text children of these elements are serialised without escaping.
const char* const kRawText[] = {"script",   "style",   "xmp",       "iframe",
                                "noembed",  "noframes", "plaintext", "noscript", nullptr};
// End tags the markup may leave out: they do not deepen the nesting for the depth limit.
const char* const kOptionalEnd[] = {"p",     "li",    "dt",       "dd",       "option", "optgroup",
                                    "tr",    "td",    "th",       "thead",    "tbody",  "tfoot",
                                    "colgroup", "rb", "rt",       "rp",       "rtc",    nullptr};
// Elements whose content the tokenizer reads as text up to their end tag.
const char* const kRawScan[] = {"script", "style",   "textarea", "title",    "xmp",
                                "iframe", "noembed", "noframes", "noscript", nullptr};
// IsTextField looks up an input without a type attribute as an empty name, which the first entry
// matches.
const char* const kTextInputTypes[] = {"",    "text", "search", "password", "email",
                                       "url", "tel",  "number", nullptr};

bool IsVoid(const std::string& tag) {
  return OneOf(tag, kVoid);
}

// Escapes the ampersand in every case. The no-break space is also escaped: its two bytes C2 A0
// become "&nbsp;". Double quotes are escaped only in attribute values, and angle brackets only in
// text. For example, text "a<b&c" becomes "a&lt;b&amp;c".
void EscapeInto(const std::string& text, bool attribute, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      *out += "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      *out += "&nbsp;";
      // Skips the second byte of the no-break space already written.
      ++i;
    } else if (attribute && c == '"') {
      *out += "&quot;";
    } else if (!attribute && c == '<') {
      *out += "&lt;";
    } else if (!attribute && c == '>') {
      *out += "&gt;";
    } else {
      out->push_back(c);
    }
  }
}

std::string GumboTagName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN)
    return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  // For an unknown tag, gumbo trims the original text down to the bare name, and the name is then
  // lowercased.
  return Lower(std::string(piece.data ? piece.data : "", piece.length));
}

// Calls |fn| on each node below |root| in document order until it answers false.
template <typename Fn>
void ForEachDescendant(const Node* root, Fn fn) {
  // Each stack entry holds a node and the index of its next child to visit, so the walk is
  // pre-order without recursion and never visits root itself.
  std::vector<std::pair<const Node*, size_t>> stack;
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.second >= top.first->children().size()) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before fn runs, so the entry already points at the next sibling when a
    // child is pushed.
    const Node* child = top.first->children()[top.second++];
    if (!fn(child))
      return;
    // The child goes on top of the stack, so its whole subtree is visited before its next sibling,
    // which gives document order.
    if (!child->children().empty())
      stack.emplace_back(child, 0);
  }
}

// Counts element levels from node downward; non-elements add nothing. For example, a div holding a
// span that holds text has height 2, and a text node has height 0.
size_t Height(const Node* node) {
  size_t height = 0;
  std::vector<std::pair<const Node*, size_t>> stack;
  stack.emplace_back(node, 1);
  while (!stack.empty()) {
    auto top = stack.back();
    stack.pop_back();
    if (!top.first->IsElement())
      continue;
    height = std::max(height, top.second);
    for (const Node* child : top.first->children())
      stack.emplace_back(child, top.second + 1);
  }
  return height;
}

// Counts node and its ancestors that are elements; the document node is not counted.
size_t DepthOf(const Node* node) {
  size_t depth = 0;
  for (; node; node = node->parent()) {
    if (node->IsElement())
      ++depth;
  }
  return depth;
}

}  // namespace

size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so counting the other bytes counts
    // code points; "é" (C3 A9) counts once.
    if ((c & 0xC0) != 0x80)
      ++n;
  }
  return n;
}

// Gives the byte offset of the code point at index; an index past the end gives the size. For
// example, in "aéb" index 2 gives 3.
size_t Utf8Offset(const std::string& text, size_t index) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (n == index)
        return i;
      ++n;
    }
  }
  return text.size();
}

// Scans the lowercased copy, which has the same byte offsets as the markup. It returns the offset
// of the '<' of the first start tag that would open more than maxDepth elements, or the markup
// size if none does. For example, with maxDepth 2, "<div><div><div>" gives 10. The open stack
// keeps the names in order, and openCount tells whether an end tag matches anything open.
size_t DepthCut(const std::string& markup, size_t maxDepth) {
  std::string lower = Lower(markup);
  std::vector<std::string> open;
  std::unordered_map<std::string, int> openCount;
  size_t pos = 0;
  while ((pos = lower.find('<', pos)) != std::string::npos) {
    size_t start = pos;
    if (lower.compare(pos, 4, "<!--") == 0) {
      size_t end = lower.find("-->", pos + 4);
      // An unterminated comment ends the scan, and the rest counts as within the limit.
      if (end == std::string::npos)
        break;
      pos = end + 3;
      continue;
    }
    size_t p = pos + 1;
    bool closing = p < lower.size() && lower[p] == '/';
    if (closing)
      ++p;
    // A '<' that is not followed by a letter is handled in one of two ways. "<!" and "<?"
    // constructs are skipped to their '>'. Anything else, as in "a < b", is passed over as text.
    if (p >= lower.size() || !std::isalpha(static_cast<unsigned char>(lower[p]))) {
      if (p < lower.size() && (lower[p] == '!' || lower[p] == '?')) {
        size_t end = lower.find('>', p);
        if (end == std::string::npos)
          break;
        pos = end + 1;
      } else {
        pos = p;
      }
      continue;
    }
    size_t nameStart = p;
    while (p < lower.size() && !std::isspace(static_cast<unsigned char>(lower[p])) &&
           lower[p] != '>' && lower[p] != '/')
      ++p;
    std::string name = lower.substr(nameStart, p - nameStart);
    // To the end of the tag; quoted values may hold '>'.
    char quote = 0;
    while (p < lower.size() && (quote || lower[p] != '>')) {
      if (quote && lower[p] == quote)
        quote = 0;
      else if (!quote && (lower[p] == '"' || lower[p] == '\''))
        quote = lower[p];
      ++p;
    }
    // Positioned just after the tag's '>', or at the end if the tag never closes.
    pos = p < lower.size() ? p + 1 : lower.size();
    if (closing) {
      auto it = openCount.find(name);
      // An end tag closes the most recent open element of its name and everything opened after it.
      // For example, with div, span and b open, "</span>" pops b and span. An end tag with nothing
      // open of its name is ignored.
      if (it != openCount.end() && it->second > 0) {
        while (!open.empty()) {
          std::string last = open.back();
          open.pop_back();
          --openCount[last];
          if (last == name)
            break;
        }
      }
      continue;
    }
    if (OneOf(name, kRawScan)) {
      // The content of these elements is skipped to their end tag unscanned, since the tokenizer
      // reads it as text.
      size_t end = lower.find("</" + name, pos);
      pos = end == std::string::npos ? lower.size() : end;
      continue;
    }
    // Void elements, elements with optional end tags, and self-closing tags ending in "/>" are not
    // pushed.
    if (IsVoid(name) || OneOf(name, kOptionalEnd) || (p > 0 && lower[p - 1] == '/'))
      continue;
    if (open.size() >= maxDepth)
      return start;
    open.push_back(name);
    ++openCount[name];
  }
  return markup.size();
}

// ---------------------------------------------------------------------------------------------
// Node

Node::Node(Document* document, NodeType type, std::string tag)
    : m_document(document), m_type(type), m_tag(std::move(tag)) {}

Node::~Node() {
  if (m_document)
    m_document->Forget(this);
}

// The last reference frees the node's subtree from a worklist of its own. Children that other
// references still hold survive as detached roots.
void Node::Release() {
  if (--m_refs > 0)
    return;
  // Without recursion: a deep tree must not exhaust the stack.
  std::vector<Node*> dying{this};
  while (!dying.empty()) {
    Node* node = dying.back();
    dying.pop_back();
    for (Node* child : node->m_children) {
      // The parent link is cleared so a surviving child never points at a freed node.
      child->m_parent = nullptr;
      if (--child->m_refs == 0)
        dying.push_back(child);
    }
    node->m_children.clear();
    delete node;
  }
}

// Returns the first attribute with this exact name; Node does no lowercasing, which Document's
// setters do.
const std::string* Node::GetAttribute(const std::string& name) const {
  for (const auto& attr : m_attrs) {
    if (attr.first == name)
      return &attr.second;
  }
  return nullptr;
}

void Node::SetAttribute(const std::string& name, const std::string& value) {
  for (auto& attr : m_attrs) {
    if (attr.first == name) {
      attr.second = value;
      return;
    }
  }
  m_attrs.emplace_back(name, value);
}

bool Node::RemoveAttribute(const std::string& name) {
  for (auto it = m_attrs.begin(); it != m_attrs.end(); ++it) {
    if (it->first == name) {
      m_attrs.erase(it);
      return true;
    }
  }
  return false;
}

// Matches whole whitespace-separated tokens only. For example, with class="big red", "red" matches
// but "re" does not; an empty name never matches.
bool Node::HasClass(const std::string& name) const {
  const std::string* classes = GetAttribute("class");
  if (!classes || name.empty())
    return false;
  size_t pos = 0;
  const std::string& text = *classes;
  while (pos < text.size()) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
      ++pos;
    size_t end = pos;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    if (end > pos && text.compare(pos, end - pos, name) == 0 && end - pos == name.size())
      return true;
    pos = end;
  }
  return false;
}

bool Node::IsTextField() const {
  if (m_tag == "textarea")
    return true;
  if (m_tag != "input")
    return false;
  const std::string* type = GetAttribute("type");
  // The type is compared in lower case, and a missing type counts as a text field.
  return OneOf(type ? Lower(*type) : std::string(), kTextInputTypes);
}

std::string Node::Value() const {
  // Once SetValue has run, the stored value wins over the value attribute or, for a text area, its
  // text content.
  if (m_hasValue)
    return m_value;
  if (m_tag == "textarea")
    return Document::TextContent(this);
  const std::string* value = GetAttribute("value");
  return value ? *value : std::string();
}

void Node::SetValue(const std::string& value) {
  m_value = value;
  m_hasValue = true;
  // The caret goes to the end of the new value, counted in code points.
  caret = Utf8Length(value);
}

// ---------------------------------------------------------------------------------------------
// Document

Document::Document(Limits limits) : m_limits(limits) {
  m_root = NewNode(NodeType::kDocument, "#document");
  // The document's own reference keeps the root alive until the destructor releases it.
  m_root->AddRef();
}

Document::~Document() {
  // The focus reference and the listeners go first, while every node is still in the registry.
  m_focused = NodeRef();
  DropAllListeners();
  Node* root = m_root;
  m_root = nullptr;
  root->Release();
  // Nodes that scripts still hold live on without a document.
  for (auto& entry : m_nodes)
    entry.second->m_document = nullptr;
  m_nodes.clear();
}

Node* Document::NewNode(NodeType type, const std::string& tag) {
  // The registry holds every live node, detached ones included, so nodes kept alive by scripts
  // count against the limit.
  if (m_nodes.size() >= m_limits.maxNodes) {
    Limit("the document holds " + std::to_string(m_limits.maxNodes) +
          " nodes, its limit: no more are made");
    return nullptr;
  }
  Node* node = new Node(this, type, tag);
  // Ids start at 1 and are never reused, so a stale id finds nothing rather than another node.
  node->m_id = ++m_nextId;
  m_nodes[node->m_id] = node;
  return node;
}

// Runs from each node's destructor: it takes the node out of the registry and hands the node's
// listener handles to the host to drop.
void Document::Forget(Node* node) {
  m_nodes.erase(node->m_id);
  std::vector<Listener> listeners;
  listeners.swap(node->listeners);
  if (m_host) {
    for (const Listener& listener : listeners)
      m_host->Drop(listener.handle);
  }
}

void Document::DropAllListeners() {
  // Collected first: dropping a function may free nodes, and with them entries of m_nodes.
  std::vector<int> handles;
  for (auto& entry : m_nodes) {
    for (const Listener& listener : entry.second->listeners)
      handles.push_back(listener.handle);
    entry.second->listeners.clear();
  }
  if (m_host) {
    for (int handle : handles)
      m_host->Drop(handle);
  }
}

void Document::Changed() {
  // Inside a text-only change (m_textOnly above zero) the "other" flag is left alone; onChange is
  // called either way.
  if (m_textOnly == 0)
    m_changes.other = true;
  if (onChange)
    onChange();
}

void Document::TextChanged(Node* element) {
  // Only connected elements are recorded, each id once. Other text changes set neither a text
  // entry nor the "other" flag.
  if (element && element->IsElement() && IsConnected(element)) {
    auto& texts = m_changes.texts;
    if (std::find(texts.begin(), texts.end(), element->id()) == texts.end())
      texts.push_back(element->id());
  }
  ++m_textOnly;
  Changed();
  --m_textOnly;
}

// Succeeds only if every id names a connected element strictly inside the body whose children are
// all text nodes; their texts are joined. For example, "<p>a<b>x</b></p>" fails on the b child. On
// failure, texts may hold the entries gathered before it.
bool Document::TextsOf(const std::vector<int>& ids,
                       std::vector<std::pair<int, std::string>>* texts) const {
  Node* inBody = body();
  for (int id : ids) {
    Node* node = NodeById(id);
    if (!node || !node->IsElement() || node->children().empty() || !IsConnected(node))
      return false;
    std::string text;
    for (const Node* child : node->children()) {
      if (child->type() != NodeType::kText)
        return false;
      text += child->data;
    }
    const Node* up = node;
    while (up && up != inBody)
      up = up->parent();
    if (!up || node == inBody)
      return false;
    texts->emplace_back(id, std::move(text));
  }
  return true;
}

Document::Changes Document::TakeChanges() {
  // The members are reset afterwards, so the next caller starts from no changes.
  Changes changes = std::move(m_changes);
  m_changes = Changes();
  return changes;
}

void Document::Limit(const std::string& text) {
  // Once each: a script that runs into a limit in a loop must not flood the log.
  if (onLimit && m_limitsTold.insert(text).second)
    onLimit(text);
}

bool Document::IsConnected(const Node* node) const {
  // A node is connected when its parent chain reaches the root.
  while (node && node != m_root)
    node = node->m_parent;
  return node != nullptr;
}

void Document::ForEachNode(const std::function<void(Node*)>& fn) const {
  for (const auto& entry : m_nodes)
    fn(entry.second);
}

void Document::NotifyConnect(Node* node, bool connected) {
  if (!onConnect)
    return;
  // Only nodes with a wrapper are reported: node first, then its descendants in document order,
  // all gathered before any callback runs.
  std::vector<Node*> wrapped;
  if (node->wrapper)
    wrapped.push_back(node);
  ForEachDescendant(node, [&](const Node* n) {
    if (n->wrapper)
      wrapped.push_back(const_cast<Node*>(n));
    return true;
  });
  for (Node* n : wrapped)
    onConnect(n, connected);
}

NodeRef Document::CreateElement(const std::string& tag) {
  // The tag is lowercased; at the node limit the reference is empty.
  return NodeRef(NewNode(NodeType::kElement, Lower(tag)));
}

NodeRef Document::CreateText(const std::string& data) {
  Node* node = NewNode(NodeType::kText, "#text");
  if (node)
    node->data = data;
  return NodeRef(node);
}

NodeRef Document::CreateComment(const std::string& data) {
  Node* node = NewNode(NodeType::kComment, "#comment");
  if (node)
    node->data = data;
  return NodeRef(node);
}

Node* Document::documentElement() const {
  // The first element child of the document, if any.
  for (Node* child : m_root->children()) {
    if (child->IsElement())
      return child;
  }
  return nullptr;
}

Node* Document::head() const {
  Node* html = documentElement();
  if (!html)
    return nullptr;
  for (Node* child : html->children()) {
    if (child->IsElement() && child->tag() == "head")
      return child;
  }
  return nullptr;
}

Node* Document::body() const {
  Node* html = documentElement();
  if (!html)
    return nullptr;
  for (Node* child : html->children()) {
    if (child->IsElement() && child->tag() == "body")
      return child;
  }
  return nullptr;
}

Node* Document::NodeById(int id) const {
  auto it = m_nodes.find(id);
  return it == m_nodes.end() ? nullptr : it->second;
}

Node* Document::ElementById(const std::string& id) const {
  Node* found = nullptr;
  if (id.empty())
    return nullptr;
  // Searches connected nodes only, in document order, and returns the first match.
  ForEachDescendant(m_root, [&](const Node* node) {
    const std::string* value = node->IsElement() ? node->GetAttribute("id") : nullptr;
    if (value && *value == id) {
      found = const_cast<Node*>(node);
      return false;
    }
    return true;
  });
  return found;
}

bool Document::InsertBefore(Node* parent, Node* child, Node* before, std::string* error) {
  if (!parent || !child || child->m_document != this || parent->m_document != this) {
    *error = "the node is not of this document";
    return false;
  }
  if (parent->type() != NodeType::kElement && parent->type() != NodeType::kDocument) {
    *error = "only elements and the document hold children";
    return false;
  }
  if (child->type() == NodeType::kDocument) {
    *error = "the document cannot be inserted";
    return false;
  }
  for (Node* up = parent; up; up = up->m_parent) {
    if (up == child) {
      *error = "the new child is an ancestor of the parent";
      return false;
    }
  }
  if (before && before->m_parent != parent) {
    *error = "the node before which to insert is not a child of this node";
    return false;
  }
  // Compares the depth the moved subtree would reach with the limit. For example, a parent at
  // depth 3 (html, body, div) and a child subtree of height 2 need a maxDepth of at least 5.
  if (DepthOf(parent) + Height(child) > m_limits.maxDepth) {
    *error = "the tree would nest deeper than " + std::to_string(m_limits.maxDepth) + " elements";
    Limit(*error);
    return false;
  }
  // Inserting a node before itself leaves the tree as it is; the check above has already shown it
  // is a child of parent.
  if (before == child)
    return true;
  // Holds the child while RemoveChild releases its old parent's reference, so the node is not
  // freed between removal and insertion.
  NodeRef keep(child);
  if (child->m_parent) {
    std::string ignored;
    RemoveChild(child->m_parent, child, &ignored);
  }
  auto& kids = parent->m_children;
  auto at = before ? std::find(kids.begin(), kids.end(), before) : kids.end();
  // With no before node the child goes last.
  kids.insert(at, child);
  child->m_parent = parent;
  // This reference belongs to the new parent.
  child->AddRef();
  if (IsConnected(parent))
    NotifyConnect(child, true);
  Changed();
  return true;
}

bool Document::RemoveChild(Node* parent, Node* child, std::string* error) {
  if (!parent || !child || child->m_parent != parent) {
    *error = "the node to be removed is not a child of this node";
    return false;
  }
  NodeRef keep(child);
  // Listeners are told while the child is still attached and connected.
  if (IsConnected(parent))
    NotifyConnect(child, false);
  auto& kids = parent->m_children;
  kids.erase(std::find(kids.begin(), kids.end(), child));
  child->m_parent = nullptr;
  // If the focused node is the child or lies inside it, the focus is dropped.
  if (m_focused) {
    for (Node* up = m_focused.get(); up; up = up->m_parent) {
      if (up == child) {
        m_focused = NodeRef();
        break;
      }
    }
  }
  Changed();
  // Last of all: keep still holds the child, so this release cannot free it before the method
  // returns.
  child->Release();
  return true;
}

void Document::RemoveAllChildren(Node* parent) {
  if (parent->m_children.empty())
    return;
  // Focus on parent itself stays; focus anywhere below it is dropped.
  if (m_focused && m_focused.get() != parent) {
    Node* up = m_focused.get();
    while (up && up != parent)
      up = up->m_parent;
    if (up) {  // below |parent|: it goes with the children
      m_focused = NodeRef();
      // Set directly because Changed may be running in text-only mode when called from
      // SetTextContent.
      m_changes.other = true;  // its caret is no longer painted
    }
  }
  if (IsConnected(parent)) {
    for (Node* child : parent->m_children)
      NotifyConnect(child, false);
  }
  std::vector<Node*> children;
  children.swap(parent->m_children);
  for (Node* child : children)
    child->m_parent = nullptr;
  Changed();
  // The releases come after Changed, so children no longer referenced are freed only after the
  // change is reported.
  for (Node* child : children)
    child->Release();
}

void Document::SetTextContent(Node* node, const std::string& text) {
  if (node->type() == NodeType::kText || node->type() == NodeType::kComment) {
    SetText(node, text);
    return;
  }
  // The counter makes the removal and the append count as text-only changes.
  ++m_textOnly;
  RemoveAllChildren(node);
  bool whole = true;
  if (!text.empty()) {
    NodeRef textNode = CreateText(text);
    std::string ignored;
    whole = textNode && AppendChild(node, textNode.get(), &ignored);
  }
  --m_textOnly;
  // If the new text arrived, the element is recorded as a text change; empty text leaves it
  // childless and is recorded the same way.
  if (whole) {
    TextChanged(node);
  } else {
    Changed();  // the text could not be made (node limit): children went, nothing came
  }
}

void Document::SetText(Node* node, const std::string& data) {
  node->data = data;
  if (node->type() == NodeType::kText) {
    // A text node's change is recorded on its parent element; a comment's change counts as
    // "other".
    TextChanged(node->parent());
  } else {
    Changed();
  }
}

void Document::SetAttribute(Node* node, const std::string& name, const std::string& value) {
  // Attribute names are lowercased here, matching the parser's.
  node->SetAttribute(Lower(name), value);
  Changed();
}

bool Document::RemoveAttribute(Node* node, const std::string& name) {
  bool removed = node->RemoveAttribute(Lower(name));
  if (removed)
    Changed();
  return removed;
}

void Document::SetValue(Node* node, const std::string& value) {
  node->SetValue(value);
  Changed();
}

void Document::Parse(const std::string& markup) {
  RemoveAllChildren(m_root);
  // Cleared before the rebuild; BuildFragment sets it again if the new markup has a doctype.
  m_hasDoctype = false;
  BuildFragment(m_root, markup, std::string());
}

bool Document::SetInnerHtml(Node* parent, const std::string& markup, std::string* error) {
  if (!parent->IsElement()) {
    *error = "only elements take markup";
    return false;
  }
  RemoveAllChildren(parent);
  size_t depth = DepthOf(parent);
  // Depth inside the fragment is counted from the parent, so the limit shrinks to the room left
  // below it. For example, maxDepth 100 and a parent at depth 4 leave 96. The saved limits are
  // restored before Changed.
  size_t room = depth < m_limits.maxDepth ? m_limits.maxDepth - depth : 0;
  Limits saved = m_limits;
  m_limits.maxDepth = room;
  bool whole = BuildFragment(parent, markup, parent->tag());
  m_limits = saved;
  Changed();
  return whole;
}

// Three limits apply in turn: the byte cut, the depth cut found by DepthCut, and, while the tree
// is built, the depth and node limits. The result is false if any of them dropped content.
bool Document::BuildFragment(Node* parent, const std::string& markup, const std::string& context) {
  bool whole = true;
  size_t cut = std::min(markup.size(), m_limits.maxMarkupBytes);
  if (cut < markup.size()) {
    Limit("markup of " + std::to_string(markup.size()) + " bytes cut at " +
          std::to_string(cut) + " bytes");
    whole = false;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(markup[cut]) & 0xC0) == 0x80)
      --cut;
  }
  size_t deep = DepthCut(markup.substr(0, cut), m_limits.maxDepth);
  if (deep < cut) {
    Limit("markup nests deeper than " + std::to_string(m_limits.maxDepth) +
          " elements: cut at byte " + std::to_string(deep));
    whole = false;
    cut = deep;
  }
  std::string input = markup.substr(0, cut);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  bool fragment = parent->type() != NodeType::kDocument;
  if (fragment) {
    GumboTag tag = gumbo_tag_enum(context.c_str());
    // A context tag that gumbo does not know is parsed as if inside a div.
    options.fragment_context = tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_LAST ? GUMBO_TAG_DIV
                                                                                 : tag;
  }
  GumboOutput* output = gumbo_parse_with_options(&options, input.data(), input.size());
  if (!output)
    return false;
  if (!fragment && output->document->v.document.has_doctype)
    m_hasDoctype = true;
  // For a fragment, the nodes are the children of gumbo's root element; for a document, the
  // document's own children.
  const GumboVector* top =
      fragment ? &output->root->v.element.children : &output->document->v.document.children;
  // Work items: the parser's children, our parent, and the parent's depth below |parent|.
  struct Work {
    const GumboVector* children;
    Node* parent;
    size_t depth;
  };
  // A stack of work items: each item appends all children of one parent in order and pushes one
  // item for each element child. Node ids are therefore not in document order.
  std::vector<Work> work{{top, parent, 0}};
  bool full = false;  // the node limit was reached
  while (!work.empty() && !full) {
    Work item = work.back();
    work.pop_back();
    for (unsigned i = 0; i < item.children->length && !full; ++i) {
      const GumboNode* g = static_cast<const GumboNode*>(item.children->data[i]);
      NodeRef node;
      if (g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE) {
        // A too-deep element is left out with its whole subtree; its siblings are still handled.
        if (item.depth + 1 > m_limits.maxDepth) {
          Limit("markup nests deeper than " + std::to_string(m_limits.maxDepth) +
                " elements: the deeper elements are left out");
          whole = false;
          continue;
        }
      node = CreateElement(GumboTagName(g->v.element));
        if (!node) {
          whole = false;
          break;
        }
        const GumboVector& attrs = g->v.element.attributes;
        for (unsigned a = 0; a < attrs.length; ++a) {
          const GumboAttribute* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
          // Set on the node directly, so building raises no change per attribute.
          node->SetAttribute(Lower(attr->name), attr->value);
        }
      } else if (g->type == GUMBO_NODE_COMMENT) {
        node = CreateComment(g->v.text.text);
      } else if (g->type == GUMBO_NODE_TEXT || g->type == GUMBO_NODE_WHITESPACE ||
                 g->type == GUMBO_NODE_CDATA) {
        node = CreateText(g->v.text.text);
      } else {
        // Node kinds not copied into the tree are skipped.
        continue;
      }
      if (!node) {
        whole = false;
        full = true;
        break;
      }
      // Appended directly: the parser's tree is already sound and within the depth limit.
      item.parent->m_children.push_back(node.get());
      node->m_parent = item.parent;
      // This is the parent's reference; the local NodeRef drops its own at the end of the
      // iteration.
      node->AddRef();
      if (node->IsElement() && g->v.element.children.length)
        work.push_back({&g->v.element.children, node.get(), item.depth + 1});
    }
  }
  // Freed only after every text and attribute has been copied into our nodes.
  gumbo_destroy_output(&options, output);
  return whole;
}

// ---------------------------------------------------------------------------------------------
// Serialisation

void Document::SerializeInto(const Node* start, bool self, bool ids, std::string* out) const {
  // Each element is pushed a second time as a closing frame, so its end tag follows its children.
  struct Frame {
    const Node* node;
    bool closing;
  };
  std::vector<Frame> stack;
  auto pushChildren = [&](const Node* node) {
    // A text field's current value stands in for a text area's children.
    if (ids && node->tag() == "textarea") {
      EscapeInto(node->Value(), false, out);
      return;
    }
    // Children are pushed in reverse so the first child comes off the stack first.
    for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
      stack.push_back({*it, false});
  };
  if (self)
    stack.push_back({start, false});
  else
    pushChildren(start);
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    const Node* node = frame.node;
    if (frame.closing) {
      out->append("</").append(node->tag()).push_back('>');
      continue;
    }
    switch (node->type()) {
      case NodeType::kElement: {
        out->push_back('<');
        out->append(node->tag());
        bool field = ids && node->IsTextField() && node->tag() == "input";
        for (const auto& attr : node->attributes()) {
          // Existing id and caret attributes are left out so they are not written twice, and a
          // text input's value attribute gives way to its current value.
          if (ids && (attr.first == "data-znode" || attr.first == "data-zcaret" ||
                      (field && attr.first == "value")))
            continue;
          out->push_back(' ');
          out->append(attr.first);
          out->append("=\"");
          EscapeInto(attr.second, true, out);
          out->push_back('"');
        }
        if (ids) {
          char number[24];
          snprintf(number, sizeof(number), "%d", node->id());
          out->append(" data-znode=\"").append(number).push_back('"');
          if (field) {
            out->append(" value=\"");
            EscapeInto(node->Value(), true, out);
            out->push_back('"');
          }
          // Only the focused element carries its caret, in code points.
          if (node == m_focused.get())
            out->append(" data-zcaret=\"" + std::to_string(node->caret) + "\"");
        }
        out->push_back('>');
        // A void element gets no closing tag and no children, even if it holds some.
        if (IsVoid(node->tag()))
          break;
        stack.push_back({node, true});
        pushChildren(node);
        break;
      }
      case NodeType::kText: {
        const Node* parent = node->parent();
        // Text inside raw-text elements such as script is written as it is.
        if (parent && parent->IsElement() && OneOf(parent->tag(), kRawText))
          *out += node->data;
        else
          EscapeInto(node->data, false, out);
        break;
      }
      case NodeType::kComment:
        *out += "<!--" + node->data + "-->";
        break;
      case NodeType::kDocument:
        pushChildren(node);
        break;
    }
  }
}

std::string Document::Serialize(bool node_ids) const {
  std::string out;
  // The buffer is sized from the previous result plus an eighth, in the expectation of output of
  // similar size.
  out.reserve(m_lastSize + m_lastSize / 8);
  out = m_hasDoctype ? "<!DOCTYPE html>" : "";
  SerializeInto(m_root, false, node_ids, &out);
  m_lastSize = out.size();
  return out;
}

std::string Document::InnerHtml(const Node* node, bool node_ids) const {
  std::string out;
  // Only the children of node.
  SerializeInto(node, false, node_ids, &out);
  return out;
}

std::string Document::OuterHtml(const Node* node, bool node_ids) const {
  std::string out;
  // Node itself together with its children.
  SerializeInto(node, true, node_ids, &out);
  return out;
}

// Text and comment nodes return their data. For other nodes, the text of every descendant text
// node is joined in document order, and comments are left out.
std::string Document::TextContent(const Node* node) {
  if (node->type() == NodeType::kText || node->type() == NodeType::kComment)
    return node->data;
  std::string out;
  ForEachDescendant(node, [&](const Node* n) {
    if (n->type() == NodeType::kText)
      out += n->data;
    return true;
  });
  return out;
}

}  // namespace dom
}  // namespace cefimpl
