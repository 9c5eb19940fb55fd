/*
 * Keeps one PageHost per browser id on the render thread, each wrapping a PageView and painting it
 * into slots of a named file mapping whose name, size and slot are sent to the browser process as
 * IPC_FRAME. ShowPage, ShowPageTexts, ResizePage and PageInput change the view and call
 * SchedulePaint, which posts one PaintNow task per host until that task runs. PaintNow makes a new
 * FrameSurface whenever the view's size differs from the current one; otherwise it moves to the
 * next slot and lets the view start from the frame sent last. The posted task looks the host up by
 * id, so a page dropped in between paints nothing.
 */
#include "src/renderer/page_frames.h"

#include <windows.h>

#include <map>
#include <memory>

#include "include/cef_task.h"
#include "src/common/http_get.h"
#include "src/common/ipc_messages.h"
#include "src/common/scoped_handle.h"
#include "src/common/text.h"
#include "src/common/threads.h"
#include "src/common/trace_events.h"
#include "src/renderer/render_thread.h"

namespace cefimpl {

namespace {

// One size of frames: the mapping, a DIB section over each slot and a DC to paint with.
struct FrameSurface {
  std::wstring name;
  int width = 0;
  int height = 0;
  ScopedHandle mapping;
  ScopedBitmap slots[kFrameSlots];
  void* bits[kFrameSlots] = {};
  ScopedMemoryDc dc;
};

// Builds one mapping large enough for kFrameSlots slots of FrameSlotBytes each, with a DIB section
// over each slot at offset slotBytes * slot. The 64-bit total is split into high and low words for
// CreateFileMappingW. On any failure it returns null, and whatever was already made goes with the
// unique_ptr.
std::unique_ptr<FrameSurface> MakeSurface(int browserId, int generation, int width, int height) {
  auto surface = std::make_unique<FrameSurface>();
  surface->name = FrameMappingName(GetCurrentProcessId(), browserId, generation);
  surface->width = width;
  surface->height = height;
  size_t slotBytes = FrameSlotBytes(width, height);
  unsigned long long total = static_cast<unsigned long long>(slotBytes) * kFrameSlots;
  surface->mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                            static_cast<DWORD>(total >> 32),
                                            static_cast<DWORD>(total), surface->name.c_str()));
  if (!surface->mapping)
    return nullptr;
  surface->dc.Reset(CreateCompatibleDC(nullptr));
  if (!surface->dc)
    return nullptr;
  BITMAPINFO info = FrameBitmapInfo(width, height);
  for (int slot = 0; slot < kFrameSlots; ++slot) {
    surface->slots[slot].Reset(CreateDIBSection(surface->dc.Get(), &info, DIB_RGB_COLORS,
                                                &surface->bits[slot], surface->mapping.Get(),
                                                static_cast<DWORD>(slotBytes * slot)));
    if (!surface->slots[slot])
      return nullptr;
  }
  return surface;
}

// data: URLs are decoded without a fetch, and http and file URLs are fetched with redirects
// followed; every other scheme fails.
bool LoadResource(const std::string& url, std::string* body) {
  std::string scheme = UrlScheme(url);
  if (scheme == "data") {
    std::string mime;
    return DecodeDataUrl(url, &mime, body);
  }
  if (scheme != "http" && scheme != "file")
    return false;
  HttpGetRequest request;
  request.url = url;
  request.userAgent = kDefaultUserAgent;
  request.acceptLanguage = RendererLocale();
  request.followRedirects = true;
  HttpGetResult result = HttpGet(request);
  // A status of 0 passes. The load fails only on a transport error or a nonzero status outside
  // 200..299.
  if (result.error != 0 || (result.status != 0 && (result.status < 200 || result.status >= 300)))
    return false;
  *body = std::move(result.body);
  return true;
}

// Only '<' and '&' are escaped, which is all that plain text placed inside the <pre> element built
// by ShowPage needs.
std::string EscapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '&')
      out += "&amp;";
    else
      out.push_back(c);
  }
  return out;
}

class PageHost {
 public:
  // The view loads resources through LoadResource and reports warnings through Warn. An activation
  // goes to the shared g_activate, which is skipped while it is empty.
  PageHost(int browserId, int64_t frameId)
      : m_browserId(browserId),
        m_frameId(frameId),
        m_view(LoadResource, [this](const std::string& text) { Warn(text); }) {
    m_view.SetActivateHandler([this](int element) {
      if (g_activate)
        g_activate(m_browserId, element);
    });
  }

  PageView& view() { return m_view; }
  const std::string& url() const { return m_url; }
  void SetFrameId(int64_t frameId) { m_frameId = frameId; }
  void Show(const std::string& markup, const std::string& url, bool keepScroll) {
    m_url = url;
    {
      TraceFirstSpan span("page view laid out");
      m_view.SetMarkup(markup, url, keepScroll);
    }
    m_shown = true;
    SchedulePaint();
  }
  void Resize(int width, int height) {
    m_view.Resize(width, height);
    SchedulePaint();
  }
  // Reads five ints in this order: kind, x, y, code, modifiers. The cursor is read before the
  // event, so IPC_CURSOR goes out only when the event changed it.
  void Input(IpcReader& r) {
    int kind = r.Int(), x = r.Int(), y = r.Int(), code = r.Int(), modifiers = r.Int();
    bool repaint = false;
    PageCursor cursor = m_view.Cursor();
    switch (kind) {
      case INPUT_MOUSE_MOVE:
        repaint = m_view.MouseMove(x, y);
        break;
      case INPUT_MOUSE_LEAVE:
        repaint = m_view.MouseLeave();
        break;
      case INPUT_MOUSE_DOWN:
        repaint = m_view.MouseDown(x, y);
        break;
      case INPUT_MOUSE_UP:
        repaint = m_view.MouseUp(x, y);
        break;
      case INPUT_WHEEL:
        repaint = m_view.Wheel(code);
        if (repaint)
          m_view.MouseMove(x, y);  // what is under the mouse moved
        break;
      case INPUT_KEY_DOWN:
      case INPUT_CHAR: {
        KeyInput key;
        key.is_char = kind == INPUT_CHAR;
        key.key_code = key.is_char ? 0 : code;
        // For INPUT_CHAR the code is the character itself and key_code stays 0. For INPUT_KEY_DOWN
        // it is the reverse.
        key.character = key.is_char ? static_cast<wchar_t>(code) : 0;
        key.modifiers = modifiers;
        repaint = m_view.Key(key);
        break;
      }
      default:
        break;
    }
    if (cursor != m_view.Cursor()) {
      IpcWriter w;
      w.Int(m_view.Cursor());
      SendToBrowser(MakeIpc(IPC_CURSOR, m_browserId, m_frameId, w));
    }
    if (repaint)
      SchedulePaint();
  }

  void SchedulePaint();
  void PaintNow();

  static PageActivate g_activate;

 private:
  // Sent as a browser console message at warning severity, carrying the page's current url.
  void Warn(const std::string& text) {
    IpcWriter w;
    w.Int(LOGSEVERITY_WARNING).Str(text).Str(m_url).Int(0);
    SendToBrowser(MakeIpc(IPC_CONSOLE_MESSAGE, m_browserId, m_frameId, w));
  }

  int m_browserId;
  int64_t m_frameId;
  PageView m_view;
  std::string m_url;
  bool m_shown = false;
  bool m_paintPending = false;
  // Counts the surfaces made for this page and is passed into each new mapping's name.
  int m_generation = 0;
  // The slot painted and sent last.
  int m_slot = 0;
  std::unique_ptr<FrameSurface> m_surface;
  std::unique_ptr<FrameSurface> m_previous;  // kept one size longer: its last frame may be read
};

PageActivate PageHost::g_activate;
std::map<int, std::unique_ptr<PageHost>> g_pages;  // render thread only

PageHost* Find(int browserId) {
  auto it = g_pages.find(browserId);
  return it == g_pages.end() ? nullptr : it->second.get();
}

PageHost* Ensure(int browserId, int64_t frameId) {
  // operator[] inserts an empty entry for a new id, which is then filled. The frame id is updated
  // even for an existing host, so later messages carry the latest one.
  std::unique_ptr<PageHost>& host = g_pages[browserId];
  if (!host)
    host = std::make_unique<PageHost>(browserId, frameId);
  host->SetFrameId(frameId);
  return host.get();
}

void PageHost::SchedulePaint() {
  // m_paintPending merges every change made before the task runs into one paint. Before the first
  // Show there is nothing to paint.
  if (m_paintPending || !m_shown)
    return;
  m_paintPending = true;
  int id = m_browserId;
  CefPostTask(TID_RENDERER, FunctionTask([id] {
                if (PageHost* host = Find(id))
                  host->PaintNow();
              }));
}

// The pending flag is cleared first, so a change made during this paint can schedule the next one.
void PageHost::PaintNow() {
  m_paintPending = false;
  int width = m_view.Width(), height = m_view.Height();
  const void* last = nullptr;  // the frame sent last, which the next one may start from
  // A new or resized surface starts at slot 0 with last null, so the view paints the whole frame.
  // Otherwise the slot advances cyclically: for example, with kFrameSlots of 3, slot 2 moves to 0.
  if (!m_surface || m_surface->width != width || m_surface->height != height) {
    std::unique_ptr<FrameSurface> surface = MakeSurface(m_browserId, ++m_generation, width, height);
    if (!surface) {
      Warn("cannot make a frame of " + std::to_string(width) + "x" + std::to_string(height) +
           ", error " + std::to_string(GetLastError()));
      // The retired document is dropped even when no frame could be made.
      m_view.DropRetired();
      return;
    }
    m_previous = std::move(m_surface);
    m_surface = std::move(surface);
    m_slot = 0;
  } else {
    last = m_surface->bits[m_slot];
    m_slot = (m_slot + 1) % kFrameSlots;
  }
  {
    TraceFirstSpan span("frame painted");
    ScopedSelectObject select(m_surface->dc.Get(), m_surface->slots[m_slot].Get());
    m_view.PaintNext(m_surface->dc.Get(), m_surface->bits[m_slot], last);
    // Pending GDI drawing is flushed into the mapping before the browser process is told to read
    // the slot.
    GdiFlush();
  }
  IpcWriter w;
  // Frame message layout: the mapping name as UTF-8, then width, height and slot.
  w.Str(WideToUtf8(m_surface->name)).Int(width).Int(height).Int(m_slot);
  SendToBrowser(MakeIpc(IPC_FRAME, m_browserId, m_frameId, w));
  m_view.DropRetired();  // the page a new markup replaced goes once the new frame is sent
}

}  // namespace

void SetPageActivateHandler(PageActivate activate) {
  PageHost::g_activate = std::move(activate);
}

void ShowPage(int browserId, int64_t frameId, const std::string& markup, const std::string& url,
              bool isHtml, bool keepScroll) {
  PageHost* host = Ensure(browserId, frameId);
  // Markup that is not HTML is shown as escaped, wrapped preformatted text.
  if (isHtml)
    host->Show(markup, url, keepScroll);
  else
    host->Show("<pre style=\"white-space: pre-wrap\">" + EscapeText(markup) + "</pre>", url,
               keepScroll);
}

bool ShowPageTexts(int browserId,
                   const std::string& url,
                   const std::vector<std::pair<int, std::string>>& texts) {
  PageHost* host = Find(browserId);
  // Fails when the page shows a different url or the view cannot change the texts in place; the
  // caller then falls back to ShowPage.
  if (!host || host->url() != url || !host->view().ReplaceTexts(texts))
    return false;
  host->SchedulePaint();
  return true;
}

void ResizePage(int browserId, int64_t frameId, int width, int height) {
  Ensure(browserId, frameId)->Resize(width, height);
}

void PageInput(int browserId, IpcReader& reader) {
  if (PageHost* host = Find(browserId))
    host->Input(reader);
}

void DropPage(int browserId) {
  // Destroys the host with its view and both surfaces. A paint task already posted then finds no
  // host.
  g_pages.erase(browserId);
}

PageView* FindPage(int browserId) {
  PageHost* host = Find(browserId);
  return host ? &host->view() : nullptr;
}

}  // namespace cefimpl
