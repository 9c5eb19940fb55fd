// Pages laid out and painted by the renderer's page view through the real document container:
// box positions, pixels against what a standard browser paints for the same page, input, and
// markup or resources that must not hurt the renderer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "src/renderer/image_header.h"
#include "src/renderer/markup_guard.h"
#include "src/renderer/page_view.h"
#include "page_frame.h"

namespace {

using cefimpl::PageView;

// A 2x2 PNG of rgb(0,160,0).
const std::string kGreenPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\x60\x58"
    "\xc0\x00\x42\x10\x0a\x00\x11\x8e\x02\x81\x1f\xdc\x24\x04\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82",
    72);

// A page view whose resources come from a table, with the warnings it gave.
struct Page {
  std::map<std::string, std::string> files;
  std::vector<std::string> warnings;
  std::vector<std::string> fetched;
  // The view is declared after the three containers its callbacks write into, so they are built
  // before it and destroyed after it. The first callback records each requested URL in fetched
  // before the lookup, so misses are counted too. It then copies the body and returns true, or
  // returns false for a URL the table lacks. The second callback keeps every warning in order.
  PageView view{[this](const std::string& url, std::string* body) {
                  fetched.push_back(url);
                  auto it = files.find(url);
                  if (it == files.end())
                    return false;
                  *body = it->second;
                  return true;
                },
                [this](const std::string& text) { warnings.push_back(text); }};

  // The width sets what percentages and auto margins resolve against: the box rows below assume
  // 400, so a 50% box ends at 200.
  Page(int width, int height) { view.Resize(width, height); }
  void Load(const std::string& html) { view.SetMarkup(html, "http://pages.test/dir/page.html"); }
  RECT Box(const std::string& selector) {
    // Starting every edge at -1 means a selector that matches nothing also fails the caller's
    // coordinate checks, not only the EXPECT that names the selector.
    RECT box = {-1, -1, -1, -1};
    EXPECT_TRUE(view.BoxOf(selector, &box)) << selector;
    return box;
  }
};

// The view painted into a top-down 32-bit DIB.
class Frame {
 public:
  // Paints once, at construction, so a Frame is a snapshot and a later change to the view needs a
  // new Frame. Its size is the view's current size.
  explicit Frame(PageView& view) : m_width(view.Width()), m_height(view.Height()) {
    BITMAPINFO info = zarvik_bench::FrameBitmapInfo(m_width, m_height);
    // A memory DC with no device behind it. Selecting the DIB into it makes Paint draw straight
    // into the bytes that m_bits points at.
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits),
                                nullptr, 0);
    HGDIOBJ old = SelectObject(m_dc, m_bitmap);
    view.Paint(m_dc);
    // GDI may batch drawing, so the flush makes the pixels final before At reads m_bits directly.
    GdiFlush();
    // Putting the old object back frees the DIB from the DC, so the destructor can delete the
    // bitmap and then the DC.
    SelectObject(m_dc, old);
  }
  ~Frame() {
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
  }
  COLORREF At(int x, int y) const {
    // Four bytes per pixel, with rows m_width*4 bytes apart and row 0 at the top. The size_t cast
    // does the offset arithmetic in the wider type. There is no range check, so callers keep
    // 0<=x<width and 0<=y<height.
    const BYTE* p = m_bits + (static_cast<size_t>(y) * m_width + x) * 4;
    // The bytes lie in memory as blue, green, red, so they are reversed into a COLORREF. Example:
    // bytes 204,102,51 give RGB(51,102,204).
    return RGB(p[2], p[1], p[0]);
  }
  // Pixels in the rectangle that are not the colour given.
  int CountOther(RECT r, COLORREF colour) const {
    int n = 0;
    // The rectangle is half-open: left and top are counted, right and bottom are not. So
    // {11,12,13,30} covers columns 11 and 12 over 18 rows, 36 pixels.
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x)
        n += At(x, y) != colour;
    }
    return n;
  }

 private:
  int m_width, m_height;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  BYTE* m_bits = nullptr;
};

// Gives "r,g,b" text for failure messages, e.g. RGB(240,244,248) becomes "240,244,248".
std::string Rgb(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
         std::to_string(GetBValue(c));
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
  // Each channel must lie within the tolerance, with both ends included. The byte values are
  // promoted to int, so a difference can go negative before abs. Example: seen (245,0,10) against
  // (241,0,13) with tolerance 8 gives 4, 0 and 3, so it passes.
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// A colour expected at a point of a frame, within a tolerance per channel.
struct ColourPoint {
  // Label shown through SCOPED_TRACE, so a failing point names itself.
  const char* what;
  int x, y;
  COLORREF colour;
  // 0 demands the exact colour; gradients and anti-aliased edges below allow 8 to 30 per channel.
  int tolerance;
};

// Taking the array by reference lets the template deduce N, so a table is passed without a
// separate count. EXPECT, not ASSERT, reports every wrong point in one run.
template <size_t N>
void ExpectColours(const Frame& frame, const ColourPoint (&points)[N]) {
  for (const ColourPoint& point : points) {
    SCOPED_TRACE(point.what);
    COLORREF seen = frame.At(point.x, point.y);
    EXPECT_TRUE(Near(seen, point.colour, point.tolerance))
        << "at " << point.x << "," << point.y << ": " << Rgb(seen) << " instead of "
        << Rgb(point.colour);
  }
}

TEST(PageLayoutTest, BoxesLandWhereTheBoxModelPutsThem) {
  // Expected boxes are border boxes in viewport pixels. For "margin, padding and border": left 10,
  // right 10+2+5+100+5+2=124, bottom 10+2+5+50+5+2=74. Auto margins: (400-100)/2=150. Collapsed
  // margins: the gap is max(20,30)=30, not 50, so the box starts at 20+30=50. Absolute: 5+30=35
  // and 5+40=45. Flex: the second item takes the remaining 300-100. Centring: (400-40)/2=180 and
  // (100-20)/2=40.
  struct Row {
    const char* what;
    const char* body;
    const char* selector;
    RECT box;
  } rows[] = {
      {"margin, padding and border", "<div id=a style='width:100px;height:50px;margin:10px;"
       "padding:5px;border:2px solid red'></div>", "#a", {10, 10, 124, 74}},
      {"auto margins centre", "<div id=a style='width:100px;height:10px;margin:0 auto'></div>",
       "#a", {150, 0, 250, 10}},
      {"percent width", "<div id=a style='width:50%;height:10px'></div>", "#a", {0, 0, 200, 10}},
      {"margins collapse", "<div style='height:20px;margin-bottom:20px'></div>"
       "<div id=a style='height:10px;margin-top:30px'></div>", "#a", {0, 50, 400, 60}},
      {"float right", "<div id=a style='float:right;width:50px;height:10px'></div>", "#a",
       {350, 0, 400, 10}},
      {"absolute", "<div style='position:relative;left:5px;top:5px'><div id=a style="
       "'position:absolute;left:30px;top:40px;width:10px;height:10px'></div></div>", "#a",
       {35, 45, 45, 55}},
      {"flex grows", "<div style='display:flex;width:300px'><div style='width:100px;height:20px'>"
       "</div><div id=a style='flex:1;height:20px'></div></div>", "#a", {100, 0, 300, 20}},
      {"flex centres", "<div style='display:flex;justify-content:center;align-items:center;"
       "height:100px'><div id=a style='width:40px;height:20px'></div></div>", "#a",
       {180, 40, 220, 60}},
      {"inline blocks side by side", "<div style='font-size:0'><span style='display:inline-block;"
       "width:60px;height:10px'></span><span id=a style='display:inline-block;width:60px;"
       "height:10px'></span></div>", "#a", {60, 0, 120, 10}},
      {"box-sizing", "<div id=a style='box-sizing:border-box;width:100px;height:40px;"
       "padding:10px;border:5px solid'></div>", "#a", {0, 0, 100, 40}},
  };
  // Each row gets a fresh 400x300 page with body margin 0, so no row's layout can leak into the
  // next and box coordinates equal viewport coordinates.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Page page(400, 300);
    page.Load(std::string("<html><body style='margin:0'>") + row.body + "</body></html>");
    RECT box = page.Box(row.selector);
    // Each edge is checked on its own so a failure says which edge moved.
    EXPECT_EQ(box.left, row.box.left);
    EXPECT_EQ(box.top, row.box.top);
    EXPECT_EQ(box.right, row.box.right);
    EXPECT_EQ(box.bottom, row.box.bottom);
  }
}

// The expected colours are those of Debian's chromium (headless, 400x300 window) for the same
// page and image.
TEST(PagePaintTest, ColoursMatchWhatABrowserPaints) {
  Page page(400, 300);
  // Set before Load because the image must be fetched during the load: the frame is painted right
  // after it with no further step.
  page.files["http://pages.test/dir/green.png"] = kGreenPng;
  page.Load(R"(<!DOCTYPE html>
<html><head><style>
body { margin: 0; background: #f0f4f8; }
.card { position: absolute; left: 20px; top: 20px; width: 120px; height: 80px; background: #3366cc;
        border: 6px solid #cc3333; border-radius: 16px; }
.ramp { position: absolute; left: 200px; top: 20px; width: 160px; height: 80px;
        background: linear-gradient(to right, #ff0000, #0000ff); }
.row { position: absolute; left: 0; top: 150px; width: 300px; height: 40px; display: flex; }
.row div { flex: 1; }
img { position: absolute; left: 320px; top: 150px; width: 64px; height: 64px; }
</style></head><body>
<div class="card"></div><div class="ramp"></div>
<div class="row"><div style="background:#ffcc00"></div><div style="background:#00aa88;flex:2"></div></div>
<img src="green.png">
</body></html>)");
  Frame frame(page.view);
  // The card's 6px border fills 20..26 on each side, so (80,23) lies in the top border and (80,60)
  // in the fill. (22,22) sits inside the 16px corner radius but outside the curve, so it shows the
  // canvas. The flex row splits 300px as 1:2, giving 0..100 and 100..300. The 2x2 image is scaled
  // to 64x64 over 320..384, 150..214.
  const ColourPoint points[] = {
      {"card fill", 80, 60, RGB(51, 102, 204), 0},
      {"card border", 80, 23, RGB(204, 51, 51), 0},
      {"outside the rounded corner", 22, 22, RGB(240, 244, 248), 0},
      {"canvas", 10, 10, RGB(240, 244, 248), 0},
      {"gradient start", 208, 60, RGB(241, 0, 13), 8},
      {"gradient middle", 280, 60, RGB(126, 0, 128), 8},
      {"gradient end", 352, 60, RGB(11, 0, 243), 8},
      {"first flex item", 50, 170, RGB(255, 204, 0), 0},
      {"second flex item", 200, 170, RGB(0, 170, 136), 0},
      {"scaled image", 352, 182, RGB(0, 160, 0), 0},
      {"beside the image", 305, 170, RGB(240, 244, 248), 0},
  };
  ExpectColours(frame, points);
  // No warnings shows that the image was found and decoded, not only that some green was painted.
  EXPECT_TRUE(page.warnings.empty());
}

// Dashed and dotted borders and radial gradients. The expected colours are those of Debian's
// chromium 156 (headless, 400x300 window) for the same page: dashes twice the width long and
// dots of the side's width, spread so that each side begins and ends with a whole mark, and
// round dots (the corner pixel of a dot's square is mostly background).
TEST(PagePaintTest, DashedDottedBordersAndRadialGradientsMatchWhatABrowserPaints) {
  Page page(400, 300);
  page.Load(R"(<!DOCTYPE html>
<html><head><style>
body { margin: 0; background: #f0f4f8; }
.dash { position: absolute; left: 20px; top: 20px; width: 152px; height: 40px;
        border: 4px dashed #cc3333; }
.dot { position: absolute; left: 20px; top: 100px; width: 148px; height: 36px;
       border: 6px dotted #3366cc; }
.glow { position: absolute; left: 220px; top: 20px; width: 160px; height: 100px;
        background: radial-gradient(circle, #ff0000, #0000ff); }
.oval { position: absolute; left: 220px; top: 160px; width: 160px; height: 100px;
        background: radial-gradient(#ffcc00, #00aa88); }
</style></head><body>
<div class="dash"></div><div class="dot"></div><div class="glow"></div><div class="oval"></div>
</body></html>)");
  Frame frame(page.view);
  // Shared by several points: the page background and the two border colours.
  const COLORREF canvas = RGB(240, 244, 248), red = RGB(204, 51, 51), blue = RGB(51, 102, 204);
  // The dashed box's 4px border covers rows 20..23 and columns 20..23, so y=22 samples the top
  // side and x=21 the left side, with points 6px apart alternating mark and gap. The dotted border
  // is 6px, rows 100..105. The glow box spans 220..380 by 20..120, centred on (300,70), and
  // (379,119) lies past the circle's end. The oval is centred on (300,210).
  const ColourPoint points[] = {
      {"dashed: the corner dash", 23, 22, red, 0},
      {"dashed: first gap on top", 29, 22, canvas, 0},
      {"dashed: second dash on top", 35, 22, red, 0},
      {"dashed: second gap on top", 41, 22, canvas, 0},
      {"dashed: first gap on the left", 21, 30, canvas, 0},
      {"dashed: second dash on the left", 21, 37, red, 0},
      {"dashed: second gap on the left", 21, 44, canvas, 0},
      {"dashed: inside", 100, 40, canvas, 0},
      {"dotted: the corner dot", 23, 103, blue, 0},
      {"dotted: first gap on top", 29, 103, canvas, 0},
      {"dotted: second dot on top", 35, 103, blue, 0},
      {"dotted: corner of the second dot's square", 32, 100, RGB(208, 220, 241), 30},
      {"dotted: top edge of the second dot", 34, 100, RGB(62, 110, 206), 30},
      {"dotted: first gap on the left", 23, 107, canvas, 0},
      {"dotted: second dot on the left", 23, 113, blue, 0},
      {"dotted: second gap on the left", 23, 119, canvas, 0},
      {"radial circle: centre", 300, 70, RGB(253, 0, 2), 8},
      {"radial circle: half way", 260, 70, RGB(148, 0, 106), 12},
      {"radial circle: near the side", 220, 70, RGB(40, 0, 215), 12},
      {"radial circle: past its end", 379, 119, RGB(2, 0, 253), 8},
      {"radial ellipse: centre", 300, 210, RGB(253, 203, 1), 8},
      {"radial ellipse: half way", 260, 210, RGB(166, 192, 47), 12},
      {"radial ellipse: corner", 222, 162, RGB(10, 171, 130), 12},
  };
  ExpectColours(frame, points);
  // Sheets and gradients that parse cleanly must not raise warnings.
  EXPECT_TRUE(page.warnings.empty());
}

TEST(PagePaintTest, TextInputShowsItsValueAndCaret) {
  Page page(400, 100);
  const char* input =
      "<input id=i style='position:absolute;left:10px;top:10px;width:200px;height:20px;"
      "border:1px solid #000;padding:0;font-size:14px;color:#000' value='%s' %s>";
  // The template takes two %s fields, the value and one extra attribute, and 512 bytes holds it
  // with the longest value used here.
  char markup[512];
  snprintf(markup, sizeof(markup), input, "", "");
  page.Load(markup);
  // The input's content box is 11..211 by 11..31, inside its 1px border. This rectangle stays a
  // pixel in from each edge so the border is never counted.
  RECT inner = {12, 12, 210, 30};
  // The temporary Frame is painted and destroyed within this statement.
  EXPECT_EQ(Frame(page.view).CountOther(inner, RGB(255, 255, 255)), 0) << "an empty input is blank";
  // The same input with data-zcaret='0' is expected to show a caret at the start of an empty
  // value.
  snprintf(markup, sizeof(markup), input, "", "data-zcaret='0'");
  page.Load(markup);
  {
    Frame frame(page.view);
    // The caret: a dark column at the start of the content box, and nothing else.
    EXPECT_GT(frame.CountOther({11, 12, 13, 30}, RGB(255, 255, 255)), 8);
    EXPECT_EQ(frame.CountOther({20, 12, 210, 30}, RGB(255, 255, 255)), 0);
  }
  // The value mixes ASCII with two numeric character references, so drawing covers both scripts.
  snprintf(markup, sizeof(markup), input, "Hello &#20013;&#25991;", "");
  page.Load(markup);
  {
    Frame frame(page.view);
    // More than 20 non-white pixels anywhere in columns 11..119 counts as the value being drawn.
    EXPECT_GT(frame.CountOther({11, 12, 120, 30}, RGB(255, 255, 255)), 20) << "the value is drawn";
  }
}

// Chinese text has glyphs of its own width: it is not drawn as missing-glyph boxes of one width.
TEST(PagePaintTest, ChineseTextIsMeasuredWithACjkFace) {
  Page page(400, 100);
  // Inline-block spans take the width of their text, so box width measures glyph advance. The br
  // puts the second span on its own line.
  page.Load("<body style='margin:0;font-size:20px'><span id=a style='display:inline-block'>"
            "&#20013;</span><br><span id=b style='display:inline-block'>"
            "&#20013;&#25991;&#20013;&#25991;</span></body>");
  RECT a = page.Box("#a"), b = page.Box("#b");
  EXPECT_GT(a.right - a.left, 10);
  // Four glyphs must be exactly four times one glyph, which holds only if each glyph has the same
  // whole-pixel advance.
  EXPECT_EQ(b.right - b.left, 4 * (a.right - a.left));
}

// Logs every callback as a string, so the order of events can be compared. Click and key handlers
// return prevent; the click test shows true stops the link being followed.
struct RecordingSink : cefimpl::PageInputSink {
  bool prevent = false;
  std::vector<std::string> events;
  bool OnClick(int node) override {
    events.push_back("click " + std::to_string(node));
    return prevent;
  }
  bool OnKey(int node, const cefimpl::KeyInput& key) override {
    events.push_back("key " + std::to_string(node) + " " + std::to_string(key.key_code));
    return prevent;
  }
  void OnFocus(int node) override { events.push_back("focus " + std::to_string(node)); }
};

// Each control is 20px tall and stacked from y=0: the first link at 0..20, the paragraph at
// 20..40, the button at 40..60 and the second link at 60..80. Only the span inside the second link
// carries an id (5), not the link itself. The 2000px filler makes the content 2080px tall.
const char kControls[] =
    "<body style='margin:0'><div data-znode=1>"
    "<a href='/one' data-znode=2 style='display:block;height:20px'>one</a>"
    "<p data-znode=3 style='margin:0;height:20px'>text</p>"
    "<button data-znode=4 style='display:block;height:20px;margin:0;padding:0;border:0'>two"
    "</button>"
    "<a href='/three' style='display:block;height:20px'><span data-znode=5>three</span></a>"
    "</div><div style='height:2000px'></div></body>";

// Text put in place of an element's text gives the layout and the pixels that the whole
// markup with that text gives; what cannot change that way is refused with nothing changed.
TEST(PageTextTest, TextReplacedInPlaceLaysOutAsTheWholeMarkupWould) {
  // data-znode numbers are the targets ReplaceTexts takes; ids are the selectors the checks read.
  // Node 9 has generated content, node 11 mixes text with an element, node 13 is empty, node 10 is
  // a pre and node 6 holds only elements, which the refused rows rely on.
  auto markup = [](const std::string& title, const std::string& bold, const std::string& item) {
    return "<html><head><style>body{margin:0;font:16px sans-serif} h3{margin:4px}"
           ".row{display:flex} .row div{flex:1;border:1px solid #888}"
           "p::before{content:'>'}</style></head><body data-znode=1>"
           "<h3 data-znode=2 id=t>" + title + "</h3>"
           "<div data-znode=3 id=after style='height:20px;background:#c33'></div>"
           "<span data-znode=4>plain <b data-znode=5 id=b>" + bold + "</b> after</span>"
           "<div class=row data-znode=6><div data-znode=7 id=item>" + item + "</div>"
           "<div data-znode=8>second</div></div>"
           "<p data-znode=9>marked</p><pre data-znode=10>pre</pre>"
           "<div data-znode=11>text <i data-znode=12>and</i> element</div>"
           "<div data-znode=13></div></body></html>";
  };
  // Holds '&' and '<' so both paths must treat them as text; it also wraps in a 300px window,
  // moving what follows.
  const std::string kLong =
      "A much longer title that wraps onto more lines in a narrow window & <pushes> what follows";
  struct Row {
    const char* what;
    // Pairs of data-znode and new text; title, bold and item must repeat those texts for the
    // whole-markup page.
    std::vector<std::pair<int, std::string>> texts;
    std::string title, bold, item;
  } rows[] = {
      {"a block's text grows to more lines", {{2, kLong}}, kLong, "bold", "first"},
      {"an inline element's text", {{5, "much bolder words"}}, "Title", "much bolder words",
       "first"},
      {"a flex item's text", {{7, "a flex item with a good deal more text in it"}}, "Title",
       "bold", "a flex item with a good deal more text in it"},
      {"three at once", {{2, "T2"}, {5, "B2"}, {7, "I2"}}, "T2", "B2", "I2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Page inPlace(300, 400);
    inPlace.Load(markup("Title", "bold", "first"));
    // ASSERT returns from the whole test, so one refused row stops the later rows.
    ASSERT_TRUE(inPlace.view.ReplaceTexts(row.texts));
    // The replaced text is taken as plain text while the whole markup is parsed, so '&' and '<'
    // are escaped for both pages to show the same characters. '>' needs no escape in text.
    auto escape = [](const std::string& text) {
      std::string out;
      for (char c : text)
        out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
      return out;
    };
    Page whole(300, 400);
    whole.Load(markup(escape(row.title), escape(row.bold), escape(row.item)));
    for (const char* selector : {"#t", "#after", "#b", "#item"}) {
      // Compared boxes: the changed elements and #after, which moves whenever the title's height
      // changes.
      RECT a = inPlace.Box(selector), b = whole.Box(selector);
      EXPECT_TRUE(EqualRect(&a, &b)) << selector << ": " << a.left << "," << a.top << ","
                                     << a.right << "," << a.bottom << " instead of " << b.left
                                     << "," << b.top << "," << b.right << "," << b.bottom;
    }
    EXPECT_EQ(inPlace.view.ContentHeight(), whole.view.ContentHeight());
    Frame a(inPlace.view), b(whole.view);
    int differ = 0;
    // Every pixel of the 300x400 window must match, not only the boxes.
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 300; ++x)
        differ += a.At(x, y) != b.At(x, y);
    }
    EXPECT_EQ(differ, 0);
  }

  // Every row must be refused whole: ReplaceTexts returns false and the layout stays as it was.
  const struct {
    const char* what;
    std::vector<std::pair<int, std::string>> texts;
  } refused[] = {
      {"an element that holds an element", {{11, "x"}}},
      {"an element with no text", {{13, "x"}}},
      {"generated content beside the text", {{9, "x"}}},
      {"text the parser reads apart", {{10, "x"}}},
      {"an element that holds elements only", {{6, "x"}}},
      {"no such element", {{99, "x"}}},
      {"empty text", {{2, ""}}},
      {"one good, one refused", {{2, kLong}, {11, "x"}}},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    Page page(300, 400);
    page.Load(markup("Title", "bold", "first"));
    // #after sits below the title, so it moves if node 2's text changed. In "one good, one
    // refused" the kLong title would have pushed it down, so an equal box shows that the good half
    // was not applied either.
    RECT before = page.Box("#after");
    EXPECT_FALSE(page.view.ReplaceTexts(row.texts));
    RECT after = page.Box("#after");
    EXPECT_TRUE(EqualRect(&before, &after));  // the title did not change
  }
}

// Frames painted as the renderer paints them (the page benchmarks' frame slots).
using zarvik_bench::FrameSlots;

// Same escaping as the lambda in the earlier text test, for texts the next test places into
// markup.
std::string EscapeText(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
  return out;
}

// A text change laid out only within the block holding the text, and painted only where that
// block is, gives the boxes and every pixel that the whole markup with the new text gives; where
// the block's size changes or something outside it could move (floats, cells, boxes sized by
// their content, percentage heights, positioned boxes in its lines) the whole page is laid out.
TEST(PageTextTest, TextLaidOutWithinItsBlockWhereNothingElseCanMove) {
  // Fixed heading margins and a 20px bar give #after a position that follows the heading's height.
  const std::string kStyle =
      "<style>body{margin:0;font:16px sans-serif} h3{margin:6px 0}"
      " .bar{height:20px;background:#c33}</style>";
  struct Row {
    const char* what;
    std::string body;  // $1, $2: the texts of data-znode 1 and 2
    std::vector<std::string> before, after;
    // True expects exactly one box layout and no whole layout from ReplaceTexts; false expects the
    // reverse.
    bool inPlace;     // laid out within the block
    // The value the second FrameSlots::Paint must return, which tells whether only part of the
    // frame was painted.
    bool partPaint;   // painted in part
    int scroll = 0;   // before the change
    bool focusFirst = false;  // the first link focused
    // -1 means no scroll; rows that omit the trailing fields take these defaults.
    int scrollAfter = -1;     // a scroll after the change
  } rows[] = {
      {"a heading's text, on as many lines",
       "<h3 data-znode=1 id=t>$1</h3><div class=bar id=after></div><p id=p>what follows</p>",
       {"Title"}, {"Other & longer"}, true, true},
      {"an inline element's text in a bordered paragraph",
       "<p id=t style='border:1px solid #000;padding:3px;background:#eef'>before <span "
       "data-znode=1 id=s style='background:#ff0;border-bottom:2px solid #00f'>$1</span> after"
       "</p><div class=bar id=after></div>",
       {"one"}, {"three"}, true, true},
      {"a centred block of fixed width in a relative card that hides its overflow",
       "<div id=card style='position:relative;overflow:hidden;border:2px solid #36c;"
       "padding:4px;margin:10px'><h4 style='margin:8px 0'>Head</h4><p data-znode=1 id=t "
       "style='width:150px;margin:12px auto;background:#eef;position:relative;left:3px'>$1</p>"
       "</div><div class=bar id=after></div>",
       {"centred"}, {"centred again"}, true, true},
      {"the last block of an unbordered box, its margins collapsing through it",
       "<div id=wrap style='background:#efe'><p data-znode=1 id=t style='margin:15px 30px'>$1"
       "</p></div><div class=bar id=after style='margin-top:5px'></div>",
       {"inside"}, {"inside, changed"}, true, true},
      {"a word overflowing its narrow block, then a longer one",
       "<p data-znode=1 id=t style='width:60px;margin:0 0 0 10px;background:#eef'>$1</p>"
       "<div class=bar id=after></div>",
       {"Overflowing"}, {"Overflowingmore"}, true, true},
      {"a long word overflowing its narrow block, then a short one",
       "<p data-znode=1 id=t style='width:60px;margin:0 0 0 10px'>$1</p>"
       "<div class=bar id=after></div>",
       {"Overflowingmore"}, {"Short"}, true, true},
      {"large italic glyphs reaching past their boxes",
       "<p data-znode=1 id=t style='font:italic 40px serif;margin:0'>$1</p>"
       "<p id=after style='margin:0;font:italic 40px serif'>ffff</p>",
       {"ffff"}, {"Wfjf"}, true, true},
      {"two blocks at once, scrolled",
       "<div style='height:150px'></div><h3 data-znode=1 id=t>$1</h3><div class=bar></div>"
       "<h3 data-znode=2 id=u>$2</h3><div class=bar id=after></div>"
       "<div style='height:400px'></div>",
       {"first", "second"}, {"first changed", "second changed"}, true, true, 120},
      {"a focused link's text",
       "<p id=t>see <a href='/x' data-znode=1 id=a>$1</a> now</p><div class=bar id=after>"
       "</div>",
       {"one"}, {"the other one"}, true, true, 0, true},
      {"a float inside another formatting context",
       "<div style='overflow:hidden'><div style='float:left;width:40px;height:30px;"
       "background:#0c0'></div>boxed</div><h3 data-znode=1 id=t>$1</h3>"
       "<div class=bar id=after></div>",
       {"Title"}, {"Other"}, true, true},
      {"an absolutely positioned box beside the text (an anonymous block holds the text)",
       "<p id=t>text <span data-znode=1>$1</span><span style='position:absolute;right:0;"
       "background:#0c0'>abs</span></p><div class=bar id=after></div>",
       {"one"}, {"three"}, true, true},
      {"a box placed over the text from a block further down",
       "<h3 data-znode=1 id=t>$1</h3><div class=bar id=after></div><div style='height:300px'>"
       "</div><div style='height:20px'><span style='position:absolute;top:8px;left:20px;"
       "background:#0c0;opacity:1'>over it</span></div>",
       {"Title words"}, {"Other words"}, true, true},
      {"a fixed box over the text",
       "<h3 data-znode=1 id=t>$1</h3><div class=bar id=after></div><div style='position:fixed;"
       "top:10px;left:30px;width:40px;height:40px;background:#0c0'></div>",
       {"Title words"}, {"Other words"}, true, true},
      {"a scroll after the change", "<h3 data-znode=1 id=t>$1</h3><div class=bar id=after>"
       "</div><div style='height:600px'></div>",
       {"Title"}, {"Other"}, true, false, 0, false, 40},
      {"a root background laid out from the clip",
       "<style>html{background:linear-gradient(#fff,#9cf)}</style><h3 data-znode=1 id=t>$1"
       "</h3><div class=bar id=after></div>",
       {"Title"}, {"Other"}, true, false},
      // The whole page laid out again:
      {"a heading's text growing to more lines",
       "<h3 data-znode=1 id=t>$1</h3><div class=bar id=after></div>", {"Title"},
       {"A much longer title that wraps onto more lines in a narrow window"}, false, false},
      {"a heading beside a float",
       "<div style='float:right;width:60px;height:60px;background:#0c0'></div>"
       "<h3 data-znode=1 id=t>$1</h3><div class=bar id=after></div>",
       {"Title"}, {"Other"}, false, false},
      {"a table cell",
       "<table id=t><tr><td data-znode=1>$1</td><td>cell</td></tr></table>"
       "<div class=bar id=after></div>",
       {"one"}, {"three"}, false, false},
      {"an inline-block",
       "<div id=t style='display:inline-block;background:#eef' data-znode=1>$1</div> after"
       "<div class=bar id=after></div>",
       {"one"}, {"three"}, false, false},
      {"a block inside a float",
       "<div style='float:left;background:#eef'><p data-znode=1 id=t>$1</p></div>"
       "<div class=bar id=after></div>",
       {"one"}, {"three"}, false, false},
      {"a block with a percentage height",
       "<div style='height:200px'><div id=t data-znode=1 style='height:30%;background:#eef'>"
       "$1</div></div><div class=bar id=after></div>",
       {"one"}, {"three"}, false, false},
      {"a relatively positioned block below a heading that grows",
       "<h3 data-znode=1 id=t>$1</h3><div id=after style='position:relative;top:5px;"
       "left:7px;height:20px;background:#c33'>moved</div>",
       {"Title"}, {"A much longer title that wraps onto more lines in a narrow window"}, false,
       false},
      {"a list item", "<ul><li data-znode=1 id=t>$1</li></ul><div class=bar id=after></div>",
       {"one"}, {"three"}, false, false},
  };
  auto markup = [&kStyle](const std::string& body, const std::vector<std::string>& texts) {
    std::string out = body;
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string mark = "$" + std::to_string(i + 1);
      // Each body must hold "$1" up to "$n" for n texts. If one is missing, find gives npos and
      // replace throws std::out_of_range. Only the first match of each mark is replaced.
      out.replace(out.find(mark), mark.size(), EscapeText(texts[i]));
    }
    return "<html><head>" + kStyle + "</head><body>" + out + "</body></html>";
  };
  // Both pages get the same focus and scroll, so their pixels can match. Tab comes before the
  // scroll, and one Tab focuses the page's first link.
  auto prepare = [](Page& page, const Row& row) {
    if (row.focusFirst)
      page.view.Key({VK_TAB, 0, 0, false});
    page.view.ScrollTo(row.scroll);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Page inPlace(300, 200);
    inPlace.Load(markup(row.body, row.before));
    prepare(inPlace, row);
    // FrameSlots keeps the last painted frame, so a part paint only redraws the changed rectangle
    // over it.
    FrameSlots frames(inPlace.view);
    EXPECT_FALSE(frames.Paint(inPlace.view));  // a new page: painted whole
    // Copied so the later differences count only the layouts that ReplaceTexts itself caused.
    const PageView::Counts before = inPlace.view.counts();
    std::vector<std::pair<int, std::string>> texts;
    // Texts are numbered from 1 to match data-znode 1, 2 and the marks $1, $2 in the bodies.
    for (size_t i = 0; i < row.after.size(); ++i)
      texts.emplace_back(static_cast<int>(i + 1), row.after[i]);
    ASSERT_TRUE(inPlace.view.ReplaceTexts(texts));
    const PageView::Counts& counts = inPlace.view.counts();
    EXPECT_EQ(counts.boxLayouts - before.boxLayouts, row.inPlace ? 1 : 0);
    EXPECT_EQ(counts.wholeLayouts - before.wholeLayouts, row.inPlace ? 0 : 1);
    // The scroll comes after the change and before the changed area is read, so its effect is part
    // of the next paint.
    if (row.scrollAfter >= 0)
      inPlace.view.ScrollTo(row.scrollAfter);
    RECT part;
    if (inPlace.view.ChangedSinceLastPaint(&part)) {
      // Less than the window: the rest is the last frame's.
      EXPECT_LT((part.right - part.left) * (part.bottom - part.top), 300 * 200);
      EXPECT_FALSE(IsRectEmpty(&part));
    }
    EXPECT_EQ(frames.Paint(inPlace.view), row.partPaint);

    // Built directly from the new texts with the same focus and scroll: the reference the in-place
    // page must equal.
    Page whole(300, 200);
    whole.Load(markup(row.body, row.after));
    prepare(whole, row);
    if (row.scrollAfter >= 0)
      whole.view.ScrollTo(row.scrollAfter);
    for (const char* selector : {"#t", "#after"}) {
      RECT a = inPlace.Box(selector), b = whole.Box(selector);
      EXPECT_TRUE(EqualRect(&a, &b)) << selector << ": " << a.left << "," << a.top << ","
                                     << a.right << "," << a.bottom << " instead of " << b.left
                                     << "," << b.top << "," << b.right << "," << b.bottom;
    }
    EXPECT_EQ(inPlace.view.ContentHeight(), whole.view.ContentHeight());
    // Shows that replacing a focused link's text keeps the focus where a fresh load with the same
    // Tab puts it.
    EXPECT_EQ(inPlace.view.FocusedElement(), whole.view.FocusedElement());
    Frame b(whole.view);
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 300; ++x) {
        // differ++ == 0 is true only for the first mismatch, so firstX and firstY keep the first
        // differing pixel in row order for the message.
        if (frames.At(x, y) != b.At(x, y) && differ++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    }
    EXPECT_EQ(differ, 0) << "first at " << firstX << "," << firstY;
    // Nothing changed since: the next frame is the last one again.
    RECT none;
    if (row.partPaint) {
      // After a part paint with nothing new, the view reports a change with an empty rectangle.
      EXPECT_TRUE(inPlace.view.ChangedSinceLastPaint(&none));
      EXPECT_TRUE(IsRectEmpty(&none));
    }
  }

  // litehtml moves a relatively positioned inline element by its offsets again each time it
  // lays it out, so a page with one cannot be laid out a second time: the change is refused,
  // and the caller sets the whole markup.
  Page shifted(300, 200);
  // A relatively positioned inline span beside the changed text.
  shifted.Load(markup("<p id=t>text <span data-znode=1>$1</span> <span id=after "
                      "style='position:relative;top:3px'>moved</span></p>",
                      {"one"}));
  RECT before = shifted.Box("#after");
  // Refused with #after left where it was, so the caller must load the whole markup instead.
  EXPECT_FALSE(shifted.view.ReplaceTexts({{1, "three"}}));
  RECT after = shifted.Box("#after");
  EXPECT_TRUE(EqualRect(&before, &after));
}

TEST(PageInputTest, ClicksReachTheSinkAndDefaultActionsRunUnlessPrevented) {
  Page page(300, 200);
  std::vector<int> activated;
  // Records each activated element index; the rows expect 0, 1 and 2 for the first link, the
  // button and the second link.
  page.view.SetActivateHandler([&](int element) { activated.push_back(element); });
  page.Load(kControls);
  RecordingSink sink;
  page.view.SetInputSink(&sink);

  struct Row {
    int y;
    const char* focus;
    const char* click;
    // At x=10: y=10 hits the first link (node 2), y=30 the paragraph (node 3), y=50 the button
    // (node 4) and y=70 the span (node 5) inside the second link. y=150 lies past all controls, so
    // the sink sees -1.
    int element;  // -1: nothing activates
  } rows[] = {{10, "focus 2", "click 2", 0},
              {30, "focus 3", "click 3", -1},
              {50, "focus 4", "click 4", 1},
              {70, "focus 5", "click 5", 2},
              {150, "focus -1", "click -1", -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.y);
    sink.events.clear();
    activated.clear();
    // A press and release must give the sink exactly one focus and then one click.
    page.view.MouseDown(10, row.y);
    page.view.MouseUp(10, row.y);
    EXPECT_EQ(sink.events, (std::vector<std::string>{row.focus, row.click}));
    EXPECT_EQ(activated, row.element < 0 ? std::vector<int>{} : std::vector<int>{row.element});
  }
  // A page that prevents the default: the link is not followed.
  sink.prevent = true;
  activated.clear();
  // A lone MouseUp over the first link, with the sink preventing defaults, must activate nothing.
  page.view.MouseUp(10, 10);
  EXPECT_TRUE(activated.empty());
}

TEST(PageInputTest, TabEnterAndScrollKeysWithoutASink) {
  Page page(300, 200);
  std::vector<int> activated;
  page.view.SetActivateHandler([&](int element) { activated.push_back(element); });
  page.Load(kControls);
  // Returns Key's result, which the scroll checks read as whether the view moved.
  auto key = [&](int vk, int modifiers = 0) {
    cefimpl::KeyInput k;
    k.key_code = vk;
    k.modifiers = modifiers;
    return page.view.Key(k);
  };
  // Two Tabs land on the button, so the first Enter activates 1; Shift+Tab goes back to the first
  // link, so the second activates 0.
  key(VK_TAB);
  key(VK_TAB);
  key(VK_RETURN);
  key(VK_TAB, EVENTFLAG_SHIFT_DOWN);
  key(VK_RETURN);
  EXPECT_EQ(activated, (std::vector<int>{1, 0}));

  // The page is 2080 px tall in a 200 px window.
  EXPECT_EQ(page.view.ContentHeight(), 2080);
  // A Down key scrolls 40px.
  EXPECT_TRUE(key(VK_DOWN));
  EXPECT_EQ(page.view.ScrollY(), 40);
  key(VK_END);
  // End scrolls to 2080-200 = 1880, the lowest top the window can have.
  EXPECT_EQ(page.view.ScrollY(), 1880);
  EXPECT_FALSE(key(VK_DOWN)) << "no scrolling past the end";
  // A positive wheel delta of 120 scrolls up 100px: 1880 to 1780.
  EXPECT_TRUE(page.view.Wheel(120));
  EXPECT_EQ(page.view.ScrollY(), 1780);
  key(VK_HOME);
  EXPECT_FALSE(page.view.Wheel(120)) << "no scrolling above the top";
  // What is under the mouse follows the scroll.
  page.view.ScrollTo(40);
  // With the scroll at 40, window y=30 is page y=70, inside the second link's span (60..80): node
  // 5, element 2.
  EXPECT_EQ(page.view.HitTest(10, 30).nodeId, 5);
  EXPECT_EQ(page.view.HitTest(10, 30).element, 2);
}

TEST(PageInputTest, HandCursorOverLinksAndLayoutFollowsTheWidth) {
  Page page(300, 200);
  page.Load(kControls);
  // The cursor follows the element under the mouse: the first link at y=10 gives a hand, the
  // paragraph at y=30 an arrow.
  page.view.MouseMove(10, 10);
  EXPECT_EQ(page.view.Cursor(), cefimpl::CURSOR_HAND);
  page.view.MouseMove(10, 30);
  EXPECT_EQ(page.view.Cursor(), cefimpl::CURSOR_ARROW);

  page.Load("<body style='margin:0'><div id=a style='width:50%;height:10px'></div>"
            "<div style='height:1000px'></div></body>");
  page.view.ScrollTo(500);
  // Resizing lays the page out again: 50% of 600 is 300, and the scroll of 500 stays valid in
  // content that is 1010px tall.
  page.view.Resize(600, 200);
  EXPECT_EQ(page.Box("#a").right, 300);
  EXPECT_EQ(page.view.ScrollY(), 500);
  // The same page handed over again keeps its place; another page starts at the top.
  page.view.SetMarkup("<div style='height:1000px'></div>", "http://pages.test/dir/page.html", true);
  EXPECT_EQ(page.view.ScrollY(), 500);
  page.view.SetMarkup("<div style='height:1000px'></div>", "http://pages.test/other.html", true);
  EXPECT_EQ(page.view.ScrollY(), 0);
}

TEST(MarkupGuardTest, CutsDepthElementsAndSizeButLeavesOrdinaryMarkup) {
  // Small limits so short strings cross them: depth 3, 8 elements, 200 bytes.
  cefimpl::MarkupLimits limits;
  limits.maxDepth = 3;
  limits.maxElements = 8;
  limits.maxBytes = 200;
  // In "too deep", the fourth div and the b exceed depth 3, so both tags go (2) while their text
  // stays. In "too many elements", ten elements keep eight and drop two. In "too large", 190+11 is
  // 201 bytes; a cut at 200 falls inside "</b>", and the expected output stops at "<b>bold", 197
  // bytes.
  struct Row {
    const char* what;
    std::string in;
    std::string out;
    int dropped;
  } rows[] = {
      {"within the limits", "<div><p>a<br>b</p><img src=x></div>", "<div><p>a<br>b</p><img src=x></div>", 0},
      {"too deep", "<div><div><div><div><b>x</b></div></div></div></div>",
       "<div><div><div>x</div></div></div>", 2},
      {"siblings that close each other", "<ul><li>1<li>2<li>3<li>4</ul>",
       "<ul><li>1<li>2<li>3<li>4</ul>", 0},
      {"tags inside a script are text", "<div><div><script>if (a<b) '<div><div>'</script></div></div>",
       "<div><div><script>if (a<b) '<div><div>'</script></div></div>", 0},
      {"quoted '>' in an attribute", "<div title='a>b'><div><div><i>x</i></div></div></div>",
       "<div title='a>b'><div><div>x</div></div></div>", 1},
      {"too many elements", "<i></i><i></i><i></i><i></i><i></i><i></i><i></i><i></i><i></i><b></b>",
       "<i></i><i></i><i></i><i></i><i></i><i></i><i></i><i></i>", 2},
      {"too large", std::string(190, 'a') + "<b>bold</b>", std::string(190, 'a') + "<b>bold", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    cefimpl::MarkupGuardResult result = cefimpl::GuardMarkup(row.in, limits);
    EXPECT_EQ(result.markup, row.out);
    EXPECT_EQ(result.droppedTags, row.dropped);
    // Only the "too large" row, 201 > 200, expects truncation.
    EXPECT_EQ(result.truncated, row.in.size() > limits.maxBytes);
  }
}

TEST(ImageHeaderTest, ReadsFormatAndSizeAndRefusesTheRest) {
  // A 10-byte GIF header padded with ten zero bytes; the row expects 16 by 32.
  std::string gif = std::string("GIF89a\x10\x00\x20\x00", 10) + std::string(10, '\0');
  std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x01\x2C\x01\x90\x03", 18);
  std::string huge = kGreenPng;
  // Only the size fields of the copy change, so the header still reads as a PNG; refusing the size
  // is left to page loading, which warns "image too large" in the last test.
  huge.replace(16, 8, std::string("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));  // 100000 x 100000
  struct Row {
    const char* what;
    std::string bytes;
    cefimpl::ImageFormat format;
    int width, height;
  } rows[] = {
      {"png", kGreenPng, cefimpl::ImageFormat::kPng, 2, 2},
      {"gif", gif, cefimpl::ImageFormat::kGif, 16, 32},
      {"jpeg", jpeg, cefimpl::ImageFormat::kJpeg, 400, 300},
      {"huge png header", huge, cefimpl::ImageFormat::kPng, 100000, 100000},
      {"html", "<html>not an image</html>", cefimpl::ImageFormat::kUnknown, 0, 0},
      {"cut png", kGreenPng.substr(0, 20), cefimpl::ImageFormat::kUnknown, 0, 0},
      {"jpeg without a frame", std::string("\xFF\xD8\xFF\xD9", 4), cefimpl::ImageFormat::kUnknown, 0, 0},
  };
  // Short or frameless input must give kUnknown with both sides 0, never a partial size.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    cefimpl::ImageHeader header = cefimpl::ReadImageHeader(row.bytes);
    EXPECT_EQ(header.format, row.format);
    EXPECT_EQ(header.width, row.width);
    EXPECT_EQ(header.height, row.height);
  }
}

// Pages that would cost the renderer without bounds: they are cut down or refused with a
// warning, and what is left still lays out.
TEST(PageBadInputTest, DeepHugeBrokenAndNonImagesStayBounded) {
  Page page(400, 300);
  // A paragraph followed by 100000 unclosed divs; the guard must cut the depth with a single
  // warning.
  std::string deep = "<p id=top style='height:7px;margin:0'>top</p>";
  for (int i = 0; i < 100000; ++i)
    deep += "<div>";
  deep += "bottom";
  page.Load(deep);
  EXPECT_EQ(page.warnings.size(), 1u);
  // The paragraph still lays out at its own 7px height.
  EXPECT_EQ(page.Box("#top").bottom - page.Box("#top").top, 7);

  page.warnings.clear();
  std::string huge = "<div id=first style='height:3px'></div>";
  // Appends whole spans until the markup reaches 5*1024*1024 = 5242880 bytes.
  while (huge.size() < 5u * 1024 * 1024)
    huge += "<span>word word word word word word</span>\n";
  page.Load(huge);
  ASSERT_EQ(page.warnings.size(), 1u);
  EXPECT_NE(page.warnings[0].find("cut"), std::string::npos) << page.warnings[0];
  EXPECT_EQ(page.Box("#first").bottom, 11);  // body margin 8 + 3

  page.warnings.clear();
  page.files["http://pages.test/dir/text.png"] = "<html>not an image</html>";
  std::string big = kGreenPng;
  big.replace(16, 8, std::string("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
  page.files["http://pages.test/dir/big.png"] = big;
  // Garbage CSS that is fetched but malformed: the expected list has no warning for it, and the
  // inline style must still apply.
  page.files["http://pages.test/dir/broken.css"] = "}}} div { color: ; @media { ;;; #a { width";
  page.Load("<link rel=stylesheet href=broken.css><link rel=stylesheet href=missing.css>"
            "<style>#a{width:33px;height:5px;background:url(text.png)} @@@ {{ </style>"
            "<img src=text.png><img src=big.png><img src=missing.png><div id=a></div>");
  // #a keeps the 33px width from the style element despite the broken rules around it.
  EXPECT_EQ(page.Box("#a").right - page.Box("#a").left, 33);
  std::vector<std::string> expected = {"style sheet not loaded: http://pages.test/dir/missing.css",
                                       "not an image: http://pages.test/dir/text.png",
                                       "image too large (100000x100000): http://pages.test/dir/big.png",
                                       "image not loaded: http://pages.test/dir/missing.png"};
  // Both lists are sorted, so the test does not fix the order in which warnings arrive.
  std::sort(page.warnings.begin(), page.warnings.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(page.warnings, expected);
  // Each image of a page load is fetched once, however often the page uses it.
  EXPECT_EQ(std::count(page.fetched.begin(), page.fetched.end(), "http://pages.test/dir/text.png"), 1);
}

}  // namespace
