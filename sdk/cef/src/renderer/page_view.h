// One browser's page as laid out and painted: the litehtml document of its markup at the
// window's width, its scroll position, hover, focus and the input that reaches it. The render
// thread owns one per browser and calls it from that thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/common/ipc_messages.h"
#include "src/renderer/markup_guard.h"
#include "src/renderer/page_container.h"

namespace cefimpl {

struct KeyInput {
  int key_code = 0;       // virtual key (key down) or 0
  wchar_t character = 0;  // the typed character (char events) or 0
  int modifiers = 0;      // EVENTFLAG_* bits
  bool is_char = false;
};

// The page's scripts see input before the page's default actions run. node_id is the
// data-znode attribute of the element hit (or of its nearest ancestor that has one), -1 when
// none has; a true return from OnClick or OnKey means the page prevented the default action
// (following a link, pressing a button, scrolling, moving the focus). OnFocus names the element
// a click focused (-1: nothing focusable); the page's DOM then marks a focused text input with
// data-zcaret in the markup it hands back.
struct PageInputSink {
  virtual bool OnClick(int node_id) = 0;
  virtual bool OnKey(int node_id, const KeyInput& key) = 0;
  virtual void OnFocus(int node_id) = 0;

 protected:
  ~PageInputSink() = default;
};

class PageView {
 public:
  // What is under a point of the window.
  struct Hit {
    std::string tag;         // the innermost element's tag, "" over nothing
    int nodeId = -1;         // data-znode of it or its nearest ancestor that has one
    int element = -1;        // the link or button it is in: its index among the document's
                             // <a> and <button> elements in document order
    bool textInput = false;  // over a text input
  };

  PageView(PageLoader loader, PageWarning warn, MarkupLimits limits = {});
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Without a sink, clicks and Enter on a link or button call the activate handler (the
  // engine's link navigation, pop-ups and onclick).
  void SetInputSink(PageInputSink* sink) { m_sink = sink; }
  void SetActivateHandler(std::function<void(int element)> activate) {
    m_activate = std::move(activate);
  }

  // Parses the markup, lays it out at the current width. keep_scroll keeps the scroll position
  // (and the page's images) when base_url is the address of the page shown: a page that
  // changed its own document.
  void SetMarkup(const std::string& html, const std::string& base_url, bool keep_scroll = false);
  // Elements (by data-znode) that now hold the text given and nothing else: the text of each is
  // replaced in the laid-out document, without parsing and styling the rest. Only the block
  // holding each text is laid out again when that cannot move anything else (PrepareInPlace);
  // otherwise the whole document is. All or nothing: false, with nothing changed, when one of
  // them cannot be changed that way (it held more than text or is empty, is not laid out, or is
  // an element whose text the parser treats apart) or the document cannot be laid out again
  // (it has relatively positioned inline elements); the caller then sets the whole markup.
  bool ReplaceTexts(const std::vector<std::pair<int, std::string>>& texts);
  // Lays out again when the width changes; the scroll position stays within the page.
  void Resize(int width, int height);
  void ScrollTo(int y);
  int ScrollY() const { return m_scrollY; }
  int ContentHeight() const;
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Paints the visible part into dc (width x height at 0,0).
  void Paint(HDC dc);
  // Paints only the rectangle given (window coordinates) of the visible part: dc holds the
  // last frame painted and keeps its pixels outside the rectangle.
  void Paint(HDC dc, const RECT& part);
  // What changed in the window since the last paint: true with the rectangle (empty when
  // nothing did) when the change is known to lie there, false when all of it may have changed
  // (nothing painted yet, a new page, a scroll, a new size, hover or focus...).
  bool ChangedSinceLastPaint(RECT* part) const;
  // Paints the next frame into bits, the 32-bit top-down DIB section of Width() x Height()
  // selected into dc. last is the frame painted last (the same size), or null: when it is
  // given and only a part changed since, that frame is copied and the part painted over it.
  // Returns true when painted that way.
  bool PaintNext(HDC dc, void* bits, const void* last);

  // What the layouts and paints did, for the tests and benchmarks.
  struct Counts {
    int wholeLayouts = 0;  // the whole document laid out
    int boxLayouts = 0;    // text changes laid out again within their blocks only
    int wholePaints = 0;
    int partPaints = 0;    // a changed rectangle painted over the last frame
  };
  const Counts& counts() const { return m_counts; }
  // Frees the document that the last SetMarkup replaced. Freeing a large document takes about
  // as long as laying it out, so the new document's frame does not wait for it: the caller
  // calls this once that frame is on its way.
  void DropRetired() { m_retired.reset(); }

  // Input in window coordinates. Each returns true when the page must be painted again.
  bool MouseMove(int x, int y);
  bool MouseLeave();
  bool MouseDown(int x, int y);
  bool MouseUp(int x, int y);
  bool Wheel(int delta);
  bool Key(const KeyInput& key);
  PageCursor Cursor() const { return m_cursor; }

  Hit HitTest(int x, int y) const;
  // The border box of the first element the CSS selector finds, in page coordinates.
  bool BoxOf(const std::string& selector, RECT* box) const;
  int FocusedElement() const { return m_focus; }

 private:
  void Layout();
  void Index();
  // A text change laid out within the blocks holding the changed elements (see page_view.cc):
  // PrepareInPlace, before the texts are replaced, picks the blocks and checks that laying
  // them out again reproduces their layout; FinishInPlace, after, lays them out with the new
  // texts and gives the area to paint again (page coordinates). False from either: the whole
  // document must be laid out.
  struct InPlaceBlock;
  bool PrepareInPlace(const std::vector<litehtml::element::ptr>& targets,
                      std::vector<InPlaceBlock>* blocks);
  bool FinishInPlace(std::vector<InPlaceBlock>* blocks, litehtml::position* changed);
  bool PartPaintable() const;
  void ChangedAll() { m_changed = kChangedAll; }
  void PaintArea(HDC dc, const RECT* part);
  litehtml::position MeasureExtents(const std::shared_ptr<litehtml::render_item>& item,
                                    litehtml::pixel_t x, litehtml::pixel_t y);
  void HideOutside(const std::shared_ptr<litehtml::render_item>& item,
                   const litehtml::position& clip,
                   std::vector<std::shared_ptr<litehtml::render_item>>* hidden) const;
  std::shared_ptr<litehtml::element> ElementAt(int x, int y) const;
  void MoveFocus(bool forward);
  void Activate(int element);
  int ClampScroll(int y) const;

  PageContainer m_container;
  MarkupLimits m_limits;
  PageWarning m_warn;
  std::shared_ptr<litehtml::document> m_doc;
  std::shared_ptr<litehtml::document> m_retired;  // replaced, not yet freed (one at most)
  std::string m_url;
  int m_width = 800;
  int m_height = 600;
  int m_layoutWidth = -1;
  int m_scrollY = 0;
  PageCursor m_cursor = CURSOR_ARROW;
  PageInputSink* m_sink = nullptr;
  std::function<void(int)> m_activate;
  std::vector<std::shared_ptr<litehtml::element>> m_controls;  // <a> and <button>, in order
  std::unordered_map<int, std::shared_ptr<litehtml::element>> m_znodes;  // by data-znode
  int m_focus = -1;                                            // index into m_controls
  int m_focusNode = -1;                                        // data-znode the page focused
  bool m_floats = false;  // the document has floating elements (known after each layout)
  bool m_relativeInlines = false;  // and inline elements positioned relatively
  bool m_fixed = false;            // and fixed elements
  // What each render item with children and everything below it paint (page coordinates),
  // for a paint of a part to pass over what lies elsewhere (since the last whole layout).
  std::unordered_map<const litehtml::render_item*, litehtml::position> m_extents;
  // What changed since the last paint: nothing, m_changedArea (page coordinates) or anything.
  enum { kChangedNone, kChangedArea, kChangedAll } m_changed = kChangedAll;
  litehtml::position m_changedArea;
  Counts m_counts;
};

}  // namespace cefimpl
