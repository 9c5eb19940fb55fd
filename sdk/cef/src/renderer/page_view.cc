#include "src/renderer/page_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "include/internal/cef_types.h"
#include "render_item.h"
#include "src/common/text.h"

namespace cefimpl {

namespace {

const int kLineScroll = 40;
const int kWheelScroll = 100;  // per notch (120 units of delta)

int Round(float v) {
  return static_cast<int>(std::lround(v));
}

std::string TagOf(const litehtml::element::ptr& el) {
  const char* tag = el ? el->get_tagName() : nullptr;
  return tag ? AsciiLower(tag) : std::string();
}

int NodeIdOf(litehtml::element::ptr el) {
  for (; el; el = el->parent()) {
    const char* id = el->get_attr("data-znode");
    if (id && *id)
      return atoi(id);
  }
  return -1;
}

bool IsControl(const litehtml::element::ptr& el) {
  std::string tag = TagOf(el);
  return tag == "a" || tag == "button";
}

const std::string& MasterCss() {
  static const std::string css = std::string(litehtml::master_css) + kPageUserAgentCss;
  return css;
}

}  // namespace

PageView::PageView(PageLoader loader, PageWarning warn, MarkupLimits limits)
    : m_container(std::move(loader), warn), m_limits(limits), m_warn(warn) {}

PageView::~PageView() {
  m_controls.clear();
  m_retired.reset();
  m_doc.reset();  // its fonts go back to the container, so before the container
}

void PageView::SetMarkup(const std::string& html, const std::string& base_url, bool keep_scroll) {
  bool samePage = keep_scroll && base_url == m_url;
  if (!samePage) {
    m_scrollY = 0;
    m_container.ResetImages();
  }
  m_url = base_url;
  MarkupGuardResult guarded = GuardMarkup(html, m_limits);
  if ((guarded.truncated || guarded.droppedTags > 0) && m_warn)
    m_warn("page cut down to the engine's limits: " +
           (guarded.truncated ? std::string("markup cut at ") + std::to_string(m_limits.maxBytes) +
                                    " bytes; "
                              : std::string()) +
           std::to_string(guarded.droppedTags) + " tags left out (deeper than " +
           std::to_string(m_limits.maxDepth) + " or more than " +
           std::to_string(m_limits.maxElements) + " elements)");
  m_controls.clear();
  m_znodes.clear();
  m_focus = -1;
  m_retired = std::move(m_doc);  // freed after the next frame (DropRetired)
  m_container.SetBaseUrl(base_url);
  m_doc = litehtml::document::createFromString(guarded.markup, &m_container, MasterCss());
  m_layoutWidth = -1;
  Layout();
  Index();
  m_scrollY = ClampScroll(m_scrollY);
}

void PageView::Layout() {
  if (!m_doc || m_layoutWidth == m_width)
    return;
  m_container.SetViewport(m_width, m_height);
  m_doc->media_changed();
  m_doc->render(static_cast<litehtml::pixel_t>(m_width));
  m_layoutWidth = m_width;
}

void PageView::Index() {
  m_controls.clear();
  m_znodes.clear();
  if (!m_doc || !m_doc->root())
    return;
  // Depth first in document order, without recursion: the guard bounds the depth, yet the
  // stack of this walk should not depend on it.
  std::vector<litehtml::element::ptr> stack = {m_doc->root()};
  while (!stack.empty()) {
    litehtml::element::ptr el = stack.back();
    stack.pop_back();
    if (IsControl(el))
      m_controls.push_back(el);
    if (!el->is_text()) {
      const char* id = el->get_attr("data-znode");
      if (id && *id)
        m_znodes.emplace(atoi(id), el);
    }
    const auto& children = el->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back(*it);
  }
}

namespace {

// Elements whose text the parser reads apart from other markup (raw text, a leading newline
// dropped, form controls): their text goes the whole way.
bool TextParsedApart(const std::string& tag) {
  static const char* const kTags[] = {"pre",    "textarea", "listing", "title",  "script",
                                      "style",  "option",   "select",  "input",  "xmp",
                                      "plaintext", "noscript", "iframe", "noembed", "noframes"};
  for (const char* name : kTags) {
    if (tag == name)
      return true;
  }
  return false;
}

std::string EscapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

bool PageView::ReplaceTexts(const std::vector<std::pair<int, std::string>>& texts) {
  if (!m_doc || !m_doc->root_render())
    return false;
  std::vector<litehtml::element::ptr> targets;
  for (const auto& change : texts) {
    auto found = m_znodes.find(change.first);
    if (found == m_znodes.end() || change.second.empty())
      return false;
    litehtml::element::ptr el = found->second;
    if (TextParsedApart(TagOf(el)))
      return false;
    // Its children are text runs (words and spaces) only, each with its render item directly
    // under the element's: then new runs in their place are laid out as the old ones were.
    const auto& children = el->children();
    if (children.empty())
      return false;
    for (const auto& child : children) {
      if (!child->is_text())
        return false;
    }
    std::shared_ptr<litehtml::render_item> ri = el->get_render_item();
    if (!ri || ri->src_el() != el || ri->children().size() != children.size())
      return false;
    auto child = children.begin();
    for (const auto& item : ri->children()) {
      if (item->src_el() != *child++)
        return false;
    }
    // That render item is in the document's render tree (not one left behind by a rebuild).
    std::shared_ptr<litehtml::render_item> top = ri;
    while (auto up = top->parent())
      top = up;
    if (top != m_doc->root_render())
      return false;
    targets.push_back(el);
  }
  for (size_t i = 0; i < targets.size(); ++i)
    m_doc->append_children_from_string(*targets[i], EscapeText(texts[i].second).c_str(), true);
  m_layoutWidth = -1;
  Layout();
  m_scrollY = ClampScroll(m_scrollY);
  return true;
}

void PageView::Resize(int width, int height) {
  width = std::max(1, std::min(width, kMaxFrameSide));
  height = std::max(1, std::min(height, kMaxFrameSide));
  if (width == m_width && height == m_height)
    return;
  m_width = width;
  m_height = height;
  m_container.SetViewport(width, height);
  Layout();
  m_scrollY = ClampScroll(m_scrollY);
}

int PageView::ContentHeight() const {
  return m_doc ? Round(m_doc->height()) : 0;
}

int PageView::ClampScroll(int y) const {
  int most = std::max(0, ContentHeight() - m_height);
  return std::max(0, std::min(y, most));
}

void PageView::ScrollTo(int y) {
  m_scrollY = ClampScroll(y);
}

void PageView::Paint(HDC dc) {
  RECT all = {0, 0, m_width, m_height};
  // The canvas takes the root's background, or the body's, as in a browser; white otherwise.
  litehtml::web_color canvas = litehtml::web_color::white;
  if (m_doc && m_doc->root()) {
    litehtml::element::ptr root = m_doc->root();
    const litehtml::background* bg = root->get_background(true);
    if (!bg || bg->m_color.alpha == 0) {
      for (const auto& child : root->children()) {
        if (TagOf(child) == "body") {
          bg = child->get_background(true);
          break;
        }
      }
    }
    if (bg && bg->m_color.alpha == 255)
      canvas = bg->m_color;
  }
  HBRUSH brush = CreateSolidBrush(RGB(canvas.red, canvas.green, canvas.blue));
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  if (!m_doc)
    return;
  m_container.BeginPaint(dc);
  litehtml::position clip(0, 0, static_cast<litehtml::pixel_t>(m_width),
                          static_cast<litehtml::pixel_t>(m_height));
  m_doc->draw(reinterpret_cast<litehtml::uint_ptr>(dc), 0,
              -static_cast<litehtml::pixel_t>(m_scrollY), &clip);
  m_container.EndPaint();
  if (m_focus >= 0 && m_focus < static_cast<int>(m_controls.size())) {
    litehtml::position p = m_controls[m_focus]->get_placement();
    RECT r = {Round(p.x) - 2, Round(p.y) - m_scrollY - 2, Round(p.right()) + 2,
              Round(p.bottom()) - m_scrollY + 2};
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &r);
  }
}

std::shared_ptr<litehtml::element> PageView::ElementAt(int x, int y) const {
  if (!m_doc || !m_doc->root_render())
    return nullptr;
  litehtml::pixel_t px = static_cast<litehtml::pixel_t>(x);
  litehtml::pixel_t py = static_cast<litehtml::pixel_t>(y + m_scrollY);
  return m_doc->root_render()->get_element_by_point(
      px, py, static_cast<litehtml::pixel_t>(x), static_cast<litehtml::pixel_t>(y),
      [](const std::shared_ptr<litehtml::render_item>&) { return true; });
}

PageView::Hit PageView::HitTest(int x, int y) const {
  Hit hit;
  litehtml::element::ptr el = ElementAt(x, y);
  if (!el)
    return hit;
  // Text runs are elements of their own; the tag is that of the element holding them.
  litehtml::element::ptr tagged = el;
  while (tagged && (tagged->is_text() || tagged->is_white_space()))
    tagged = tagged->parent();
  hit.tag = TagOf(tagged);
  hit.nodeId = NodeIdOf(el);
  if (hit.tag == "input") {
    std::string type = AsciiLower(tagged->get_attr("type", ""));
    hit.textInput = type.empty() || type == "text" || type == "search" || type == "password" ||
                    type == "email" || type == "url" || type == "tel" || type == "number";
  }
  for (litehtml::element::ptr up = el; up; up = up->parent()) {
    if (IsControl(up)) {
      auto it = std::find(m_controls.begin(), m_controls.end(), up);
      if (it != m_controls.end())
        hit.element = static_cast<int>(it - m_controls.begin());
      break;
    }
  }
  return hit;
}

bool PageView::BoxOf(const std::string& selector, RECT* box) const {
  if (!m_doc || !m_doc->root())
    return false;
  litehtml::element::ptr el = m_doc->root()->select_one(selector);
  if (!el)
    return false;
  std::shared_ptr<litehtml::render_item> ri = el->get_render_item();
  litehtml::position p = el->get_placement();
  if (ri) {
    // get_placement is the content box; a layout table wants the border box.
    p += ri->get_paddings();
    p += ri->get_borders();
  }
  *box = {Round(p.x), Round(p.y), Round(p.right()), Round(p.bottom())};
  return true;
}

bool PageView::MouseMove(int x, int y) {
  if (!m_doc)
    return false;
  litehtml::position::vector redraw;
  bool changed = m_doc->on_mouse_over(static_cast<litehtml::pixel_t>(x),
                                      static_cast<litehtml::pixel_t>(y + m_scrollY),
                                      static_cast<litehtml::pixel_t>(x),
                                      static_cast<litehtml::pixel_t>(y), redraw);
  Hit hit = HitTest(x, y);
  const std::string& css = m_container.Cursor();
  if (css == "pointer" || (hit.element >= 0 && css == "auto"))
    m_cursor = CURSOR_HAND;
  else if (css == "text" || (hit.textInput && css == "auto"))
    m_cursor = CURSOR_TEXT;
  else
    m_cursor = CURSOR_ARROW;
  return changed || !redraw.empty();
}

bool PageView::MouseLeave() {
  if (!m_doc)
    return false;
  litehtml::position::vector redraw;
  m_cursor = CURSOR_ARROW;
  return m_doc->on_mouse_leave(redraw) || !redraw.empty();
}

bool PageView::MouseDown(int x, int y) {
  Hit hit = HitTest(x, y);
  m_focusNode = hit.nodeId;
  if (m_sink)
    m_sink->OnFocus(hit.nodeId);
  int before = m_focus;
  m_focus = hit.element;
  return before != m_focus;
}

bool PageView::MouseUp(int x, int y) {
  Hit hit = HitTest(x, y);
  if (m_sink && m_sink->OnClick(hit.nodeId))
    return false;
  if (hit.element >= 0)
    Activate(hit.element);
  return false;
}

void PageView::Activate(int element) {
  if (m_activate)
    m_activate(element);
}

bool PageView::Wheel(int delta) {
  int before = m_scrollY;
  m_scrollY = ClampScroll(m_scrollY - delta * kWheelScroll / 120);
  return before != m_scrollY;
}

void PageView::MoveFocus(bool forward) {
  int count = static_cast<int>(m_controls.size());
  if (count == 0)
    return;
  m_focus = m_focus < 0 ? (forward ? 0 : count - 1) : (m_focus + (forward ? 1 : count - 1)) % count;
  // The focused control comes into view.
  litehtml::position p = m_controls[m_focus]->get_placement();
  if (p.y < m_scrollY || p.bottom() > m_scrollY + m_height)
    m_scrollY = ClampScroll(Round(p.y) - m_height / 3);
}

bool PageView::Key(const KeyInput& key) {
  if (m_sink && m_sink->OnKey(m_focusNode, key))
    return false;
  if (key.is_char)
    return false;
  int before = m_scrollY, focus = m_focus;
  int page = std::max(kLineScroll, m_height * 7 / 8);
  switch (key.key_code) {
    case VK_TAB:
      MoveFocus(!(key.modifiers & EVENTFLAG_SHIFT_DOWN));
      break;
    case VK_RETURN:
      if (m_focus >= 0)
        Activate(m_focus);
      break;
    case VK_DOWN:
      m_scrollY = ClampScroll(m_scrollY + kLineScroll);
      break;
    case VK_UP:
      m_scrollY = ClampScroll(m_scrollY - kLineScroll);
      break;
    case VK_NEXT:
      m_scrollY = ClampScroll(m_scrollY + page);
      break;
    case VK_SPACE:
      m_scrollY = ClampScroll(m_scrollY + ((key.modifiers & EVENTFLAG_SHIFT_DOWN) ? -page : page));
      break;
    case VK_PRIOR:
      m_scrollY = ClampScroll(m_scrollY - page);
      break;
    case VK_HOME:
      m_scrollY = 0;
      break;
    case VK_END:
      m_scrollY = ClampScroll(ContentHeight());
      break;
    default:
      break;
  }
  return before != m_scrollY || focus != m_focus;
}

}  // namespace cefimpl
