// Simple selectors for querySelector: tag, #id, .class, [attr], [attr=value], compounds of
// those (div.card#top), descendant and child combinators, comma lists.
#pragma once

#include <string>
#include <vector>

#include "src/renderer/dom/dom.h"

namespace cefimpl {
namespace dom {

struct Compound {
  std::string tag;  // "" or "*": any
  std::vector<std::string> ids;
  std::vector<std::string> classes;
  struct Attr {
    std::string name;
    bool hasValue = false;
    std::string value;
  };
  std::vector<Attr> attrs;
  bool child = false;  // joined to the compound before it by '>' (else by a descendant blank)
};

// One complex selector: compounds from left to right.
using Complex = std::vector<Compound>;

class Selector {
 public:
  // False with a reason when the text is not a selector this engine knows.
  bool Parse(const std::string& text, std::string* error);
  bool Matches(const Node* element) const;
  // Elements below |root| in document order; the first only when |first|.
  std::vector<Node*> Select(const Node* root, bool first) const;

 private:
  std::vector<Complex> m_list;
};

}  // namespace dom
}  // namespace cefimpl
