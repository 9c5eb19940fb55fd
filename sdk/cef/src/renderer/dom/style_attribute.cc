// The style attribute's declarations by property name, for element.style.
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "src/renderer/dom/dom.h"

namespace cefimpl {
namespace dom {

// Maps a script property name to its CSS name. Each capital letter becomes a hyphen plus the
// lower-case letter, so "backgroundColor" gives "background-color"; only cssFloat is
// special-cased, to "float".
std::string CssName(const std::string& name) {
  if (name == "cssFloat")
    return "float";
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n\f");
  if (b == std::string::npos)
    return std::string();
  size_t e = text.find_last_not_of(" \t\r\n\f");
  return text.substr(b, e - b + 1);
}

// The declarations of a style attribute in order: (name in lower case, value).
std::vector<std::pair<std::string, std::string>> Declarations(const std::string& style) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // Splits on every ';'. The loop runs up to pos == size, so the text after the last ';' is read
  // too. Parts without ':' or with an empty name are skipped.
  while (pos <= style.size()) {
    size_t end = style.find(';', pos);
    if (end == std::string::npos)
      end = style.size();
    std::string part = style.substr(pos, end - pos);
    size_t colon = part.find(':');
    if (colon != std::string::npos) {
      std::string name = Lower(Trim(part.substr(0, colon)));
      if (!name.empty())
        out.emplace_back(name, Trim(part.substr(colon + 1)));
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace

// When a property appears more than once, the last declaration wins; the result is "" when it is
// absent.
std::string StyleProperty(const std::string& style, const std::string& name) {
  std::string css = CssName(name);
  std::string found;
  for (const auto& decl : Declarations(style)) {
    if (decl.first == css)
      found = decl.second;
  }
  return found;
}

// Rewrites the whole attribute in "name: value;" form. The property's first declaration takes the
// new value in place and later duplicates are dropped. An empty value removes the property; a
// property not yet present is appended. "color:red;width:1px" with width "2px" gives "color: red;
// width: 2px;".
std::string WithStyleProperty(const std::string& style,
                              const std::string& name,
                              const std::string& value) {
  std::string css = CssName(name);
  std::string clean = Trim(value);
  // A value cannot end the declaration early or open another.
  if (clean.find_first_of(";{}") != std::string::npos)
    return style;
  std::string out;
  bool placed = false;
  for (const auto& decl : Declarations(style)) {
    if (decl.first == css) {
      if (placed || clean.empty())
        continue;
      placed = true;
      out += (out.empty() ? "" : " ") + css + ": " + clean + ";";
    } else {
      out += (out.empty() ? "" : " ") + decl.first + ": " + decl.second + ";";
    }
  }
  if (!placed && !clean.empty())
    out += (out.empty() ? "" : " ") + css + ": " + clean + ";";
  return out;
}

}  // namespace dom
}  // namespace cefimpl
