#include "src/renderer/markup_guard.h"

#include <cctype>
#include <map>
#include <vector>

namespace cefimpl {

namespace {

bool IsVoid(const std::string& tag) {
  static const char* const kVoid[] = {"area", "base",  "br",   "col",    "embed", "hr",  "img",
                                      "input", "link", "meta", "param", "source", "track", "wbr",
                                      "keygen"};
  for (const char* name : kVoid) {
    if (tag == name)
      return true;
  }
  return false;
}

bool IsRawText(const std::string& tag) {
  return tag == "script" || tag == "style" || tag == "textarea" || tag == "title" ||
         tag == "xmp" || tag == "iframe" || tag == "noembed" || tag == "noframes" ||
         tag == "plaintext";
}

// Elements a sibling of the same name closes implicitly: a run of them does not nest.
bool ClosesItsSibling(const std::string& tag) {
  return tag == "p" || tag == "li" || tag == "dt" || tag == "dd" || tag == "option" ||
         tag == "tr" || tag == "td" || tag == "th" || tag == "optgroup";
}

std::string LowerAscii(const std::string& s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// End of the tag that starts at pos ('<'), honouring quoted attribute values; npos when the
// markup ends first.
size_t TagEnd(const std::string& in, size_t pos) {
  char quote = 0;
  for (size_t i = pos + 1; i < in.size(); ++i) {
    char c = in[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      // Only a quote right after '=' (possibly after blanks) opens a value.
      size_t j = i;
      while (j > pos && std::isspace(static_cast<unsigned char>(in[j - 1])))
        --j;
      if (j > pos && in[j - 1] == '=')
        quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string::npos;
}

// Where "</tag" (any case) starts at or after pos; the end of the markup when it never does.
size_t FindEndTag(const std::string& in, size_t pos, const std::string& tag) {
  for (size_t at = in.find("</", pos); at != std::string::npos; at = in.find("</", at + 2)) {
    if (at + 2 + tag.size() <= in.size() && LowerAscii(in.substr(at + 2, tag.size())) == tag)
      return at;
  }
  return in.size();
}

}  // namespace

MarkupGuardResult GuardMarkup(const std::string& markup, const MarkupLimits& limits) {
  MarkupGuardResult result;
  std::string in;
  if (markup.size() > limits.maxBytes) {
    size_t cut = markup.rfind('<', limits.maxBytes);
    in = markup.substr(0, cut == std::string::npos || cut == 0 ? limits.maxBytes : cut);
    result.truncated = true;
  }
  const std::string& src = result.truncated ? in : markup;
  std::string& out = result.markup;
  out.reserve(src.size());
  std::vector<std::string> open;          // the open elements as the parser would have them
  std::map<std::string, int> dropped;     // start tags left out whose end tags go too
  int elements = 0;
  size_t pos = 0;
  while (pos < src.size()) {
    size_t lt = src.find('<', pos);
    if (lt == std::string::npos) {
      out.append(src, pos, std::string::npos);
      break;
    }
    out.append(src, pos, lt - pos);
    pos = lt;
    if (src.compare(pos, 4, "<!--") == 0) {
      size_t end = src.find("-->", pos + 4);
      end = end == std::string::npos ? src.size() : end + 3;
      out.append(src, pos, end - pos);
      pos = end;
      continue;
    }
    size_t p = pos + 1;
    bool closing = p < src.size() && src[p] == '/';
    if (closing)
      ++p;
    if (p >= src.size() || !std::isalpha(static_cast<unsigned char>(src[p]))) {
      out.push_back('<');  // not a tag: text, or a doctype whose '>' follows as text
      ++pos;
      continue;
    }
    size_t nameEnd = p;
    while (nameEnd < src.size() && !std::isspace(static_cast<unsigned char>(src[nameEnd])) &&
           src[nameEnd] != '>' && src[nameEnd] != '/')
      ++nameEnd;
    std::string tag = LowerAscii(src.substr(p, nameEnd - p));
    size_t end = TagEnd(src, pos);
    end = end == std::string::npos ? src.size() : end + 1;
    bool selfClosing = end >= 2 && src[end - 2] == '/';
    if (closing) {
      auto drop = dropped.find(tag);
      if (drop != dropped.end() && drop->second > 0) {
        --drop->second;
        pos = end;
        continue;
      }
      for (size_t i = open.size(); i-- > 0;) {
        if (open[i] == tag) {
          open.resize(i);
          break;
        }
      }
      out.append(src, pos, end - pos);
      pos = end;
      continue;
    }
    bool nests = !IsVoid(tag) && !selfClosing;
    if (nests && ClosesItsSibling(tag) && !open.empty() && open.back() == tag)
      open.pop_back();
    bool keep = elements < limits.maxElements &&
                (!nests || static_cast<int>(open.size()) < limits.maxDepth);
    if (!keep) {
      ++result.droppedTags;
      if (nests)
        ++dropped[tag];
      pos = end;
      continue;
    }
    ++elements;
    out.append(src, pos, end - pos);
    pos = end;
    if (IsRawText(tag) && nests) {
      // Its content is text up to its end tag, which closes it.
      size_t stop = FindEndTag(src, pos, tag);
      out.append(src, pos, stop - pos);
      pos = stop;
      continue;
    }
    if (nests)
      open.push_back(tag);
  }
  return result;
}

}  // namespace cefimpl
