/*
 * Parses CSS-like selector text into a list of complex selectors and tests elements against it.
 * SelectorParser walks the text once, left to right, filling Compound records. Matching then runs
 * right to left, from the element's own compound up through its ancestors. Select walks the tree
 * below a root in document order and collects each element that any complex selector matches.
 */
#include "src/renderer/dom/selector.h"

#include <cctype>

namespace cefimpl {
namespace dom {

namespace {

// Bytes at or above 0x80 count as name characters, so UTF-8 names pass through whole.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         (static_cast<unsigned char>(c) & 0x80);
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class SelectorParser {
 public:
  explicit SelectorParser(const std::string& text) : m_text(text) {}

  // Compounds are separated by blanks (descendant) or '>' (child), and complexes by ','. "div.card
  // > p, #top" yields two complexes; the first has two compounds, with the second marked child. An
  // empty compound anywhere, as in "a," or "> p", fails the whole text.
  bool Run(std::vector<Complex>* list, std::string* error) {
    for (;;) {
      Complex complex;
      SkipSpace();
      bool child = false;
      for (;;) {
        Compound compound;
        if (!ParseCompound(&compound)) {
          *error = "'" + m_text + "' is not a valid selector";
          return false;
        }
        compound.child = child;
        complex.push_back(compound);
        bool space = SkipSpace();
        if (m_pos >= m_text.size() || m_text[m_pos] == ',')
          break;
        child = false;
        if (m_text[m_pos] == '>') {
          child = true;
          ++m_pos;
          SkipSpace();
        } else if (!space) {
          *error = "'" + m_text + "' is not a valid selector";
          return false;
        }
      }
      list->push_back(complex);
      if (m_pos >= m_text.size())
        return true;
      ++m_pos;  // ','
    }
  }

 private:
  bool SkipSpace() {
    size_t start = m_pos;
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
      ++m_pos;
    return m_pos > start;
  }

  std::string Name() {
    size_t start = m_pos;
    while (m_pos < m_text.size() && IsNameChar(m_text[m_pos]))
      ++m_pos;
    return m_text.substr(start, m_pos - start);
  }

  // Only the tag is lowercased; ids, classes and attribute names' values keep their case. Returns
  // false when nothing at all was read.
  bool ParseCompound(Compound* out) {
    bool any = false;
    if (m_pos < m_text.size() && m_text[m_pos] == '*') {
      ++m_pos;
      out->tag = "*";
      any = true;
    } else if (m_pos < m_text.size() && IsNameChar(m_text[m_pos])) {
      out->tag = Lower(Name());
      any = true;
    }
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos];
      if (c == '#' || c == '.') {
        ++m_pos;
        std::string name = Name();
        if (name.empty())
          return false;
        (c == '#' ? out->ids : out->classes).push_back(name);
      } else if (c == '[') {
        ++m_pos;
        SkipSpace();
        Compound::Attr attr;
        attr.name = Lower(Name());
        SkipSpace();
        if (attr.name.empty() || m_pos >= m_text.size())
          return false;
        if (m_text[m_pos] == '=') {
          ++m_pos;
          SkipSpace();
          attr.hasValue = true;
          // A quoted value may hold any character except its own quote. An unquoted value must
          // consist only of name characters.
          if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '\'')) {
            char quote = m_text[m_pos++];
            size_t end = m_text.find(quote, m_pos);
            if (end == std::string::npos)
              return false;
            attr.value = m_text.substr(m_pos, end - m_pos);
            m_pos = end + 1;
          } else {
            attr.value = Name();
            if (attr.value.empty())
              return false;
          }
          SkipSpace();
        }
        if (m_pos >= m_text.size() || m_text[m_pos] != ']')
          return false;
        ++m_pos;
        out->attrs.push_back(attr);
      } else {
        break;
      }
      any = true;
    }
    return any;
  }

  // Refers to the caller's string, so the parser must not outlive it.
  const std::string& m_text;
  size_t m_pos = 0;
};

// Every listed id must equal the element's id, so "#a#b" matches nothing unless a and b are the
// same. [attr] without a value only needs the attribute to be present.
bool MatchesCompound(const Node* node, const Compound& c) {
  if (!node->IsElement())
    return false;
  if (!c.tag.empty() && c.tag != "*" && c.tag != node->tag())
    return false;
  for (const std::string& id : c.ids) {
    const std::string* value = node->GetAttribute("id");
    if (!value || *value != id)
      return false;
  }
  for (const std::string& name : c.classes) {
    if (!node->HasClass(name))
      return false;
  }
  for (const Compound::Attr& attr : c.attrs) {
    const std::string* value = node->GetAttribute(attr.name);
    if (!value || (attr.hasValue && *value != attr.value))
      return false;
  }
  return true;
}

// Compounds [0, last] of |complex| match with compound |last| on |node|.
bool MatchesFrom(const Node* node, const Complex& complex, size_t last) {
  if (!MatchesCompound(node, complex[last]))
    return false;
  if (last == 0)
    return true;
  const Node* up = node->parent();
  // A child step must match the direct parent. A descendant step tries each ancestor in turn,
  // backtracking on failure. For "div p" on a p inside a span inside a div, span fails and div
  // matches.
  if (complex[last].child)
    return up && MatchesFrom(up, complex, last - 1);
  for (; up; up = up->parent()) {
    if (MatchesFrom(up, complex, last - 1))
      return true;
  }
  return false;
}

}  // namespace

bool Selector::Parse(const std::string& text, std::string* error) {
  m_list.clear();
  if (text.find_first_not_of(" \t\r\n\f") == std::string::npos) {
    *error = "'" + text + "' is not a valid selector";
    return false;
  }
  SelectorParser parser(text);
  return parser.Run(&m_list, error);
}

bool Selector::Matches(const Node* element) const {
  for (const Complex& complex : m_list) {
    if (MatchesFrom(element, complex, complex.size() - 1))
      return true;
  }
  return false;
}

std::vector<Node*> Selector::Select(const Node* root, bool first) const {
  std::vector<Node*> out;
  // Depth-first traversal with an explicit stack of (node, next child index) instead of recursion.
  // The root itself is never tested.
  std::vector<std::pair<const Node*, size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.second >= top.first->children().size()) {
      stack.pop_back();
      continue;
    }
    Node* child = top.first->children()[top.second++];
    // Non-element children are skipped and not descended into.
    if (!child->IsElement())
      continue;
    if (Matches(child)) {
      out.push_back(child);
      if (first)
        return out;
    }
    stack.emplace_back(child, 0);
  }
  return out;
}

}  // namespace dom
}  // namespace cefimpl
