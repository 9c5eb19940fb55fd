#include "src/renderer/page_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "include/internal/cef_types.h"
#include "render_block_context.h"
#include "render_inline.h"
#include "render_inline_context.h"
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
  m_extents.clear();
  m_focus = -1;
  m_retired = std::move(m_doc);  // freed after the next frame (DropRetired)
  m_container.SetBaseUrl(base_url);
  m_doc = litehtml::document::createFromString(guarded.markup, &m_container, MasterCss());
  m_layoutWidth = -1;
  Layout();
  Index();
  m_scrollY = ClampScroll(m_scrollY);
  ChangedAll();
}

void PageView::Layout() {
  if (!m_doc || m_layoutWidth == m_width)
    return;
  m_container.SetViewport(m_width, m_height);
  m_doc->media_changed();
  m_doc->render(static_cast<litehtml::pixel_t>(m_width));
  m_layoutWidth = m_width;
  ++m_counts.wholeLayouts;
  ChangedAll();
  // Whether anything floats (a text change is laid out in place only where no float can reach
  // its lines: PrepareInPlace), whether an inline element is positioned relatively (litehtml
  // moves one by its offsets again on each layout: the document cannot be laid out again) and
  // whether anything is fixed (painted at the window, not where its box is: no extents).
  m_floats = false;
  m_relativeInlines = false;
  m_fixed = false;
  std::vector<litehtml::element::ptr> stack;
  if (m_doc->root())
    stack.push_back(m_doc->root());
  while (!stack.empty()) {
    litehtml::element::ptr el = stack.back();
    stack.pop_back();
    const litehtml::css_properties& css = el->css();
    m_floats = m_floats || css.get_float() != litehtml::float_none;
    m_relativeInlines = m_relativeInlines ||
                        (css.get_position() == litehtml::element_position_relative &&
                         css.get_display() == litehtml::display_inline);
    m_fixed = m_fixed || css.get_position() == litehtml::element_position_fixed;
    for (const auto& child : el->children()) {
      if (!child->is_text())
        stack.push_back(child);
    }
  }
  m_extents.clear();
  if (m_doc->root_render() && !m_fixed)
    MeasureExtents(m_doc->root_render(), 0, 0);
}

namespace {

// An extent that meets every clip: what paints where its boxes do not say (list markers).
const litehtml::position kEverywhere(-1e9f, -1e9f, 2e9f, 2e9f);

// The smallest box holding both (a box of no size is left out).
litehtml::position Joined(const litehtml::position& a, const litehtml::position& b) {
  if (a.width <= 0 && a.height <= 0)
    return b;
  if (b.width <= 0 && b.height <= 0)
    return a;
  float left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
  float right = std::max(a.right(), b.right()), bottom = std::max(a.bottom(), b.bottom());
  return litehtml::position(left, top, right - left, bottom - top);
}

}  // namespace

// The extent of an item and what is below it, x and y the origin its position is relative to
// (as litehtml draws it); kept for items with children.
litehtml::position PageView::MeasureExtents(const std::shared_ptr<litehtml::render_item>& item,
                                            litehtml::pixel_t x, litehtml::pixel_t y) {
  litehtml::position box = item->pos();
  box += item->get_paddings();
  box += item->get_borders();
  box.x += x;
  box.y += y;
  litehtml::position extent = box;
  if (item->src_el()->css().get_display() == litehtml::display_list_item)
    extent = kEverywhere;
  litehtml::position::vector inlineBoxes;
  item->get_inline_boxes(inlineBoxes);
  for (litehtml::position inlineBox : inlineBoxes) {
    inlineBox.x += x;
    inlineBox.y += y;
    extent = Joined(extent, inlineBox);
  }
  if (!item->children().empty()) {
    litehtml::pixel_t childX = x + item->pos().x - item->get_scroll_left();
    litehtml::pixel_t childY = y + item->pos().y - item->get_scroll_top();
    for (const auto& child : item->children())
      extent = Joined(extent, MeasureExtents(child, childX, childY));
    m_extents[item.get()] = extent;
  }
  return extent;
}

// Hides (skip) the items below item, with children, whose extent misses the clip (page
// coordinates), for litehtml's draw to pass over them; they go in *hidden, to be shown again.
void PageView::HideOutside(const std::shared_ptr<litehtml::render_item>& item,
                           const litehtml::position& clip,
                           std::vector<std::shared_ptr<litehtml::render_item>>* hidden) const {
  for (const auto& child : item->children()) {
    auto found = m_extents.find(child.get());
    if (found == m_extents.end() || child->skip())
      continue;
    if (found->second.does_intersect(&clip)) {
      HideOutside(child, clip, hidden);
    } else {
      child->skip(true);
      hidden->push_back(child);
    }
  }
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


using RenderItem = std::shared_ptr<litehtml::render_item>;

// Glyphs may reach a little past their text boxes (italics, large fonts): a repainted area
// takes in this much more on every side, and litehtml is handed a clip wider still so that it
// draws every box whose glyphs may reach into the area.
const int kGlyphReach = 16;

bool IsPercent(const litehtml::css_length& length) {
  return !length.is_predefined() && length.units() == litehtml::css_units_percentage;
}

bool InFlow(const litehtml::css_properties& css) {
  return css.get_float() == litehtml::float_none &&
         (css.get_position() == litehtml::element_position_static ||
          css.get_position() == litehtml::element_position_relative);
}

// The render items below top, depth first.
template <typename Visit>
void ForEachBelow(const RenderItem& top, Visit visit) {
  std::vector<RenderItem> stack(top->children().rbegin(), top->children().rend());
  while (!stack.empty()) {
    RenderItem item = stack.back();
    stack.pop_back();
    visit(item);
    stack.insert(stack.end(), item->children().rbegin(), item->children().rend());
  }
}

bool SameMargins(const litehtml::margins& a, const litehtml::margins& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

bool SamePosition(const litehtml::position& a, const litehtml::position& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The block whose lines hold an element's text (the element itself when it is a block, else
// the block its inline ancestors are in), when laying that block out again at the place and
// width it has cannot move anything else as long as its outer size stays the same: null when
// there is none. It must be a block in the normal flow whose lines hold text and plain inline
// elements only, not sized by percentages of its container's height, with blocks in the normal
// flow all the way up to the root (a flex item, a table cell, an inline-block, a float or a
// positioned box above it would size itself by its content).
RenderItem LinesBlockOf(const RenderItem& item) {
  RenderItem block = item;
  while (block && block->src_el()->css().get_display() == litehtml::display_inline) {
    if (!dynamic_cast<litehtml::render_item_inline*>(block.get()) ||
        block->src_el()->css().get_position() != litehtml::element_position_static ||
        block->src_el()->css().get_float() != litehtml::float_none)
      return nullptr;
    block = block->parent();
  }
  if (!block || !block->parent() ||
      !dynamic_cast<litehtml::render_item_inline_context*>(block.get()))
    return nullptr;
  const litehtml::css_properties& css = block->src_el()->css();
  if (css.get_display() != litehtml::display_block || !InFlow(css) ||
      (css.get_overflow() != litehtml::overflow_visible &&
       css.get_overflow() != litehtml::overflow_hidden) ||
      IsPercent(css.get_height()) || IsPercent(css.get_min_height()) ||
      IsPercent(css.get_max_height()))
    return nullptr;
  bool plain = true;
  ForEachBelow(block, [&plain](const RenderItem& below) {
    const litehtml::element::ptr& el = below->src_el();
    if (el->is_text() || el->is_white_space() || el->is_break())
      return;
    if (el->css().get_display() != litehtml::display_inline ||
        el->css().get_position() != litehtml::element_position_static ||
        el->css().get_float() != litehtml::float_none ||
        !dynamic_cast<litehtml::render_item_inline*>(below.get()))
      plain = false;
  });
  if (!plain)
    return nullptr;
  for (RenderItem up = block->parent(); up; up = up->parent()) {
    const litehtml::css_properties& upCss = up->src_el()->css();
    if (!dynamic_cast<litehtml::render_item_block_context*>(up.get()) ||
        (upCss.get_display() != litehtml::display_block &&
         upCss.get_display() != litehtml::display_list_item) ||
        !InFlow(upCss))
      return nullptr;
  }
  // The root lays its children out at its width before its min-width or max-width applies.
  RenderItem parent = block->parent();
  if (parent->is_root()) {
    const litehtml::css_properties& rootCss = parent->src_el()->css();
    if (!rootCss.get_max_width().is_predefined() ||
        !(rootCss.get_min_width().is_predefined() || rootCss.get_min_width().val() == 0))
      return nullptr;
  }
  return block;
}

// Whether a float may sit in the formatting context whose floats a block's lines flow around:
// that of the nearest block formatting context above it, which holds every float below it
// except those inside formatting contexts of their own.
bool FloatsNear(const RenderItem& block) {
  RenderItem context = block->parent();
  while (context->parent() && !context->src_el()->is_block_formatting_context())
    context = context->parent();
  std::vector<RenderItem> stack(context->children().begin(), context->children().end());
  while (!stack.empty()) {
    RenderItem item = stack.back();
    stack.pop_back();
    const litehtml::element::ptr& el = item->src_el();
    if (el->css().get_float() != litehtml::float_none)
      return true;
    if (!el->is_block_formatting_context())
      stack.insert(stack.end(), item->children().begin(), item->children().end());
  }
  return false;
}

// The area a block and what is below it paint, in page coordinates.
litehtml::position PaintedArea(const RenderItem& block) {
  litehtml::position area = block->get_placement();
  area += block->get_paddings();
  area += block->get_borders();
  ForEachBelow(block, [&area](const RenderItem& below) {
    if (below->skip())
      return;
    area = Joined(area, below->get_placement());
    litehtml::position::vector boxes;
    below->get_rendering_boxes(boxes);
    for (const auto& box : boxes)
      area = Joined(area, box);
  });
  return area;
}

}  // namespace

// A block laid out again in place: its state as the whole layout left it, and as laying it
// out alone gives.
struct PageView::InPlaceBlock {
  RenderItem block;
  litehtml::position pos;  // as the whole layout left it
  litehtml::margins margins;
  litehtml::containing_block_context container;  // what its container lays it out in
  litehtml::pixel_t x = 0, y = 0;
  litehtml::position alone;  // laid out alone: its content box and margins
  litehtml::margins aloneMargins;
  litehtml::position area;  // what it painted before the change (page coordinates)
};

namespace {

// Lays a block out alone in its container as the whole layout does.
void LayOutAlone(const litehtml::containing_block_context& container, litehtml::pixel_t x,
                 litehtml::pixel_t y, const RenderItem& block) {
  litehtml::formatting_context context;  // no float reaches its lines (FloatsNear)
  block->calc_outlines(container.width);
  block->render(x, y, container, &context);
}

}  // namespace

bool PageView::ReplaceTexts(const std::vector<std::pair<int, std::string>>& texts) {
  if (!m_doc || !m_doc->root_render() || m_relativeInlines)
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
  std::vector<InPlaceBlock> blocks;
  bool inPlace = PrepareInPlace(targets, &blocks);
  for (size_t i = 0; i < targets.size(); ++i)
    m_doc->append_children_from_string(*targets[i], EscapeText(texts[i].second).c_str(), true);
  litehtml::position changed;
  if (inPlace && FinishInPlace(&blocks, &changed)) {
    ++m_counts.boxLayouts;
    if (m_changed == kChangedNone) {
      m_changed = kChangedArea;
      m_changedArea = changed;
    } else if (m_changed == kChangedArea) {
      m_changedArea = Joined(m_changedArea, changed);
    }
  } else {
    m_layoutWidth = -1;
    Layout();
  }
  m_scrollY = ClampScroll(m_scrollY);
  return true;
}

// Laying a block out again alone, in place, gives what the whole layout gives when:
// - its container hands it what it handed it before: its width (the container's content
//   width, as blocks in the normal flow lay out their children), its place (kept from before)
//   and no float in its lines' way (no float in its formatting context);
// - what the block gives its container back is the same as before: its size and margins
//   (its content's widths only matter to containers sized by their content, which
//   LinesBlockOf leaves out). Then nothing else moves, and the area it painted and paints
//   is all that changes on the page.
// Before the texts change, each block is laid out alone once as it is: a layout that does not
// land exactly where the whole layout put it and its content (a container handing it
// something this does not see) means the whole document is laid out.
bool PageView::PrepareInPlace(const std::vector<litehtml::element::ptr>& targets,
                              std::vector<InPlaceBlock>* blocks) {
  for (const auto& target : targets) {
    RenderItem block = LinesBlockOf(target->get_render_item());
    if (!block || (m_floats && FloatsNear(block)))
      return false;
    bool known = false;
    for (const InPlaceBlock& b : *blocks)
      known = known || b.block == block;
    if (known)
      continue;
    InPlaceBlock b;
    b.block = block;
    b.pos = block->pos();
    b.margins = block->get_margins();
    RenderItem parent = block->parent();
    b.container.width = parent->pos().width;
    b.container.width.type = litehtml::containing_block_context::cbc_value_type_absolute;
    b.container.render_width = b.container.width;
    for (RenderItem up = parent; up; up = up->parent())
      ++b.container.context_idx;
    b.x = b.pos.x - b.margins.left - block->get_paddings().left - block->get_borders().left;
    b.y = b.pos.y - b.margins.top - block->get_paddings().top - block->get_borders().top;
    b.area = PaintedArea(block);
    litehtml::margins paddings = block->get_paddings(), borders = block->get_borders();
    std::vector<litehtml::position> inside;
    ForEachBelow(block, [&inside](const RenderItem& below) { inside.push_back(below->pos()); });

    LayOutAlone(b.container, b.x, b.y, block);
    b.alone = block->pos();
    b.aloneMargins = block->get_margins();
    size_t i = 0;
    bool same = true;
    ForEachBelow(block, [&](const RenderItem& below) {
      same = same && i < inside.size() && SamePosition(below->pos(), inside[i]);
      ++i;
    });
    const litehtml::css_properties& css = block->src_el()->css();
    same = same && i == inside.size() && b.alone.width == b.pos.width &&
           b.alone.height == b.pos.height && SameMargins(block->get_paddings(), paddings) &&
           SameMargins(block->get_borders(), borders) &&
           b.aloneMargins.top == b.margins.top &&
           (css.get_margins().left.is_predefined() || b.aloneMargins.left == b.margins.left) &&
           (css.get_margins().right.is_predefined() || b.aloneMargins.right == b.margins.right);
    // Back as the whole layout left it (its container moved it and may have collapsed its
    // bottom margin into the next one's).
    block->pos() = b.pos;
    block->get_margins() = b.margins;
    if (!same)
      return false;
    blocks->push_back(std::move(b));
  }
  return !blocks->empty();
}

bool PageView::FinishInPlace(std::vector<InPlaceBlock>* blocks,
                             litehtml::position* changed) {
  bool same = true;
  for (InPlaceBlock& b : *blocks) {
    LayOutAlone(b.container, b.x, b.y, b.block);
    same = same && b.block->pos().width == b.alone.width &&
           b.block->pos().height == b.alone.height &&
           SameMargins(b.block->get_margins(), b.aloneMargins);
    b.block->pos().x = b.pos.x;
    b.block->pos().y = b.pos.y;
    b.block->get_margins() = b.margins;
  }
  if (!same)
    return false;
  for (size_t i = 0; i < blocks->size(); ++i) {
    const InPlaceBlock& b = (*blocks)[i];
    litehtml::position area = Joined(b.area, PaintedArea(b.block));
    *changed = i == 0 ? area : Joined(*changed, area);
    if (!m_extents.empty()) {
      // What the block paints now, and the extents of the items above it taking it in.
      RenderItem parent = b.block->parent();
      litehtml::position origin = parent->get_placement();
      litehtml::position extent =
          MeasureExtents(b.block, origin.x - parent->get_scroll_left(),
                         origin.y - parent->get_scroll_top());
      for (RenderItem up = parent; up; up = up->parent()) {
        auto found = m_extents.find(up.get());
        if (found != m_extents.end())
          found->second = Joined(found->second, extent);
      }
    }
  }
  *changed = litehtml::position(changed->x - kGlyphReach, changed->y - kGlyphReach,
                                changed->width + 2 * kGlyphReach,
                                changed->height + 2 * kGlyphReach);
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
  ChangedAll();
}

int PageView::ContentHeight() const {
  return m_doc ? Round(m_doc->height()) : 0;
}

int PageView::ClampScroll(int y) const {
  int most = std::max(0, ContentHeight() - m_height);
  return std::max(0, std::min(y, most));
}

void PageView::ScrollTo(int y) {
  int before = m_scrollY;
  m_scrollY = ClampScroll(y);
  if (m_scrollY != before)
    ChangedAll();
}

void PageView::Paint(HDC dc) {
  PaintArea(dc, nullptr);
}

void PageView::Paint(HDC dc, const RECT& part) {
  PaintArea(dc, &part);
}

void PageView::PaintArea(HDC dc, const RECT* part) {
  RECT all = {0, 0, m_width, m_height};
  RECT area = all;
  m_changed = kChangedNone;
  if (part) {
    ++m_counts.partPaints;
    if (!IntersectRect(&area, part, &all))
      return;
  } else {
    ++m_counts.wholePaints;
  }
  // Outside a part, the frame keeps the last paint's pixels.
  int saved = part ? SaveDC(dc) : 0;
  if (part)
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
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
  FillRect(dc, &area, brush);
  DeleteObject(brush);
  if (m_doc) {
    m_container.BeginPaint(dc, part ? &area : nullptr);
    // litehtml draws each box that meets its clip whole (the DC's clip keeps the part), so it
    // gets the part widened by what glyphs of boxes just outside may reach into it.
    litehtml::position clip(0, 0, static_cast<litehtml::pixel_t>(m_width),
                            static_cast<litehtml::pixel_t>(m_height));
    if (part)
      clip = litehtml::position(static_cast<litehtml::pixel_t>(area.left - kGlyphReach),
                                static_cast<litehtml::pixel_t>(area.top - kGlyphReach),
                                static_cast<litehtml::pixel_t>(area.right - area.left +
                                                               2 * kGlyphReach),
                                static_cast<litehtml::pixel_t>(area.bottom - area.top +
                                                               2 * kGlyphReach));
    // litehtml walks every item of the document on each paint, drawing those that meet the
    // clip: for a part, the items whose extent lies elsewhere are hidden while it draws.
    std::vector<RenderItem> hidden;
    if (part && !m_extents.empty() && m_doc->root_render()) {
      litehtml::position pageClip = clip;
      pageClip.y += static_cast<litehtml::pixel_t>(m_scrollY);
      HideOutside(m_doc->root_render(), pageClip, &hidden);
    }
    m_doc->draw(reinterpret_cast<litehtml::uint_ptr>(dc), 0,
                -static_cast<litehtml::pixel_t>(m_scrollY), &clip);
    for (const auto& item : hidden)
      item->skip(false);
    m_container.EndPaint();  // which drops the DC's clip
    if (part)
      IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  }
  if (m_focus >= 0 && m_focus < static_cast<int>(m_controls.size())) {
    litehtml::position p = m_controls[m_focus]->get_placement();
    RECT r = {Round(p.x) - 2, Round(p.y) - m_scrollY - 2, Round(p.right()) + 2,
              Round(p.bottom()) - m_scrollY + 2};
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &r);
  }
  if (part)
    RestoreDC(dc, saved);
}

// The root's background is painted over litehtml's clip, images and gradients placed in it:
// they would land elsewhere when only a part is painted.
bool PageView::PartPaintable() const {
  if (!m_doc || !m_doc->root())
    return false;
  const litehtml::background* bg = m_doc->root()->get_background(true);
  if (!bg)
    return true;
  for (const auto& image : bg->m_image) {
    if (!image.is_empty())
      return false;
  }
  return true;
}

bool PageView::ChangedSinceLastPaint(RECT* part) const {
  if (m_changed == kChangedAll || !PartPaintable())
    return false;
  SetRectEmpty(part);
  if (m_changed == kChangedNone)
    return true;
  RECT changed = {static_cast<LONG>(std::floor(m_changedArea.left())),
                  static_cast<LONG>(std::floor(m_changedArea.top())) - m_scrollY,
                  static_cast<LONG>(std::ceil(m_changedArea.right())),
                  static_cast<LONG>(std::ceil(m_changedArea.bottom())) - m_scrollY};
  RECT all = {0, 0, m_width, m_height};
  if (!IntersectRect(part, &changed, &all))
    SetRectEmpty(part);
  return true;
}

bool PageView::PaintNext(HDC dc, void* bits, const void* last) {
  RECT part;
  if (!last || !bits || !ChangedSinceLastPaint(&part)) {
    Paint(dc);
    return false;
  }
  GdiFlush();
  memcpy(bits, last, FrameSlotBytes(m_width, m_height));
  if (IsRectEmpty(&part)) {
    ++m_counts.partPaints;  // nothing changed: the last frame again
    m_changed = kChangedNone;
  } else {
    Paint(dc, part);
  }
  return true;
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
  if (changed || !redraw.empty()) {
    ChangedAll();  // hover styles
    return true;
  }
  return false;
}

bool PageView::MouseLeave() {
  if (!m_doc)
    return false;
  litehtml::position::vector redraw;
  m_cursor = CURSOR_ARROW;
  if (m_doc->on_mouse_leave(redraw) || !redraw.empty()) {
    ChangedAll();
    return true;
  }
  return false;
}

bool PageView::MouseDown(int x, int y) {
  Hit hit = HitTest(x, y);
  m_focusNode = hit.nodeId;
  if (m_sink)
    m_sink->OnFocus(hit.nodeId);
  int before = m_focus;
  m_focus = hit.element;
  if (before == m_focus)
    return false;
  ChangedAll();
  return true;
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
  if (before == m_scrollY)
    return false;
  ChangedAll();
  return true;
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
  if (before == m_scrollY && focus == m_focus)
    return false;
  ChangedAll();
  return true;
}

}  // namespace cefimpl
