/*
 * Connects litehtml to Windows: it makes GDI fonts and measures and draws text with them, loads
 * page images under byte and pixel budgets and decodes them with GDI+, and paints backgrounds,
 * gradients, borders and list markers onto the HDC litehtml passes back as a uint_ptr. Painting
 * runs between BeginPaint and EndPaint, which set the DC that ApplyClip rebuilds from the m_clips
 * stack each time set_clip or del_clip changes it. Fonts are heap Font objects handed to litehtml
 * as handles, and each keeps its own cache of measured words. Each URL is loaded into m_images at
 * most once, until ResetImages clears the map and the page's pixel total. Text inputs become
 * TextInputElement, which calls back into DrawInputText to show the value and the caret.
 */
#include "src/renderer/page_container.h"

#include <windows.h>

#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "html_tag.h"
#include "render_item.h"
#include "src/common/text.h"
#include "src/renderer/image_header.h"

namespace cefimpl {

// Default look for links, text inputs, the button-like input types and buttons, given as CSS.
const char kPageUserAgentCss[] = R"css(
a:link { color: #1a0dab; }
input { border: 2px inset #767676; background-color: #fff; padding: 1px 2px; width: 150px;
        font-size: 13px; font-family: sans-serif; height: 1.3em; cursor: text; }
input[type="button"], input[type="submit"], input[type="checkbox"], input[type="radio"] {
        width: auto; cursor: default; }
button { border: 2px outset #767676; background-color: #efefef; padding: 1px 6px;
         font-size: 13px; font-family: sans-serif; }
)css";

namespace {

// GDI+ is started once per process and never shut down: images of a page may live until the
// process ends.
bool StartGdiplus() {
  // A function-local static is initialised once, on the first call; the token is dropped because
  // GdiplusShutdown is never called.
  static bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

// GDI+ colours keep the alpha channel, so GDI+ drawing blends translucent colours.
Gdiplus::Color ToColor(const litehtml::web_color& c) {
  return Gdiplus::Color(c.alpha, c.red, c.green, c.blue);
}

// COLORREF has no alpha; callers that use it either skip transparent colours or only take the GDI
// path for opaque ones.
COLORREF ToColorRef(const litehtml::web_color& c) {
  return RGB(c.red, c.green, c.blue);
}

// True when any corner has a positive radius on either axis; a box with all zero radii is drawn
// with plain rectangles.
bool HasRadius(const litehtml::border_radiuses& r) {
  return r.top_left_x > 0 || r.top_left_y > 0 || r.top_right_x > 0 || r.top_right_y > 0 ||
         r.bottom_right_x > 0 || r.bottom_right_y > 0 || r.bottom_left_x > 0 ||
         r.bottom_left_y > 0;
}

// Adds one closed figure clockwise from the top-left corner: an arc for each rounded corner and
// straight lines between them.
void AddRoundRect(Gdiplus::GraphicsPath* path,
                  float x,
                  float y,
                  float w,
                  float h,
                  const litehtml::border_radiuses& r) {
  // An empty or inverted box adds no figure to the path.
  if (w <= 0 || h <= 0)
    return;
  // Radii are clamped to half the box so arcs of opposite corners cannot cross; a 10-wide box with
  // a corner radius of 8 gets 5.
  auto clampX = [w](float v) { return std::max(0.0f, std::min(v, w / 2)); };
  auto clampY = [h](float v) { return std::max(0.0f, std::min(v, h / 2)); };
  float tlx = clampX(r.top_left_x), tly = clampY(r.top_left_y);
  float trx = clampX(r.top_right_x), try_ = clampY(r.top_right_y);
  float brx = clampX(r.bottom_right_x), bry = clampY(r.bottom_right_y);
  float blx = clampX(r.bottom_left_x), bly = clampY(r.bottom_left_y);
  path->StartFigure();
  // A corner gets an arc only when both of its radii are positive; otherwise the two lines meet in
  // a sharp corner.
  if (tlx > 0 && tly > 0)
    path->AddArc(x, y, tlx * 2, tly * 2, 180, 90);
  path->AddLine(x + tlx, y, x + w - trx, y);
  if (trx > 0 && try_ > 0)
    path->AddArc(x + w - trx * 2, y, trx * 2, try_ * 2, 270, 90);
  path->AddLine(x + w, y + try_, x + w, y + h - bry);
  if (brx > 0 && bry > 0)
    path->AddArc(x + w - brx * 2, y + h - bry * 2, brx * 2, bry * 2, 0, 90);
  path->AddLine(x + w - brx, y + h, x + blx, y + h);
  if (blx > 0 && bly > 0)
    path->AddArc(x, y + h - bly * 2, blx * 2, bly * 2, 90, 90);
  path->AddLine(x, y + h - bly, x, y + tly);
  path->CloseFigure();
}

// Radii of the inner (padding) outline: each outer radius less the width of the border on its
// side, never below 0; a top-left x radius of 10 with a 4 px left border becomes 6.
litehtml::border_radiuses Shrunk(const litehtml::border_radiuses& r, const litehtml::borders& b) {
  litehtml::border_radiuses out = r;
  out.top_left_x = std::max(0.0f, r.top_left_x - b.left.width);
  out.top_left_y = std::max(0.0f, r.top_left_y - b.top.width);
  out.top_right_x = std::max(0.0f, r.top_right_x - b.right.width);
  out.top_right_y = std::max(0.0f, r.top_right_y - b.top.width);
  out.bottom_right_x = std::max(0.0f, r.bottom_right_x - b.right.width);
  out.bottom_right_y = std::max(0.0f, r.bottom_right_y - b.bottom.width);
  out.bottom_left_x = std::max(0.0f, r.bottom_left_x - b.left.width);
  out.bottom_left_y = std::max(0.0f, r.bottom_left_y - b.bottom.width);
  return out;
}

// A GDI+ surface over the frame's DC, limited to a background layer's painting area (its
// border box with its radii, within its clip box).
class LayerGraphics {
 public:
  // The clip is the clip box intersected with the border box, or with the rounded border outline
  // when the layer has radii, so fills can then cover the whole border box.
  LayerGraphics(HDC dc, const litehtml::background_layer& layer) : m_g(dc) {
    m_g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    m_g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    m_g.SetClip(Gdiplus::RectF(layer.clip_box.x, layer.clip_box.y, layer.clip_box.width,
                               layer.clip_box.height),
                Gdiplus::CombineModeIntersect);
    if (HasRadius(layer.border_radius)) {
      Gdiplus::GraphicsPath path;
      AddRoundRect(&path, layer.border_box.x, layer.border_box.y, layer.border_box.width,
                   layer.border_box.height, layer.border_radius);
      m_g.SetClip(&path, Gdiplus::CombineModeIntersect);
    } else {
      m_g.SetClip(Gdiplus::RectF(layer.border_box.x, layer.border_box.y, layer.border_box.width,
                                 layer.border_box.height),
                  Gdiplus::CombineModeIntersect);
    }
  }
  Gdiplus::Graphics& g() { return m_g; }
  // Fills the whole border box; the clip set by the constructor cuts it down to the painting area.
  void FillArea(const litehtml::background_layer& layer, const Gdiplus::Brush& brush) {
    const litehtml::position& box = layer.border_box;
    m_g.FillRectangle(&brush, Gdiplus::RectF(box.x, box.y, box.width, box.height));
  }

 private:
  // Drawing with this Graphics ends when the LayerGraphics is destroyed, so each one lives only
  // for the call that paints its layer.
  Gdiplus::Graphics m_g;
};

// Gradient stops for GDI+: positions from 0 to 1, both ends present.
void GradientStops(const std::vector<litehtml::background_layer::color_point>& points,
                   std::vector<Gdiplus::Color>* colors,
                   std::vector<Gdiplus::REAL>* positions) {
  // Offsets are clamped into 0..1 because GDI+ interpolation positions must lie in that range.
  for (const auto& point : points) {
    float offset = std::max(0.0f, std::min(1.0f, point.offset));
    // Offsets are forced to be non-decreasing as GDI+ requires; stops at 0.5 then 0.3 become 0.5
    // and 0.5, a hard colour change.
    if (!positions->empty() && offset < positions->back())
      offset = positions->back();
    colors->push_back(ToColor(point.color));
    positions->push_back(offset);
  }
  // No colour points leave both vectors empty, which the gradient painters take as nothing to
  // draw.
  if (colors->empty())
    return;
  // GDI+ needs positions that start at 0 and end at 1, so the end colours are repeated there;
  // stops at 0.2 and 0.8 become 0, 0.2, 0.8, 1.
  if (positions->front() > 0) {
    colors->insert(colors->begin(), colors->front());
    positions->insert(positions->begin(), 0.0f);
  }
  if (positions->back() < 1) {
    colors->push_back(colors->back());
    positions->push_back(1.0f);
  }
}

// Characters drawn with the CJK face: CJK radicals through the unified ideographs, Hangul
// syllables, compatibility ideographs and forms, half- and full-width forms, and every UTF-16
// surrogate, so any character beyond the Basic Multilingual Plane is drawn with the CJK face as
// well.
bool IsCjk(wchar_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0xD800 && c <= 0xDFFF);
}

// Called for each matching font; marking the flag and returning 0 ends the enumeration at the
// first match.
int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one is enough
}

// Results, found or not, are kept for the life of the process, so each face name is looked up in
// the system once.
bool FontInstalled(const std::wstring& face) {
  static std::map<std::wstring, bool> known;
  auto it = known.find(face);
  if (it != known.end())
    return it->second;
  HDC dc = GetDC(nullptr);
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  // lstrcpynW cuts the name to LF_FACESIZE - 1 characters and terminates it.
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  bool found = false;
  // DEFAULT_CHARSET with a face name matches that face in any character set.
  EnumFontFamiliesExW(dc, &lf, FontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  known[face] = found;
  return found;
}

// The first face of a CSS font-family list that the system has; generic names map to faces
// that exist on Windows and, under Wine, on a Linux system.
std::wstring PickFace(const std::string& families, const char* fallbackGeneric) {
  // Generic family names with three candidates each, tried in order.
  static const struct {
    const char* generic;
    const wchar_t* faces[3];
  } kGeneric[] = {
      {"sans-serif", {L"Arial", L"Liberation Sans", L"DejaVu Sans"}},
      {"serif", {L"Times New Roman", L"Liberation Serif", L"DejaVu Serif"}},
      {"monospace", {L"Courier New", L"Liberation Mono", L"DejaVu Sans Mono"}},
      {"cursive", {L"Comic Sans MS", L"DejaVu Sans", L"Arial"}},
      {"fantasy", {L"Impact", L"DejaVu Sans", L"Arial"}},
  };
  // For a generic name it returns the first installed candidate, or the first candidate when none
  // is installed; for any other name it returns an empty string.
  auto generic = [&](const std::string& name) -> std::wstring {
    for (const auto& g : kGeneric) {
      if (name == g.generic) {
        for (const wchar_t* face : g.faces) {
          if (FontInstalled(face))
            return face;
        }
        return g.faces[0];
      }
    }
    return std::wstring();
  };
  // Splits the list at commas; for "'Open Sans', Arial, sans-serif" it tries Open Sans, then
  // Arial, then the sans-serif candidates.
  size_t start = 0;
  // The loop runs while start <= size so the piece after the last comma is read too; setting start
  // to size + 1 ends it.
  while (start <= families.size()) {
    size_t comma = families.find(',', start);
    std::string name = families.substr(start, comma == std::string::npos ? std::string::npos
                                                                          : comma - start);
    start = comma == std::string::npos ? families.size() + 1 : comma + 1;
    // Spaces and quote marks are stripped from both ends of each name.
    while (!name.empty() && (name.front() == ' ' || name.front() == '"' || name.front() == '\''))
      name.erase(0, 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '"' || name.back() == '\''))
      name.pop_back();
    if (name.empty())
      continue;
    // Generic names are matched case-insensitively, and one returns at once, so later names in the
    // list are not tried.
    std::wstring g = generic(AsciiLower(name));
    if (!g.empty())
      return g;
    std::wstring face = Utf8ToWide(name);
    // Names of LF_FACESIZE characters or more would be cut short by lstrcpynW, so they are skipped
    // rather than matched.
    if (face.size() < LF_FACESIZE && FontInstalled(face))
      return face;
  }
  // Nothing in the list matched; the generic given by the caller decides (create_font passes
  // "serif").
  return generic(fallbackGeneric);
}

// Picked once per process: the first installed face of the list, else the Microsoft YaHei name.
std::wstring CjkFace() {
  static const std::wstring face = [] {
    for (const wchar_t* name : {L"WenQuanYi Micro Hei", L"Microsoft YaHei", L"SimSun",
                                L"Noto Sans CJK SC", L"WenQuanYi Zen Hei"}) {
      if (FontInstalled(name))
        return std::wstring(name);
    }
    return std::wstring(L"Microsoft YaHei");
  }();
  return face;
}

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int Round(float v) {
  return static_cast<int>(std::lround(v));
}

// An input with no type attribute counts as a text input.
bool IsTextInputType(const std::string& type) {
  return type.empty() || type == "text" || type == "search" || type == "email" || type == "url" ||
         type == "tel" || type == "number" || type == "password";
}

// A text input: its box as styled, its value as text, and a caret where the page's DOM put the
// focus (the data-zcaret attribute, in characters of the value).
class TextInputElement : public litehtml::html_tag {
 public:
  TextInputElement(const std::shared_ptr<litehtml::document>& doc, PageContainer* container)
      : html_tag(doc), m_container(container) {}

  void draw(litehtml::uint_ptr hdc,
            litehtml::pixel_t x,
            litehtml::pixel_t y,
            const litehtml::position* clip,
            const std::shared_ptr<litehtml::render_item>& ri) override {
    // The base class draws the box, border and background first; the value and the caret are drawn
    // on top.
    html_tag::draw(hdc, x, y, clip, ri);
    // The render item's position is relative to its parent, so the offset passed in moves it to
    // frame coordinates.
    litehtml::position box = ri->pos();
    box.x += x;
    box.y += y;
    std::string value = get_attr("value", "");
    // A password shows one asterisk for each UTF-16 unit of its value.
    if (AsciiLower(get_attr("type", "")) == "password")
      value = std::string(Utf8ToWide(value).size(), '*');
    // No data-zcaret attribute means no caret (-1); atoi gives 0 for text that is not a number.
    const char* caret = get_attr("data-zcaret");
    m_container->DrawInputText(hdc, value, caret ? atoi(caret) : -1, css().get_font(),
                               css().get_color(), box);
  }

 private:
  // Not owned: the container that creates the element.
  PageContainer* m_container;
};

// Draws a w x h ARGB image at (left, top) of `g`, each of its rows filled by fill(y, row)
// (row: w pixels, 0xAARRGGBB); nothing is drawn when the image cannot be made.
template <typename FillRow>
void DrawArgbImage(Gdiplus::Graphics& g, int left, int top, int w, int h, FillRow fill) {
  // If the bitmap cannot be made, LockBits fails and the function returns without drawing.
  Gdiplus::Bitmap bitmap(w, h, PixelFormat32bppARGB);
  Gdiplus::BitmapData data;
  Gdiplus::Rect whole(0, 0, w, h);
  if (bitmap.LockBits(&whole, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) !=
      Gdiplus::Ok)
    return;
  for (int y = 0; y < h; ++y)
    fill(y, reinterpret_cast<UINT32*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride));
  bitmap.UnlockBits(&data);
  // Drawn at its own size in pixels, one source pixel to one target pixel.
  g.DrawImage(&bitmap, Gdiplus::Rect(left, top, w, h), 0, 0, w, h, Gdiplus::UnitPixel);
}

}  // namespace

// Font handle given to litehtml: a main face and a CJK face of the same size, weight and style,
// both deleted in delete_font.
struct PageContainer::Font {
  HFONT face = nullptr;
  HFONT cjk = nullptr;
  int ascent = 0;
  int descent = 0;
  // Bit mask of litehtml::text_decoration_line values, read by draw_text.
  int decoration = 0;
  // Thickness in pixels of underline, line-through and overline.
  int lineWidth = 1;
  int xHeight = 0;
  // Measured words: layout asks for the same words again and again, and each measurement is a
  // trip through the system's font engine.
  std::unordered_map<std::string, int> widths;
};

// GDI+ is started before any image can be loaded; the memory DC lets fonts be measured outside
// painting.
PageContainer::PageContainer(PageLoader loader, PageWarning warn, PageImageLimits limits)
    : m_loader(std::move(loader)), m_warn(std::move(warn)), m_limits(limits) {
  StartGdiplus();
  m_measureDc = CreateCompatibleDC(nullptr);
}

// Images go before the measuring DC; a null DC from the constructor is not deleted.
PageContainer::~PageContainer() {
  m_images.clear();
  if (m_measureDc)
    DeleteDC(m_measureDc);
}

// Read by get_viewport and get_media_features on the next layout.
void PageContainer::SetViewport(int width, int height) {
  m_width = width;
  m_height = height;
}

// load_image skips URLs already in the map, so clearing it lets a new page load try them again;
// the page's pixel budget starts over too.
void PageContainer::ResetImages() {
  m_images.clear();
  m_pagePixels = 0;
}

// A null part paints the whole DC; otherwise every clip is also intersected with that rectangle.
void PageContainer::BeginPaint(HDC dc, const RECT* part) {
  m_paintDc = dc;
  m_paintPart = part != nullptr;
  if (part)
    m_part = *part;
  m_clips.clear();
  // Transparent background mode keeps TextOutW from filling a box behind each run of text.
  SetBkMode(dc, TRANSPARENT);
  ApplyClip();
}

// Removes the clip region so later drawing on the DC is not clipped; with m_paintDc null, later
// clip changes no longer touch any DC.
void PageContainer::EndPaint() {
  if (m_paintDc)
    SelectClipRgn(m_paintDc, nullptr);
  m_paintDc = nullptr;
  m_paintPart = false;
  m_clips.clear();
}

// An empty or null baseurl uses the page's base URL; a null src resolves as an empty string.
std::string PageContainer::Resolve(const char* src, const char* baseurl) const {
  std::string base = baseurl && *baseurl ? std::string(baseurl) : m_baseUrl;
  return cefimpl::ResolveUrl(base, src ? src : "");
}

// ---------------------------------------------------------------------------------------------
// Fonts and text

litehtml::uint_ptr PageContainer::create_font(const litehtml::font_description& descr,
                                              const litehtml::document*,
                                              litehtml::font_metrics* fm) {
  // Owned by the unique_ptr until it is released as the handle at the end.
  auto font = std::make_unique<Font>();
  // Size is at least 1 px; a negative height asks CreateFontW for the character (em) height, not
  // the cell height.
  int size = std::max(1, Round(descr.size));
  std::wstring face = PickFace(descr.family, "serif");
  BOOL italic = descr.style == litehtml::font_style_italic;
  // Weight is clamped to the CSS range 100..900.
  int weight = std::max(100, std::min(900, descr.weight));
  auto make = [&](const std::wstring& name) {
    return CreateFontW(-size, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, name.c_str());
  };
  font->face = make(face);
  font->cjk = make(CjkFace());
  font->decoration = descr.decoration_line;
  TEXTMETRICW tm = {};
  HGDIOBJ old = SelectObject(m_measureDc, font->face);
  GetTextMetricsW(m_measureDc, &tm);
  GLYPHMETRICS gm = {};
  // MAT2 uses 16.16 fixed point; {0, 1} is 1.0, so this is the identity transform.
  MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  // x-height is the height of the glyph box of 'x'; when the glyph cannot be read, half the ascent
  // stands in.
  font->xHeight = GetGlyphOutlineW(m_measureDc, L'x', GGO_METRICS, &gm, 0, nullptr, &identity) !=
                          GDI_ERROR
                      ? static_cast<int>(gm.gmBlackBoxY)
                      : tm.tmAscent / 2;
  SIZE zero = {};
  // The width of '0' is the font's ch unit.
  GetTextExtentPoint32W(m_measureDc, L"0", 1, &zero);
  SelectObject(m_measureDc, old);
  font->ascent = tm.tmAscent;
  font->descent = tm.tmDescent;
  // Decoration lines are size / 14 pixels thick, at least 1: 1 px at 16 px, 2 px at 28 px.
  font->lineWidth = std::max(1, size / 14);
  if (fm) {
    fm->font_size = static_cast<litehtml::pixel_t>(size);
    fm->ascent = static_cast<litehtml::pixel_t>(tm.tmAscent);
    fm->descent = static_cast<litehtml::pixel_t>(tm.tmDescent);
    fm->height = static_cast<litehtml::pixel_t>(tm.tmHeight);
    fm->x_height = static_cast<litehtml::pixel_t>(font->xHeight);
    fm->ch_width = static_cast<litehtml::pixel_t>(zero.cx);
    // Spaces are drawn as well when italic or decorated, so decoration lines run under them.
    fm->draw_spaces = italic || descr.decoration_line != litehtml::text_decoration_line_none;
    // Subscripts are shifted by a fifth of the font size and superscripts by a third.
    fm->sub_shift = static_cast<litehtml::pixel_t>(size) / 5;
    fm->super_shift = static_cast<litehtml::pixel_t>(size) / 3;
  }
  return reinterpret_cast<litehtml::uint_ptr>(font.release());
}

// Ownership returns to a unique_ptr so the Font is freed on return; a null handle is ignored.
void PageContainer::delete_font(litehtml::uint_ptr handle) {
  std::unique_ptr<Font> font(reinterpret_cast<Font*>(handle));
  if (!font)
    return;
  if (font->face)
    DeleteObject(font->face);
  if (font->cjk)
    DeleteObject(font->cjk);
}

// Splits the text into longest runs that are all CJK or all not, selects the matching font for
// each run and moves x on by each run's width; "abc中文d" is three runs, and the total width is
// returned. With draw false nothing is drawn and only widths are summed.
int PageContainer::TextRun(HDC dc,
                           const std::wstring& text,
                           const Font& font,
                           int x,
                           int baseline,
                           bool draw) {
  int width = 0;
  size_t i = 0;
  while (i < text.size()) {
    bool cjk = IsCjk(text[i]);
    size_t j = i + 1;
    while (j < text.size() && IsCjk(text[j]) == cjk)
      ++j;
    HGDIOBJ old = SelectObject(dc, cjk ? font.cjk : font.face);
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str() + i, static_cast<int>(j - i), &size);
    if (draw)
      TextOutW(dc, x + width, baseline, text.c_str() + i, static_cast<int>(j - i));
    SelectObject(dc, old);
    width += size.cx;
    i = j;
  }
  return width;
}

// Widths are measured on the memory DC, so they do not depend on any paint DC.
litehtml::pixel_t PageContainer::text_width(const char* text, litehtml::uint_ptr handle) {
  const Font* font = reinterpret_cast<const Font*>(handle);
  if (!font || !text)
    return 0;
  Font* cached = reinterpret_cast<Font*>(handle);
  // The cache is keyed by the UTF-8 text and belongs to the font, so equal words at other sizes
  // are separate entries.
  auto it = cached->widths.find(text);
  if (it != cached->widths.end())
    return static_cast<litehtml::pixel_t>(it->second);
  int width = TextRun(m_measureDc, Utf8ToWide(text), *font, 0, 0, false);
  // At most 8192 words are kept per font; words beyond that are measured each time.
  if (cached->widths.size() < 8192)
    cached->widths.emplace(text, width);
  return static_cast<litehtml::pixel_t>(width);
}

void PageContainer::draw_text(litehtml::uint_ptr hdc,
                              const char* text,
                              litehtml::uint_ptr handle,
                              litehtml::web_color color,
                              const litehtml::position& pos) {
  HDC dc = reinterpret_cast<HDC>(hdc);
  const Font* font = reinterpret_cast<const Font*>(handle);
  // A fully transparent colour draws nothing, decoration lines included.
  if (!dc || !font || !text || color.alpha == 0)
    return;
  std::wstring wide = Utf8ToWide(text);
  // Baseline alignment puts the text's baseline at y, which is pos.y plus the ascent; the old
  // alignment and colour are restored afterwards.
  UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  COLORREF oldColor = SetTextColor(dc, ToColorRef(color));
  int x = Round(pos.x), baseline = Round(pos.y) + font->ascent;
  int width = TextRun(dc, wide, *font, x, baseline, true);
  SetTextColor(dc, oldColor);
  SetTextAlign(dc, oldAlign);
  // Decoration lines are solid runs of the text colour.
  auto line = [&](int y) {
    RECT r = {x, y, x + width, y + font->lineWidth};
    HBRUSH brush = CreateSolidBrush(ToColorRef(color));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  };
  // The underline sits a third of the descent below the baseline (at least 1 px), line-through
  // half the x-height above it and overline at the top of the ascent.
  if (font->decoration & litehtml::text_decoration_line_underline)
    line(baseline + std::max(1, font->descent / 3));
  if (font->decoration & litehtml::text_decoration_line_line_through)
    line(baseline - font->xHeight / 2);
  if (font->decoration & litehtml::text_decoration_line_overline)
    line(baseline - font->ascent);
}

void PageContainer::DrawInputText(litehtml::uint_ptr hdc,
                                  const std::string& value,
                                  int caret,
                                  litehtml::uint_ptr handle,
                                  litehtml::web_color color,
                                  const litehtml::position& box) {
  HDC dc = reinterpret_cast<HDC>(hdc);
  const Font* font = reinterpret_cast<const Font*>(handle);
  if (!dc || !font)
    return;
  std::wstring wide = Utf8ToWide(value);
  int x = Round(box.x), top = Round(box.y);
  // The line is centred in the box: a 20 px box with ascent 12 and descent 4 gets (20 - 16) / 2 =
  // 2 px above, so the baseline is at top + 14.
  int baseline = top + std::max(0, (Round(box.height) - font->ascent - font->descent) / 2) +
                 font->ascent;
  // SaveDC and RestoreDC put back the clip, alignment and colour set here.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, x, top, Round(box.right()), Round(box.bottom()));
  SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
  SetTextColor(dc, ToColorRef(color));
  // Counts UTF-8 characters up to the caret in UTF-16 units.
  size_t caretUnits = 0;
  if (caret >= 0) {
    int chars = 0;
    // A high surrogate and the unit after it make one character, so the caret counts characters,
    // not UTF-16 units.
    while (caretUnits < wide.size() && chars < caret) {
      if (wide[caretUnits] >= 0xD800 && wide[caretUnits] <= 0xDBFF)
        ++caretUnits;
      ++caretUnits;
      ++chars;
    }
  }
  // A caret past the box's right edge scrolls the text left so that it stays in view.
  int caretX = caret >= 0 ? TextRun(dc, wide.substr(0, caretUnits), *font, 0, 0, false) : 0;
  // A caret within 2 px of the right edge shifts the text: width 150 and caretX 200 give a shift
  // of 52.
  int shift = std::max(0, caretX - (Round(box.width) - 2));
  TextRun(dc, wide, *font, x - shift, baseline, true);
  if (caret >= 0) {
    RECT r = {x + caretX - shift, baseline - font->ascent, x + caretX - shift + 1,
              baseline + font->descent};
    HBRUSH brush = CreateSolidBrush(ToColorRef(color));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  RestoreDC(dc, saved);
  // The clip stack is applied to the paint DC again after RestoreDC.
  ApplyClip();
}

// At 96 pixels per inch, 12 pt gives 16 px.
litehtml::pixel_t PageContainer::pt_to_px(float pt) const {
  return static_cast<litehtml::pixel_t>(pt * 96.0f / 72.0f);
}

litehtml::pixel_t PageContainer::get_default_font_size() const {
  return 16;
}

const char* PageContainer::get_default_font_name() const {
  // The same generic that PickFace falls back to in create_font.
  return "serif";
}

// Case is changed with Windows' mapping on UTF-16; capitalize raises only the first UTF-16 unit of
// the text passed in.
void PageContainer::transform_text(litehtml::string& text, litehtml::text_transform tt) {
  std::wstring wide = Utf8ToWide(text);
  if (wide.empty())
    return;
  if (tt == litehtml::text_transform_uppercase) {
    CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
  } else if (tt == litehtml::text_transform_lowercase) {
    CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
  } else if (tt == litehtml::text_transform_capitalize) {
    CharUpperBuffW(&wide[0], 1);
  }
  text = WideToUtf8(wide);
}

void PageContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  HDC dc = reinterpret_cast<HDC>(hdc);
  if (!dc)
    return;
  // A loaded marker image is drawn at its own size; when it is missing or failed, the marker falls
  // back to a shape.
  if (!marker.image.empty()) {
    const Image* image = FindImage(Resolve(marker.image.c_str(), marker.baseurl));
    if (image && image->bitmap) {
      Gdiplus::Graphics g(dc);
      g.DrawImage(image->bitmap.get(), Round(marker.pos.x), Round(marker.pos.y), image->width,
                  image->height);
      return;
    }
  }
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::RectF box(marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
  Gdiplus::SolidBrush brush(ToColor(marker.color));
  // Circle is an outline, square a filled box, and every other type a filled ellipse.
  switch (marker.marker_type) {
    case litehtml::list_style_type_circle: {
      Gdiplus::Pen pen(ToColor(marker.color), 1.0f);
      g.DrawEllipse(&pen, box);
      break;
    }
    case litehtml::list_style_type_square:
      g.FillRectangle(&brush, box);
      break;
    default:
      g.FillEllipse(&brush, box);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Images

void PageContainer::load_image(const char* src, const char* baseurl, bool) {
  std::string url = Resolve(src, baseurl);
  // Empty URLs and URLs tried before are skipped.
  if (url.empty() || m_images.count(url))
    return;
  // The null entry marks the URL as tried, so a failed image is not fetched again and FindImage
  // returns null for it.
  m_images[url] = nullptr;  // tried once per page load, whatever comes of it
  std::string bytes;
  if (!m_loader || !m_loader(url, &bytes)) {
    if (m_warn)
      m_warn("image not loaded: " + url);
    return;
  }
  // Limits are checked cheapest first: the byte count, then the size in the header, so an
  // oversized image is never decoded.
  if (bytes.size() > m_limits.maxBytes) {
    if (m_warn)
      m_warn("image too large (" + std::to_string(bytes.size()) + " bytes): " + url);
    return;
  }
  ImageHeader header = ReadImageHeader(bytes);
  if (header.format == ImageFormat::kUnknown) {
    if (m_warn)
      m_warn("not an image: " + url);
    return;
  }
  // Computed in 64 bits: 50000 x 50000 is 2.5e9, more than an int holds.
  int64_t pixels = static_cast<int64_t>(header.width) * header.height;
  // Each image is held to maxPixels, and all decoded images of the page together to maxPagePixels.
  if (pixels > m_limits.maxPixels || m_pagePixels + pixels > m_limits.maxPagePixels) {
    if (m_warn)
      m_warn("image too large (" + std::to_string(header.width) + "x" +
             std::to_string(header.height) + "): " + url);
    return;
  }
  IStream* stream =
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (!stream)
    return;
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
  std::shared_ptr<Image> image;
  // A decoded size that differs from the header's is rejected, so the size checked against the
  // limits is the size kept.
  if (decoded && decoded->GetLastStatus() == Gdiplus::Ok &&
      static_cast<int>(decoded->GetWidth()) == header.width &&
      static_cast<int>(decoded->GetHeight()) == header.height) {
    // Drawn once into a bitmap of our own, so nothing refers to the stream afterwards and
    // every image draws premultiplied.
    image = std::make_shared<Image>();
    image->width = header.width;
    image->height = header.height;
    image->bitmap = std::make_unique<Gdiplus::Bitmap>(header.width, header.height,
                                                      PixelFormat32bppPARGB);
    if (image->bitmap->GetLastStatus() == Gdiplus::Ok) {
      Gdiplus::Graphics g(image->bitmap.get());
      // SourceCopy writes the decoded pixels, alpha included, instead of blending them over the
      // empty bitmap.
      g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
      g.DrawImage(decoded.get(), 0, 0, header.width, header.height);
    } else {
      image.reset();
    }
  }
  // The decoded bitmap is freed before the stream it was read from is released.
  decoded.reset();
  stream->Release();
  if (!image) {
    if (m_warn)
      m_warn("image could not be decoded: " + url);
    return;
  }
  // Only images that decode count against the page's pixel budget.
  m_pagePixels += pixels;
  m_images[url] = image;
}

const PageContainer::Image* PageContainer::FindImage(const std::string& url) const {
  auto it = m_images.find(url);
  return it == m_images.end() ? nullptr : it->second.get();
}

// Images not loaded or that failed report 0 x 0.
void PageContainer::get_image_size(const char* src, const char* baseurl, litehtml::size& sz) {
  const Image* image = FindImage(Resolve(src, baseurl));
  sz.width = image ? static_cast<litehtml::pixel_t>(image->width) : 0;
  sz.height = image ? static_cast<litehtml::pixel_t>(image->height) : 0;
}

void PageContainer::draw_image(litehtml::uint_ptr hdc,
                               const litehtml::background_layer& layer,
                               const std::string& url,
                               const std::string& base_url) {
  HDC dc = reinterpret_cast<HDC>(hdc);
  const Image* image = FindImage(Resolve(url.c_str(), base_url.c_str()));
  // An empty origin box would make the tiling scale below divide by zero, so nothing is drawn.
  if (!dc || !image || !image->bitmap || layer.origin_box.width <= 0 ||
      layer.origin_box.height <= 0)
    return;
  LayerGraphics lg(dc, layer);
  Gdiplus::Graphics& g = lg.g();
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
  const litehtml::position& o = layer.origin_box;
  // Without repeat the image is stretched over the origin box.
  if (layer.repeat == litehtml::background_repeat_no_repeat) {
    g.DrawImage(image->bitmap.get(), Gdiplus::RectF(o.x, o.y, o.width, o.height));
    return;
  }
  // The tile brush is moved to the origin box and scaled so one tile fills it: a 20 px image in a
  // 40 px origin box is scaled by 2.
  Gdiplus::TextureBrush brush(image->bitmap.get(), Gdiplus::WrapModeTile);
  brush.TranslateTransform(o.x, o.y);
  brush.ScaleTransform(o.width / image->width, o.height / image->height);
  Gdiplus::RectF area(layer.clip_box.x, layer.clip_box.y, layer.clip_box.width,
                      layer.clip_box.height);
  // repeat-x tiles only the origin box's row, repeat-y only its column, and repeat in both
  // directions fills the clip box.
  if (layer.repeat == litehtml::background_repeat_repeat_x) {
    area.Y = o.y;
    area.Height = o.height;
  } else if (layer.repeat == litehtml::background_repeat_repeat_y) {
    area.X = o.x;
    area.Width = o.width;
  }
  g.FillRectangle(&brush, area);
}

// ---------------------------------------------------------------------------------------------
// Backgrounds and borders

void PageContainer::draw_solid_fill(litehtml::uint_ptr hdc,
                                    const litehtml::background_layer& layer,
                                    const litehtml::web_color& color) {
  HDC dc = reinterpret_cast<HDC>(hdc);
  if (!dc || color.alpha == 0)
    return;
  // An opaque square fill is a plain GDI rectangle over the intersection of border box and clip
  // box; translucent or rounded fills go through GDI+.
  if (color.alpha == 255 && !HasRadius(layer.border_radius)) {
    const litehtml::position& b = layer.border_box;
    const litehtml::position& c = layer.clip_box;
    RECT r = {Round(std::max(b.x, c.x)), Round(std::max(b.y, c.y)),
              Round(std::min(b.right(), c.right())), Round(std::min(b.bottom(), c.bottom()))};
    HBRUSH brush = CreateSolidBrush(ToColorRef(color));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    return;
  }
  LayerGraphics lg(dc, layer);
  Gdiplus::SolidBrush brush(ToColor(color));
  lg.FillArea(layer, brush);
}

void PageContainer::draw_linear_gradient(
    litehtml::uint_ptr hdc,
    const litehtml::background_layer& layer,
    const litehtml::background_layer::linear_gradient& gradient) {
  HDC dc = reinterpret_cast<HDC>(hdc);
  std::vector<Gdiplus::Color> colors;
  std::vector<Gdiplus::REAL> positions;
  GradientStops(gradient.color_points, &colors, &positions);
  if (!dc || colors.empty())
    return;
  LayerGraphics lg(dc, layer);
  Gdiplus::PointF start(gradient.start.x, gradient.start.y), end(gradient.end.x, gradient.end.y);
  // Start and end less than 0.01 px apart give no direction, so the area takes the last colour.
  if (std::fabs(start.X - end.X) < 0.01f && std::fabs(start.Y - end.Y) < 0.01f) {
    Gdiplus::SolidBrush brush(colors.back());
    lg.FillArea(layer, brush);
    return;
  }
  // The two end colours given here are replaced by the interpolation colours set next.
  Gdiplus::LinearGradientBrush brush(start, end, colors.front(), colors.back());
  brush.SetInterpolationColors(colors.data(), positions.data(), static_cast<INT>(colors.size()));
  // The wrap mode sets how GDI+ paints the area before the start point and after the end point.
  brush.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  lg.FillArea(layer, brush);
}

void PageContainer::draw_radial_gradient(
    litehtml::uint_ptr hdc,
    const litehtml::background_layer& layer,
    const litehtml::background_layer::radial_gradient& gradient) {
  HDC dc = reinterpret_cast<HDC>(hdc);
  std::vector<Gdiplus::Color> colors;
  std::vector<Gdiplus::REAL> positions;
  GradientStops(gradient.color_points, &colors, &positions);
  if (!dc || colors.empty())
    return;
  LayerGraphics lg(dc, layer);
  if (gradient.radius.x <= 0 || gradient.radius.y <= 0) {
    // A gradient of no size is its last colour everywhere.
    Gdiplus::SolidBrush last(colors.back());
    lg.FillArea(layer, last);
    return;
  }
  // Each pixel of the painted area gets the colour at its distance from the centre, measured in
  // radii (1 on the ellipse; the last colour beyond it). A path gradient brush is not used: it
  // paints nothing like a browser's radial gradient under every GDI+ this runs on.
  const litehtml::position& b = layer.border_box;
  const litehtml::position& c = layer.clip_box;
  // The painted area is the border box intersected with the clip box, widened to whole pixels.
  int left = static_cast<int>(std::floor(std::max(b.x, c.x)));
  int top = static_cast<int>(std::floor(std::max(b.y, c.y)));
  int right = static_cast<int>(std::ceil(std::min(b.right(), c.right())));
  int bottom = static_cast<int>(std::ceil(std::min(b.bottom(), c.bottom())));
  if (right <= left || bottom <= top)
    return;
  int width = right - left, height = bottom - top;
  auto mix = [](BYTE from, BYTE to, float f) {
    return static_cast<BYTE>(std::lround(from + (to - from) * f));
  };
  // Set before the image is drawn at its own size.
  lg.g().SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
  DrawArgbImage(lg.g(), left, top, width, height, [&](int y, UINT32* row) {
    // Distances are taken from pixel centres and measured in radii: with a radius of 50, a pixel
    // 25 px from the centre has t = 0.5.
    float dy = (top + y + 0.5f - gradient.position.y) / gradient.radius.y;
    for (int x = 0; x < width; ++x) {
      float dx = (left + x + 0.5f - gradient.position.x) / gradient.radius.x;
      float t = std::sqrt(dx * dx + dy * dy);
      // Finds the first stop at or beyond t, keeping i between 1 and the last index.
      size_t i = 1;
      while (i < positions.size() - 1 && positions[i] < t)
        ++i;
      Gdiplus::Color colour = colors.back();
      // t at or before the first stop takes the first colour; t at or beyond the last takes the
      // last.
      if (positions.size() == 1 || t <= positions.front()) {
        colour = colors.front();
      } else if (t < positions.back()) {
        // With stops 0, 0.4 and 1 and t = 0.7, i is 2 and f = (0.7 - 0.4) / 0.6 = 0.5, halfway
        // between the last two colours.
        float span = positions[i] - positions[i - 1];
        float f = span > 0 ? std::min(1.0f, (t - positions[i - 1]) / span) : 1.0f;
        const Gdiplus::Color& p = colors[i - 1];
        const Gdiplus::Color& q = colors[i];
        // Channels, alpha included, are mixed separately without premultiplying.
        colour = Gdiplus::Color(mix(p.GetA(), q.GetA(), f), mix(p.GetR(), q.GetR(), f),
                                mix(p.GetG(), q.GetG(), f), mix(p.GetB(), q.GetB(), f));
      }
      row[x] = colour.GetValue();
    }
  });
}

void PageContainer::draw_conic_gradient(
    litehtml::uint_ptr hdc,
    const litehtml::background_layer& layer,
    const litehtml::background_layer::conic_gradient& gradient) {
  // Not drawn as a cone: the first colour fills the area, so the box still has its colour.
  HDC dc = reinterpret_cast<HDC>(hdc);
  // Without colour points nothing is drawn.
  if (!dc || gradient.color_points.empty())
    return;
  LayerGraphics lg(dc, layer);
  Gdiplus::SolidBrush brush(ToColor(gradient.color_points.front().color));
  lg.FillArea(layer, brush);
}

namespace {

// One side of a dashed or dotted border, drawn as a standard browser draws it. The side runs
// along its whole outer edge, corners included, and begins and ends with a whole mark: dashes
// twice the width long, dots round and as wide as the side, with gaps of about the width for
// dashes and about a dot for dots, evened out so that the marks fill the side from end to end.
// band: the side's strip; along x when horizontal, along y otherwise.
void DrawBrokenSide(Gdiplus::Graphics& g,
                    const litehtml::border& side,
                    const Gdiplus::RectF& band,
                    bool horizontal) {
  // Coordinates become along and across the side, so one algorithm serves horizontal and vertical
  // sides.
  float start = horizontal ? band.X : band.Y;
  float length = horizontal ? band.Width : band.Height;
  float across = horizontal ? band.Y : band.X;
  float width = horizontal ? band.Height : band.Width;
  if (length <= 0 || width <= 0)
    return;
  bool dotted = side.style == litehtml::border_style_dotted;
  // Dots under 3 pixels are too small to round: they are squares, as in a browser.
  bool round = dotted && width >= 3;
  // A dot is as long as the side is wide; a dash twice that.
  float mark = dotted ? width : width * 2;
  std::vector<std::pair<float, float>> marks;  // start and length along the side
  // Two marks and a gap need mark * 2 + width: a 2 px dashed side needs 10 px.
  if (length < mark * 2 + width) {
    // No room for two marks with a gap: a dashed side is solid, a dotted one a single dot.
    if (dotted)
      marks.push_back({start + (length - std::min(mark, length)) / 2, std::min(mark, length)});
    else
      marks.push_back({start, length});
  } else {
    // A 100 px dashed side of width 2 has marks of 4: count = lround(96 / 6) + 1 = 17 and step 96
    // / 16 = 6, so 2 px gaps and the last dash ends at 100.
    long count = std::max(2L, std::lround((length - mark) / (mark + width)) + 1);
    float step = (length - mark) / static_cast<float>(count - 1);
    for (long i = 0; i < count; ++i)
      marks.push_back({start + step * static_cast<float>(i), mark});
  }
  // The marks' coverage of each pixel of the band (4x4 samples a pixel), drawn as one image:
  // the edges of dots and of dashes that fall between pixels are smooth, the same under every
  // GDI+ (some fill shapes unsmoothed and half a pixel off).
  int left = static_cast<int>(std::floor(band.X)), top = static_cast<int>(std::floor(band.Y));
  // The band is widened to whole pixels; samples outside it are not covered.
  int w = static_cast<int>(std::ceil(band.X + band.Width)) - left;
  int h = static_cast<int>(std::ceil(band.Y + band.Height)) - top;
  if (w <= 0 || h <= 0)
    return;
  // A sample is covered when it lies inside the band across and inside a mark along; round dots
  // also need it inside the circle that fills the mark.
  auto inside = [&](float along, float off) {
    if (off < across || off >= across + width)
      return false;
    for (const auto& m : marks) {
      if (along < m.first || along >= m.first + m.second)
        continue;
      if (!round)
        return true;
      float r = m.second / 2, da = along - (m.first + r), dc = off - (across + width / 2);
      return da * da + dc * dc <= r * r;
    }
    return false;
  };
  DrawArgbImage(g, left, top, w, h, [&](int y, UINT32* row) {
    for (int x = 0; x < w; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          // Each pixel is sampled at the centres of a 4 x 4 grid.
          float px = left + x + (sx + 0.5f) / 4, py = top + y + (sy + 0.5f) / 4;
          hits += horizontal ? inside(px, py) : inside(py, px);
        }
      }
      // Coverage scales the colour's alpha: 8 of 16 samples with alpha 255 gives 127.
      BYTE alpha = static_cast<BYTE>(side.color.alpha * hits / 16);
      row[x] = Gdiplus::Color(alpha, side.color.red, side.color.green, side.color.blue).GetValue();
    }
  });
}

bool IsBroken(const litehtml::border& side) {
  return side.style == litehtml::border_style_dashed ||
         side.style == litehtml::border_style_dotted;
}

}  // namespace

void PageContainer::draw_borders(litehtml::uint_ptr hdc,
                                 const litehtml::borders& borders,
                                 const litehtml::position& pos,
                                 bool) {
  HDC dc = reinterpret_cast<HDC>(hdc);
  if (!dc)
    return;
  // A side is drawn only with a positive width, a style other than none or hidden, and some
  // opacity.
  auto visible = [](const litehtml::border& b) {
    return b.width > 0 && b.style != litehtml::border_style_none &&
           b.style != litehtml::border_style_hidden && b.color.alpha > 0;
  };
  bool any = visible(borders.left) || visible(borders.top) || visible(borders.right) ||
             visible(borders.bottom);
  if (!any)
    return;
  // Square box: each visible side is a strip on its outer edge; top and bottom run the full width,
  // left and right the full height, so at corners the side drawn later covers the earlier.
  if (!HasRadius(borders.radius)) {
    // Made only when a dashed or dotted side appears, and then shared by the other broken sides.
    std::unique_ptr<Gdiplus::Graphics> smooth;  // for dashes and dots only
    auto fill = [&](const litehtml::border& b, float x, float y, float w, float h) {
      if (!visible(b))
        return;
      if (IsBroken(b)) {
        if (!smooth) {
          smooth = std::make_unique<Gdiplus::Graphics>(dc);
          smooth->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        }
        DrawBrokenSide(*smooth, b, Gdiplus::RectF(x, y, w, h),
                       &b == &borders.top || &b == &borders.bottom);
        return;
      }
      // Every style other than dashed and dotted is filled as a solid strip in the opaque colour.
      RECT r = {Round(x), Round(y), Round(x + w), Round(y + h)};
      HBRUSH brush = CreateSolidBrush(ToColorRef(b.color));
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    };
    fill(borders.top, pos.x, pos.y, pos.width, borders.top.width);
    fill(borders.bottom, pos.x, pos.bottom() - borders.bottom.width, pos.width,
         borders.bottom.width);
    fill(borders.left, pos.x, pos.y, borders.left.width, pos.height);
    fill(borders.right, pos.right() - borders.right.width, pos.y, borders.right.width,
         pos.height);
    return;
  }
  // Rounded: the ring between the outer and the inner outline, in the colour of the first
  // visible side (sides of different colours are not told apart on a rounded box).
  const litehtml::border& side = visible(borders.top)    ? borders.top
                                 : visible(borders.right) ? borders.right
                                 : visible(borders.bottom) ? borders.bottom
                                                           : borders.left;
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  // Alternate fill mode paints only the area inside one outline and not the other, which is the
  // ring between the two figures.
  Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
  AddRoundRect(&path, pos.x, pos.y, pos.width, pos.height, borders.radius);
  // A side that is not visible adds no width, so the inner outline meets the outer one on that
  // side.
  float l = visible(borders.left) ? borders.left.width : 0;
  float t = visible(borders.top) ? borders.top.width : 0;
  float r = visible(borders.right) ? borders.right.width : 0;
  float b = visible(borders.bottom) ? borders.bottom.width : 0;
  AddRoundRect(&path, pos.x + l, pos.y + t, pos.width - l - r, pos.height - t - b,
               Shrunk(borders.radius, borders));
  Gdiplus::SolidBrush brush(ToColor(side.color));
  g.FillPath(&brush, &path);
}

// ---------------------------------------------------------------------------------------------
// Clipping

void PageContainer::set_clip(const litehtml::position& pos,
                             const litehtml::border_radiuses& radius) {
  // Clips nest: each new one is intersected with those already on the stack.
  m_clips.push_back({pos, radius});
  ApplyClip();
}

// Popping an empty stack is ignored; the clip is rebuilt either way.
void PageContainer::del_clip() {
  if (!m_clips.empty())
    m_clips.pop_back();
  ApplyClip();
}

// The region is rebuilt from scratch each time: reset, intersect with the painted part, then with
// every clip on the stack. Outside BeginPaint and EndPaint only the stack changes.
void PageContainer::ApplyClip() {
  if (!m_paintDc)
    return;
  SelectClipRgn(m_paintDc, nullptr);
  if (m_paintPart)
    IntersectClipRect(m_paintDc, m_part.left, m_part.top, m_part.right, m_part.bottom);
  for (const Clip& clip : m_clips) {
    const litehtml::position& p = clip.box;
    HRGN region;
    // Rounded clips use the top-left radii for every corner.
    if (HasRadius(clip.radius))
      region = CreateRoundRectRgn(Round(p.x), Round(p.y), Round(p.right()) + 1,
                                  Round(p.bottom()) + 1, Round(clip.radius.top_left_x * 2),
                                  Round(clip.radius.top_left_y * 2));
    else
      region = CreateRectRgn(Round(p.x), Round(p.y), Round(p.right()), Round(p.bottom()));
    // The DC keeps its own copy of the region, so it can be deleted at once.
    ExtSelectClipRgn(m_paintDc, region, RGN_AND);
    DeleteObject(region);
  }
}

// ---------------------------------------------------------------------------------------------
// Document

void PageContainer::set_caption(const char*) {}  // the title comes from the document's scripts

// The new base is resolved against the current one, so a relative base URL works.
void PageContainer::set_base_url(const char* base_url) {
  if (base_url && *base_url)
    m_baseUrl = cefimpl::ResolveUrl(m_baseUrl, base_url);
}

void PageContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

// Clicks are left to the page view.
void PageContainer::on_anchor_click(const char*, const litehtml::element::ptr&) {
  // Clicks are handled by the page view, which knows the page's scripts.
}

void PageContainer::on_mouse_event(const litehtml::element::ptr&, litehtml::mouse_event) {}

// A null cursor is stored as "auto".
void PageContainer::set_cursor(const char* cursor) {
  m_cursor = cursor ? cursor : "auto";
}

void PageContainer::import_css(litehtml::string& text,
                               const litehtml::string& url,
                               litehtml::string& baseurl) {
  // On failure text and baseurl are left as they were; on success baseurl becomes the sheet's URL,
  // so URLs inside the sheet resolve against it.
  std::string resolved = Resolve(url.c_str(), baseurl.c_str());
  std::string body;
  if (!m_loader || !m_loader(resolved, &body)) {
    if (m_warn)
      m_warn("style sheet not loaded: " + resolved);
    return;
  }
  text = body;
  baseurl = resolved;
}

void PageContainer::get_viewport(litehtml::position& viewport) const {
  viewport = litehtml::position(0, 0, static_cast<litehtml::pixel_t>(m_width),
                                static_cast<litehtml::pixel_t>(m_height));
}

litehtml::element::ptr PageContainer::create_element(
    const char* tag,
    const litehtml::string_map& attributes,
    const std::shared_ptr<litehtml::document>& doc) {
  // Only inputs of a text type get the custom element; a null return lets litehtml make its own
  // element, as for buttons and checkboxes.
  if (!tag || AsciiLower(tag) != "input")
    return nullptr;  // litehtml's own element
  auto type = attributes.find("type");
  if (!IsTextInputType(type == attributes.end() ? "" : AsciiLower(type->second)))
    return nullptr;
  return std::make_shared<TextInputElement>(doc, this);
}

void PageContainer::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  media.width = static_cast<litehtml::pixel_t>(m_width);
  media.height = static_cast<litehtml::pixel_t>(m_height);
  // The device size is the primary screen's size.
  media.device_width = static_cast<litehtml::pixel_t>(GetSystemMetrics(SM_CXSCREEN));
  media.device_height = static_cast<litehtml::pixel_t>(GetSystemMetrics(SM_CYSCREEN));
  // 8 bits per colour component, at 96 dpi to match pt_to_px.
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  media.resolution = 96;
}

void PageContainer::get_language(litehtml::string& language, litehtml::string& culture) const {
  // The page language is always English, with no culture.
  language = "en";
  culture = "";
}

}  // namespace cefimpl
