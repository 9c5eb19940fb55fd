// The layout engine's document container: everything litehtml asks of the system. Fonts from
// the system (with a CJK face for Chinese text), text, colours, borders with radii, backgrounds,
// gradients and images drawn with GDI and GDI+ into the device context of the frame being
// painted, style sheets and images fetched through the engine's loader and kept for one page
// load. Only page_view and this file include litehtml's headers.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "litehtml.h"

namespace Gdiplus {
class Bitmap;
}

namespace cefimpl {

// Fetches a resource of the page (a style sheet, an image). False when it could not be had.
using PageLoader = std::function<bool(const std::string& url, std::string* body)>;
// Where the container reports what it refused (an image too large, not an image, ...).
using PageWarning = std::function<void(const std::string& text)>;

struct PageImageLimits {
  size_t maxBytes = 16 * 1024 * 1024;         // one image's encoded bytes
  int64_t maxPixels = 4096 * 4096;            // one image's decoded pixels
  int64_t maxPagePixels = 32 * 1024 * 1024;   // all decoded images of one page load
};

// Extra user-agent rules after litehtml's own: the controls and the link colour this engine
// paints.
extern const char kPageUserAgentCss[];

class PageContainer : public litehtml::document_container {
 public:
  explicit PageContainer(PageLoader loader, PageWarning warn = nullptr, PageImageLimits limits = {});
  ~PageContainer() override;
  PageContainer(const PageContainer&) = delete;
  PageContainer& operator=(const PageContainer&) = delete;

  void SetViewport(int width, int height);
  void SetBaseUrl(const std::string& url) { m_baseUrl = url; }
  // A new page load: the images of the last one go.
  void ResetImages();
  // The device context litehtml draws into until EndPaint, offset by the page's scroll. With
  // part, nothing is drawn outside that rectangle of it (the clips of the page's own boxes
  // narrow it further).
  void BeginPaint(HDC dc, const RECT* part = nullptr);
  void EndPaint();
  // The CSS cursor of what the mouse is over ("pointer", "text", "auto", ...).
  const std::string& Cursor() const { return m_cursor; }
  size_t ImageCount() const { return m_images.size(); }

  // A text input's value, with the caret before the character at caret (UTF-8 characters; -1:
  // no caret), in the box given.
  void DrawInputText(litehtml::uint_ptr hdc,
                     const std::string& value,
                     int caret,
                     litehtml::uint_ptr font,
                     litehtml::web_color color,
                     const litehtml::position& box);

  // litehtml::document_container
  litehtml::uint_ptr create_font(const litehtml::font_description& descr,
                                 const litehtml::document* doc,
                                 litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr font) override;
  litehtml::pixel_t text_width(const char* text, litehtml::uint_ptr font) override;
  void draw_text(litehtml::uint_ptr hdc,
                 const char* text,
                 litehtml::uint_ptr font,
                 litehtml::web_color color,
                 const litehtml::position& pos) override;
  litehtml::pixel_t pt_to_px(float pt) const override;
  litehtml::pixel_t get_default_font_size() const override;
  const char* get_default_font_name() const override;
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const char* src, const char* baseurl, bool redraw_on_ready) override;
  void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override;
  void draw_image(litehtml::uint_ptr hdc,
                  const litehtml::background_layer& layer,
                  const std::string& url,
                  const std::string& base_url) override;
  void draw_solid_fill(litehtml::uint_ptr hdc,
                       const litehtml::background_layer& layer,
                       const litehtml::web_color& color) override;
  void draw_linear_gradient(litehtml::uint_ptr hdc,
                            const litehtml::background_layer& layer,
                            const litehtml::background_layer::linear_gradient& gradient) override;
  void draw_radial_gradient(litehtml::uint_ptr hdc,
                            const litehtml::background_layer& layer,
                            const litehtml::background_layer::radial_gradient& gradient) override;
  void draw_conic_gradient(litehtml::uint_ptr hdc,
                           const litehtml::background_layer& layer,
                           const litehtml::background_layer::conic_gradient& gradient) override;
  void draw_borders(litehtml::uint_ptr hdc,
                    const litehtml::borders& borders,
                    const litehtml::position& draw_pos,
                    bool root) override;
  void set_caption(const char* caption) override;
  void set_base_url(const char* base_url) override;
  void link(const std::shared_ptr<litehtml::document>& doc,
            const litehtml::element::ptr& el) override;
  void on_anchor_click(const char* url, const litehtml::element::ptr& el) override;
  void on_mouse_event(const litehtml::element::ptr& el, litehtml::mouse_event event) override;
  void set_cursor(const char* cursor) override;
  void transform_text(litehtml::string& text, litehtml::text_transform tt) override;
  void import_css(litehtml::string& text,
                  const litehtml::string& url,
                  litehtml::string& baseurl) override;
  void set_clip(const litehtml::position& pos,
                const litehtml::border_radiuses& bdr_radius) override;
  void del_clip() override;
  void get_viewport(litehtml::position& viewport) const override;
  litehtml::element::ptr create_element(const char* tag_name,
                                        const litehtml::string_map& attributes,
                                        const std::shared_ptr<litehtml::document>& doc) override;
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::string& language, litehtml::string& culture) const override;

  std::string Resolve(const char* src, const char* baseurl) const;

 private:
  struct Font;
  struct Image {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    int width = 0;
    int height = 0;
  };
  struct Clip {
    litehtml::position box;
    litehtml::border_radiuses radius;
  };

  const Image* FindImage(const std::string& url) const;
  void ApplyClip();
  // Draws a UTF-8 run in the font, switching to its CJK face where needed; returns the width.
  int TextRun(HDC dc, const std::wstring& text, const Font& font, int x, int baseline, bool draw);

  PageLoader m_loader;
  PageWarning m_warn;
  PageImageLimits m_limits;
  HDC m_measureDc = nullptr;
  HDC m_paintDc = nullptr;
  bool m_paintPart = false;
  RECT m_part = {};
  ULONG_PTR m_gdiplusToken = 0;
  int m_width = 800;
  int m_height = 600;
  std::string m_baseUrl;
  std::string m_cursor = "auto";
  std::map<std::string, std::shared_ptr<Image>> m_images;  // by resolved URL; null: unusable
  int64_t m_pagePixels = 0;
  std::vector<Clip> m_clips;
};

}  // namespace cefimpl
