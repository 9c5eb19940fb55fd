// Bounds markup before the layout engine parses it. The HTML parser's tree building is quadratic
// in the nesting depth and the layout's memory grows with every element, so a page that nests
// too deep, holds too many elements or is too large is cut down first. Pure: no Windows.
#pragma once

#include <cstddef>
#include <string>

namespace cefimpl {

struct MarkupLimits {
  size_t maxBytes = 1024 * 1024;
  int maxDepth = 256;
  int maxElements = 20000;
};

struct MarkupGuardResult {
  std::string markup;
  bool truncated = false;   // the markup was cut at maxBytes
  int droppedTags = 0;      // start tags left out for depth or element count
};

// The markup with start tags beyond maxDepth open elements or beyond maxElements elements left
// out (with their end tags), cut at a tag boundary at maxBytes. Text stays. Markup within the
// limits comes back unchanged.
MarkupGuardResult GuardMarkup(const std::string& markup, const MarkupLimits& limits = {});

}  // namespace cefimpl
