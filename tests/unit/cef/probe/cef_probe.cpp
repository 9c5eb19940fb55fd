// cef-probe.exe: a small browser-process program on the engine, driven by a command script, that
// records every client handler call (one line each) for the end-to-end tests. It is its own
// renderer too (--type=renderer).
//
//   cef-probe.exe --record=FILE --log=FILE --cache=DIR [--allow-popups] [--cancel=TEXT]
//                 [--keep-menu] [--accept-drop] [--error-page]
//                 [--shutdown-on-close] [--subprocess=EXE] "--do=command ;; command ;; ..."
//
// --subprocess names the renderer's executable (the engine's browser_subprocess_path); without
// it the probe is its own renderer.
//
// Commands: browser URL | load URL | wait TEXT [#COUNT] [@MS] | js CODE | msg NAME INT | key VK |
//           click X Y | rclick X Y | drop PATH | close | shutdown | renderer-gone |
//           click-link | menu-check MS | kill-renderer | die |
//           sleep MS | capture FILE
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/wrapper/cef_closure_task.h"
#include "probe_app.h"
#include "support/message_pump.h"
#include "support/probe_record.h"

namespace {

// Not the echoed commands, nor the renderer's command line that repeats them.
zarvik_test::ProbeRecord g_record{"RendererCommandLine "};
// Set in main to the thread that owns the probe window and runs the command script; Check reports
// any handler that runs on this thread.
DWORD g_mainThread = 0;
// Cleared by WM_DESTROY, so the close command can wait for it to become null and main does not
// destroy the window twice; after that OnAfterCreated reports parent=0.
HWND g_mainWnd = nullptr;
// Stays 0 until a probe-call message arrives from the renderer; renderer-gone and kill-renderer
// open the process by this id.
DWORD g_rendererPid = 0;
bool g_allowPopups = false, g_keepMenu = false, g_acceptDrop = false, g_errorPage = false;
bool g_shutdownOnClose = false;  // the second WM_CLOSE shuts the engine down before destroying
// Substring of a URL; OnBeforeBrowse cancels any navigation whose URL contains it, and an empty
// value cancels nothing.
std::string g_cancel;

std::string Str(const CefString& s) {
  return s.ToString();
}

// One object serves every handler interface, so each getter returns this. The engine's UI thread
// fills and empties m_browsers in OnAfterCreated and OnBeforeClose. The main thread reads it
// through First, Last and IsClosing, so every access takes m_lock.
class ProbeClient : public CefClient,
                    public CefDisplayHandler,
                    public CefLifeSpanHandler,
                    public CefLoadHandler,
                    public CefRequestHandler,
                    public CefKeyboardHandler,
                    public CefDragHandler,
                    public CefContextMenuHandler {
 public:
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // For probe-call, argument 0 is the text, 1 the renderer's process id and 2 its command line.
  // The reply goes back to the sending frame with the integer 42. Returning true marks every
  // message as handled.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    Check("OnProcessMessageReceived");
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    std::string name = Str(message->GetName());
    if (name == "probe-call") {
      g_rendererPid = static_cast<DWORD>(args->GetInt(1));
      Add("Message name=probe-call text=" + Str(args->GetString(0)) + " pid=" +
          std::to_string(args->GetInt(1)) + " browserpid=" + std::to_string(GetCurrentProcessId()) +
          " source=" + std::to_string(source));
      // Logged as a separate line so it starts with the prefix that g_record was built with.
      Add("RendererCommandLine " + Str(args->GetString(2)));
      CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("probe-reply");
      reply->GetArgumentList()->SetInt(0, 42);
      frame->SendProcessMessage(PID_RENDERER, reply);
    } else if (name == "probe-types") {
      Add("Message name=probe-types " + Str(args->GetString(0)));
    } else {
      Add("Message name=" + name + " value=" + std::to_string(args->GetInt(0)) +
          " renderthread=" + std::to_string(args->GetInt(1)));
    }
    return true;
  }

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override {
    Check("OnAddressChange");
    Add("OnAddressChange url=" + Str(url));
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
    Check("OnTitleChange");
    Add("OnTitleChange title=" + Str(title));
  }
  void OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) override {
    Check("OnFullscreenModeChange");
    Add(std::string("OnFullscreenModeChange ") + (fullscreen ? "1" : "0"));
  }
  bool OnConsoleMessage(CefRefPtr<CefBrowser>,
                        cef_log_severity_t level,
                        const CefString& message,
                        const CefString& source,
                        int line) override {
    Check("OnConsoleMessage");
    Add("OnConsoleMessage level=" + std::to_string(level) + " line=" + std::to_string(line) +
        " source=" + Str(source) + " message=" + Str(message));
    // Returning false leaves the message to the engine's own console output.
    return false;
  }

  // CefLifeSpanHandler
  bool OnBeforePopup(CefRefPtr<CefBrowser>,
                     CefRefPtr<CefFrame>,
                     const CefString& target_url,
                     const CefString& target_frame_name,
                     CefLifeSpanHandler::WindowOpenDisposition disposition,
                     bool user_gesture,
                     const CefPopupFeatures&,
                     CefWindowInfo&,
                     CefRefPtr<CefClient>&,
                     CefBrowserSettings&,
                     CefRefPtr<CefDictionaryValue>&,
                     bool*) override {
    Check("OnBeforePopup");
    Add("OnBeforePopup url=" + Str(target_url) + " name=" + Str(target_frame_name) +
        " disposition=" + std::to_string(disposition) + " gesture=" + (user_gesture ? "1" : "0"));
    // Returning true cancels the popup, so popups are blocked unless --allow-popups was given.
    return !g_allowPopups;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    Check("OnAfterCreated");
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // Adding the browser here is what the browser and browser-busy commands wait for through
      // Last().
      m_browsers.push_back(browser);
    }
    HWND hwnd = browser->GetHost()->GetWindowHandle();
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    RECT r = {};
    GetWindowRect(hwnd, &r);
    char text[256];
    snprintf(text, sizeof(text), "OnAfterCreated id=%d popup=%d class=%ls parent=%d size=%ldx%ld",
             browser->GetIdentifier(), browser->IsPopup() ? 1 : 0, cls,
             GetParent(hwnd) == g_mainWnd && g_mainWnd ? 1 : 0, r.right - r.left, r.bottom - r.top);
    Add(text);
  }
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    Check("DoClose");
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the close of the last remaining browser sets m_closing. With two browsers, the first
    // DoClose leaves it false. The flag is never reset.
    if (m_browsers.size() == 1)
      m_closing = true;
    Add("DoClose id=" + std::to_string(browser->GetIdentifier()));
    // Returning false lets the engine go on with its default close, which yields the second
    // WM_CLOSE that MainWndProc expects.
    return false;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    Check("OnBeforeClose");
    std::lock_guard<std::mutex> lock(m_lock);
    // IsSame compares browsers rather than pointers. Once the list is empty, First() returns null,
    // which the close command waits for.
    for (auto it = m_browsers.begin(); it != m_browsers.end(); ++it) {
      if ((*it)->IsSame(browser)) {
        m_browsers.erase(it);
        break;
      }
    }
    Add("OnBeforeClose id=" + std::to_string(browser->GetIdentifier()));
  }

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool, bool) override {
    Check("OnLoadingStateChange");
    Add(std::string("OnLoadingStateChange loading=") + (isLoading ? "1" : "0"));
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, TransitionType) override {
    Check("OnLoadStart");
    Add("OnLoadStart url=" + Str(frame->GetURL()));
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int status) override {
    Check("OnLoadEnd");
    Add("OnLoadEnd url=" + Str(frame->GetURL()) + " status=" + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>,
                   CefRefPtr<CefFrame> frame,
                   ErrorCode code,
                   const CefString& text,
                   const CefString& url) override {
    Check("OnLoadError");
    Add("OnLoadError url=" + Str(url) + " code=" + std::to_string(code) + " text=" + Str(text));
    // As a browser client shows a failure: an error document in the failing frame.
    if (g_errorPage && code != ERR_ABORTED) {
      frame->LoadString("<html><body><h2>Failed to load URL " + Str(url) + " with error " +
                            Str(text) + " (" + std::to_string(code) + ").</h2></body></html>",
                        url);
    }
  }

  // CefRequestHandler
  bool OnBeforeBrowse(CefRefPtr<CefBrowser>,
                      CefRefPtr<CefFrame>,
                      CefRefPtr<CefRequest> request,
                      bool user_gesture,
                      bool is_redirect) override {
    Check("OnBeforeBrowse");
    std::string url = Str(request->GetURL());
    Add("OnBeforeBrowse url=" + url + " redirect=" + (is_redirect ? "1" : "0") +
        " gesture=" + (user_gesture ? "1" : "0"));
    // Returning true cancels the navigation; for example, --cancel=blocked stops any URL that
    // contains "blocked".
    return !g_cancel.empty() && url.find(g_cancel) != std::string::npos;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override {
    Check("OnRenderProcessTerminated");
    Add("OnRenderProcessTerminated id=" + std::to_string(browser->GetIdentifier()) +
        " status=" + std::to_string(status));
  }

  // CefKeyboardHandler
  bool OnPreKeyEvent(CefRefPtr<CefBrowser>,
                     const CefKeyEvent& event,
                     CefEventHandle os_event,
                     bool*) override {
    Check("OnPreKeyEvent");
    char text[128];
    snprintf(text, sizeof(text), "OnPreKeyEvent type=%d code=%d msg=0x%X", event.type,
             event.windows_key_code, os_event ? os_event->message : 0);
    Add(text);
    return false;
  }

  // CefDragHandler
  bool OnDragEnter(CefRefPtr<CefBrowser>,
                   CefRefPtr<CefDragData> data,
                   DragOperationsMask) override {
    Check("OnDragEnter");
    std::vector<CefString> names;
    data->GetFileNames(names);
    std::string files;
    // Each name is followed by "|": two files give "a|b|", and no files give an empty list.
    for (auto& n : names)
      files += Str(n) + "|";
    Add("OnDragEnter files=" + files);
    // Returning true refuses the drag, so drops are refused unless --accept-drop was given.
    return !g_acceptDrop;
  }

  // CefContextMenuHandler
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>,
                           CefRefPtr<CefFrame>,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override {
    Check("OnBeforeContextMenu");
    Add("OnBeforeContextMenu items=" + std::to_string(model->GetCount()) +
        " x=" + std::to_string(params->GetXCoord()) + " y=" + std::to_string(params->GetYCoord()));
    // An emptied model shows no menu, so menu-check reports "no menu" unless --keep-menu was
    // given.
    if (!g_keepMenu)
      model->Clear();
  }

  // Main window side.
  bool IsClosing() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closing;
  }
  // Browsers are kept in creation order. First is the oldest and Last the newest, for example a
  // popup when --allow-popups is set. load and msg target First; js, key, type, clicks, drop and
  // capture target Last through HostWindow.
  CefRefPtr<CefBrowser> First() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_browsers.empty() ? nullptr : m_browsers.front();
  }
  CefRefPtr<CefBrowser> Last() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_browsers.empty() ? nullptr : m_browsers.back();
  }
  void CloseAllBrowsers(bool force) {
    // Called from the main thread, this only posts itself to the UI thread and returns at once, so
    // the closing happens later.
    if (!CefCurrentlyOn(TID_UI)) {
      CefPostTask(TID_UI,
                  CefCreateClosureTask(base::Bind(&ProbeClient::CloseAllBrowsers, this, force)));
      return;
    }
    std::vector<CefRefPtr<CefBrowser>> browsers;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      // The list is copied so m_lock is released before CloseBrowser runs, since closing can reach
      // DoClose and OnBeforeClose, which take the same non-recursive mutex.
      browsers = m_browsers;
    }
    for (auto& b : browsers)
      b->GetHost()->CloseBrowser(force);
  }

 private:
  void Add(const std::string& line) { g_record.Add(line); }
  // Every handler runs on the engine's UI thread, never on the main window's.
  void Check(const char* handler) {
    // With the engine's multi-threaded message loop, the UI thread is separate from the main
    // thread. A handler is flagged if it runs anywhere but the UI thread, including on the main
    // thread.
    if (!CefCurrentlyOn(TID_UI) || GetCurrentThreadId() == g_mainThread)
      Add(std::string("WRONG-THREAD ") + handler);
  }
  std::mutex m_lock;
  std::vector<CefRefPtr<CefBrowser>> m_browsers;
  bool m_closing = false;
  IMPLEMENT_REFCOUNTING(ProbeClient);
};

CefRefPtr<ProbeClient> g_client;
// Counts every WM_CLOSE the main window receives, so the record shows first and second closes.
int g_closeCount = 0;

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The first WM_CLOSE, while browsers exist and none is in its last close, force-closes them
    // and keeps the window. A later WM_CLOSE, or any WM_CLOSE when there is no client or no
    // browser, destroys the window, after shutting the engine down first if --shutdown-on-close
    // was given.
    case WM_CLOSE:
      ++g_closeCount;
      g_record.Add("WM_CLOSE " + std::to_string(g_closeCount));
      // First close: ask the browsers; the engine answers with a second WM_CLOSE.
      if (g_client && !g_client->IsClosing() && g_client->First()) {
        g_client->CloseAllBrowsers(true);
        return 0;
      }
      if (g_shutdownOnClose) {
        CefShutdown();
        g_record.Add("shutdown done");
      }
      DestroyWindow(hwnd);
      return 0;
    case WM_PARENTNOTIFY:
      // Only child-creation notices are logged; lParam is then the new child window, whose class
      // name is recorded.
      if (LOWORD(wParam) == WM_CREATE) {
        wchar_t name[64] = {};
        GetClassNameW(reinterpret_cast<HWND>(lParam), name, 64);
        char text[96];
        snprintf(text, sizeof(text), "WM_PARENTNOTIFY create %ls", name);
        g_record.Add(text);
      }
      break;
    case WM_DESTROY:
      g_record.Add("main window destroyed");
      g_mainWnd = nullptr;
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

using zarvik_test::PumpUntil;

// Returns the newest browser's host window, or null when there is no browser.
HWND HostWindow() {
  CefRefPtr<CefBrowser> b = g_client->Last();
  return b ? b->GetHost()->GetWindowHandle() : nullptr;
}

void PostDrop(HWND target, const std::wstring& path) {
  // The header is followed by the path and two wide nulls, which end the string and the file list.
  // For "C:\a" (4 characters), that is sizeof(DROPFILES) + 12 bytes. GHND zero-fills the memory,
  // so the nulls need no writing.
  size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
  HGLOBAL mem = GlobalAlloc(GHND, bytes);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(mem));
  // pFiles is the offset from the start of the block to the file list, and fWide marks the names
  // as UTF-16.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), path.c_str(),
         path.size() * sizeof(wchar_t));
  GlobalUnlock(mem);
  // The memory handle goes with the message; this code does not free it.
  PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0);
}

// Counts the dark pixels of the host window and saves it as a bitmap file.
void Capture(HWND hwnd, const std::wstring& path) {
  RECT r;
  GetClientRect(hwnd, &r);
  int w = r.right, h = r.bottom;
  HDC src = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  // A negative height makes a top-down DIB, so row 0 is the top of the window; the same header is
  // written to the file, which is therefore top-down too.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, src, 0, 0, SRCCOPY);
  // Makes sure the BitBlt has finished before the pixel bits are read.
  GdiFlush();
  long dark = 0;
  const unsigned char* p = static_cast<const unsigned char*>(bits);
  for (long i = 0; i < static_cast<long>(w) * h; ++i) {
    // Bytes are in blue, green, red order. A pixel is dark when the sum is below 384:
    // (100,100,100) sums to 300 and counts, and (200,100,100) sums to 400 and does not.
    if (p[i * 4] + p[i * 4 + 1] + p[i * 4 + 2] < 3 * 128)
      ++dark;
  }
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  // No colour table follows the header at 32 bits, and 4-byte pixels need no row padding; a
  // 900x560 window writes 2,016,000 pixel bytes.
  fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
  fh.bfSize = fh.bfOffBits + w * h * 4;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, &fh, sizeof(fh), &written, nullptr);
    WriteFile(file, &bi.bmiHeader, sizeof(bi.bmiHeader), &written, nullptr);
    WriteFile(file, bits, w * h * 4, &written, nullptr);
    CloseHandle(file);
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(hwnd, src);
  g_record.Add("capture size=" + std::to_string(w) + "x" + std::to_string(h) +
               " dark=" + std::to_string(dark));
}

// Where the first pixel of |color| is in the host window, as a person finds a link on screen.
bool FindColor(HWND hwnd, COLORREF color, POINT* at) {
  RECT r;
  GetClientRect(hwnd, &r);
  HDC dc = GetDC(hwnd);
  bool found = false;
  // The scan goes row by row from the top left, and the found flag ends both loops at the first
  // match. When nothing matches, *at is left untouched.
  for (int y = 0; y < r.bottom && !found; ++y) {
    for (int x = 0; x < r.right && !found; ++x) {
      if (GetPixel(dc, x, y) == color) {
        at->x = x;
        at->y = y;
        found = true;
      }
    }
  }
  ReleaseDC(hwnd, dc);
  return found;
}

std::vector<std::string> SplitCommands(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  // Parts are split on ";;" and trimmed of spaces only; empty parts are dropped. " load a ;;
  // ;;wait b" gives "load a" and "wait b". A trailing ";;" ends on an empty part, and empty text
  // gives no commands.
  while (pos <= text.size()) {
    size_t end = text.find(";;", pos);
    std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
    if (a != std::string::npos)
      out.push_back(part.substr(a, b - a + 1));
    if (end == std::string::npos)
      break;
    pos = end + 2;
  }
  return out;
}

// Each command is logged with "> " before it runs. The verb is the text before the first space,
// and rest is everything after it. The first failing command returns 2; a script that runs to its
// end returns 0.
int RunCommands(const std::vector<std::string>& commands, HINSTANCE instance) {
  for (const std::string& command : commands) {
    size_t space = command.find(' ');
    std::string verb = command.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : command.substr(space + 1);
    g_record.Add("> " + command);
    if (verb == "browser") {
      CefWindowInfo info;
      // The browser is a child covering x 0 to 900 and y 40 to 600 of the main window, a 900x560
      // area below a 40-pixel strip.
      RECT rect = {0, 40, 900, 600};
      info.SetAsChild(g_mainWnd, rect);
      CefBrowserSettings settings;
      CefBrowserHost::CreateBrowser(info, g_client.get(), rest, settings, nullptr, nullptr);
      // Waits until OnAfterCreated has listed a browser. If a browser already exists, Last() is
      // non-null and this returns at once.
      if (!PumpUntil([] { return g_client->Last() != nullptr; }, 20000))
        return 2;
    } else if (verb == "browser-busy") {
      // "browser-busy MS URL": asks for a browser in the main window, then keeps this thread,
      // the window's, from taking any message for MS milliseconds.
      size_t cut = rest.find(' ');
      DWORD ms = static_cast<DWORD>(atoi(rest.substr(0, cut).c_str()));
      std::string url = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
      CefWindowInfo info;
      RECT rect = {0, 40, 900, 600};
      info.SetAsChild(g_mainWnd, rect);
      CefBrowserSettings settings;
      CefBrowserHost::CreateBrowser(info, g_client.get(), url, settings, nullptr, nullptr);
      // Sleep takes no messages. The next line therefore records whether the UI thread announced
      // the browser on its own while this thread was blocked.
      Sleep(ms);
      g_record.Add(std::string("announced while the window's thread was busy: ") +
                   (g_client->Last() ? "yes" : "no"));
      if (!PumpUntil([] { return g_client->Last() != nullptr; }, 20000))
        return 2;
      char text[64];
      snprintf(text, sizeof(text), "host exstyle 0x%lx",
               static_cast<unsigned long>(GetWindowLongPtrW(HostWindow(), GWL_EXSTYLE)));
      g_record.Add(text);
    } else if (verb == "load") {
      g_client->First()->GetMainFrame()->LoadURL(rest);
    } else if (verb == "wait") {
      // "wait TEXT [#COUNT] [@MS]": until COUNT lines (default 1) hold TEXT.
      DWORD ms = 20000;
      int count = 1;
      std::string text = rest;
      for (;;) {
        // Suffixes are peeled from the right. "OnLoadEnd #2 @5000" sets ms to 5000 and then count
        // to 2, leaving "OnLoadEnd". A mark that does not follow a space, or that is followed by
        // anything but digits, stops the peeling, so "a#b" stays literal text.
        size_t mark = text.find_last_of("@#");
        if (mark == std::string::npos || mark == 0 || text[mark - 1] != ' ' ||
            text.find_first_not_of("0123456789", mark + 1) != std::string::npos)
          break;
        int n = atoi(text.c_str() + mark + 1);
        if (text[mark] == '@')
          ms = static_cast<DWORD>(n);
        else
          count = n;
        text = text.substr(0, mark - 1);
      }
      if (!PumpUntil([&text, count] { return g_record.Count(text) >= count; }, ms)) {
        g_record.Add("timeout waiting for " + text);
        return 2;
      }
    } else if (verb == "js") {
      CefRefPtr<CefFrame> frame = g_client->Last()->GetMainFrame();
      frame->ExecuteJavaScript(rest, frame->GetURL(), 0);
    } else if (verb == "msg") {
      std::istringstream in(rest);
      std::string name;
      int value = 0;
      in >> name >> value;
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
      message->GetArgumentList()->SetInt(0, value);
      g_client->First()->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
    } else if (verb == "key") {
      HWND host = HostWindow();
      int vk = atoi(rest.c_str());
      PostMessageW(host, WM_KEYDOWN, vk, 1);
      PostMessageW(host, WM_KEYUP, vk, 0xC0000001);
    } else if (verb == "type") {
      // Characters as the keyboard sends them to the focused window.
      HWND host = HostWindow();
      // A UTF-8 string never needs more UTF-16 units than it has bytes, so rest.size() is enough
      // room. The string is then cut to the number converted, which is 0 if conversion fails.
      std::wstring text(rest.size(), L'\0');
      text.resize(MultiByteToWideChar(CP_UTF8, 0, rest.data(), static_cast<int>(rest.size()),
                                      &text[0], static_cast<int>(text.size())));
      for (wchar_t c : text)
        PostMessageW(host, WM_CHAR, c, 1);
    } else if (verb == "click" || verb == "rclick") {
      int x = 0, y = 0;
      sscanf(rest.c_str(), "%d %d", &x, &y);
      HWND host = HostWindow();
      bool left = verb == "click";
      // The down and up messages go to the same point, one after the other in the host's queue.
      PostMessageW(host, left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, 0, MAKELPARAM(x, y));
      PostMessageW(host, left ? WM_LBUTTONUP : WM_RBUTTONUP, 0, MAKELPARAM(x, y));
    } else if (verb == "click-link") {
      // The first link's colour on screen, clicked with the mouse.
      HWND host = HostWindow();
      POINT at = {};
      // The colour is one fixed value; if no pixel has exactly that value, the command fails.
      if (!FindColor(host, RGB(0x1A, 0x0D, 0xAB), &at)) {
        g_record.Add("no link on screen");
        return 2;
      }
      PostMessageW(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
      PostMessageW(host, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    } else if (verb == "drop") {
      // Passing -1 makes the count include the terminating null, which resize then drops:
      // "C:\x.txt" gives n = 9 and a path of 8 characters.
      int n = MultiByteToWideChar(CP_UTF8, 0, rest.c_str(), -1, nullptr, 0);
      std::wstring path(n, L'\0');
      MultiByteToWideChar(CP_UTF8, 0, rest.c_str(), -1, &path[0], n);
      path.resize(n - 1);
      PostDrop(HostWindow(), path);
    } else if (verb == "close") {
      PostMessageW(g_mainWnd, WM_CLOSE, 0, 0);
      // The wait ends once the window is destroyed and every browser has gone through
      // OnBeforeClose. With --shutdown-on-close, a timeout here does not fail the script.
      if (!PumpUntil([] { return g_mainWnd == nullptr && !g_client->First(); }, 20000) &&
          !g_shutdownOnClose) {
        g_record.Add("timeout waiting for the close");
        return 2;
      }
    } else if (verb == "shutdown") {
      CefShutdown();
      g_record.Add("shutdown done");
    } else if (verb == "renderer-gone") {
      HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, g_rendererPid);
      // A renderer that cannot be opened is counted as gone, as is one that exits within 10
      // seconds.
      bool gone = !h || WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
      if (h)
        CloseHandle(h);
      g_record.Add(gone ? "renderer gone" : "renderer alive");
    } else if (verb == "menu-check") {
      // Whether a context menu window appears; one that does is dismissed with Escape.
      HWND menu = nullptr;
      // Pumps messages for up to MS milliseconds until a visible window of that class exists.
      PumpUntil(
          [&menu] {
            menu = FindWindowW(L"#32768", nullptr);
            return menu && IsWindowVisible(menu);
          },
          static_cast<DWORD>(atoi(rest.c_str())));
      bool shown = menu && IsWindowVisible(menu);
      g_record.Add(shown ? "menu shown" : "no menu");
      if (shown) {
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        // Waits up to 5 seconds for the Escape to take the menu down, so it does not stay open for
        // later commands.
        PumpUntil(
            [] {
              HWND m = FindWindowW(L"#32768", nullptr);
              return !m || !IsWindowVisible(m);
            },
            5000);
      }
    } else if (verb == "kill-renderer") {
      HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, g_rendererPid);
      if (h) {
        TerminateProcess(h, 7);
        CloseHandle(h);
      }
    } else if (verb == "die") {
      // Ends the process at once, with no engine shutdown and no probe-exit line in the record.
      TerminateProcess(GetCurrentProcess(), 9);
    } else if (verb == "sleep") {
      DWORD ms = static_cast<DWORD>(atoi(rest.c_str()));
      // Pumps instead of sleeping, so the window and the posted messages are still handled during
      // the wait.
      PumpUntil([] { return false; }, ms);
    } else if (verb == "capture") {
      int n = MultiByteToWideChar(CP_UTF8, 0, rest.c_str(), -1, nullptr, 0);
      std::wstring path(n, L'\0');
      MultiByteToWideChar(CP_UTF8, 0, rest.c_str(), -1, &path[0], n);
      path.resize(n - 1);
      Capture(HostWindow(), path);
    } else {
      g_record.Add("unknown command " + verb);
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main() {
  CefMainArgs args(GetModuleHandleW(nullptr));
  CefRefPtr<ProbeApp> app = new ProbeApp();
  // In a subprocess such as the renderer, this runs that process and returns its exit code. The
  // browser process gets a negative value and goes on.
  int code = CefExecuteProcess(args, app.get(), nullptr);
  if (code >= 0)
    return code;

  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromString(GetCommandLineW());
  g_record.Open(line->GetSwitchValue("record").ToWString());
  g_allowPopups = line->HasSwitch("allow-popups");
  g_keepMenu = line->HasSwitch("keep-menu");
  g_acceptDrop = line->HasSwitch("accept-drop");
  g_errorPage = line->HasSwitch("error-page");
  g_shutdownOnClose = line->HasSwitch("shutdown-on-close");
  g_cancel = line->GetSwitchValue("cancel").ToString();
  g_mainThread = GetCurrentThreadId();

  CefSettings settings;
  // The engine runs its own UI thread, so the main thread only pumps its window's messages inside
  // PumpUntil while the commands run.
  settings.multi_threaded_message_loop = 1;
  CefString(&settings.cache_path) = line->GetSwitchValue("cache");
  CefString(&settings.log_file) = line->GetSwitchValue("log");
  CefString(&settings.locale) = "zh-CN";
  CefString(&settings.browser_subprocess_path) = line->GetSwitchValue("subprocess");
  // Must come before any CreateBrowser. The same ProbeApp also serves the renderer started through
  // CefExecuteProcess.
  CefInitialize(args, settings, app.get(), nullptr);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {sizeof(wc)};
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"ProbeMainWindow";
  RegisterClassExW(&wc);
  g_mainWnd =
      CreateWindowExW(0, wc.lpszClassName, L"Probe", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                      900, 640, nullptr, nullptr, instance, nullptr);
  // Created after the window; MainWndProc checks g_client for null before using it.
  g_client = new ProbeClient();

  int result = RunCommands(SplitCommands(line->GetSwitchValue("do").ToString()), instance);
  // The window may already be gone after a close command, which cleared g_mainWnd.
  if (g_mainWnd)
    DestroyWindow(g_mainWnd);
  CefShutdown();
  g_client = nullptr;
  // The last line of the record, holding the same code as the process exit code: 0 when all
  // commands ran, 2 on the first failure.
  g_record.Add("probe-exit " + std::to_string(result));
  return result;
}
