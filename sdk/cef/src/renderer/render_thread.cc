/*
 * Runs the renderer process: it connects to the browser process over two named pipes, keeps one
 * RendererBrowser with a single RendererFrame for each browser id, and runs all browser messages,
 * posted tasks and page timers on one render thread through RenderLoop. A detached reader thread
 * reads each message from the pipe and pushes it onto the loop, where HandleBrowserMessage creates
 * or destroys browsers, commits documents, runs scripts, forwards process messages, resizes pages
 * and routes input. A committed document gets a fresh script context, runs its scripts and onload,
 * then is painted; later DOM changes come back through RepaintFromDom, which tries a text-only
 * update before serializing the whole markup. Writes to the browser pipe go through SendToBrowser
 * under g_writeLock.
 */
#include "src/renderer/render_thread.h"

#include <windows.h>

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "src/common/http_get.h"
#include "src/common/scoped_handle.h"
#include "src/common/text.h"
#include "src/common/threads.h"
#include "src/renderer/page_env.h"
#include "src/renderer/page_frames.h"
#include "src/renderer/page_view.h"
#include "src/renderer/v8_impl.h"

namespace cefimpl {

namespace {

class RendererBrowser;

// The frame of a browser as the renderer sees it.
class RendererFrame : public CefFrame {
 public:
  // m_browser is a raw back pointer (the browser owns the frame through a CefRefPtr) and is set to
  // null when IPC_BROWSER_DESTROYED arrives, which makes IsValid false.
  RendererFrame(RendererBrowser* browser, int browserId, int64 id)
      : m_browser(browser), m_browserId(browserId), m_id(id) {}

  bool IsValid() override { return m_browser != nullptr; }
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override;
  // The navigation is only requested from the browser process, tagged TT_EXPLICIT; nothing is
  // loaded in this process.
  void LoadURL(const CefString& url) override {
    IpcWriter w;
    w.Str(url.ToString()).Int(TT_EXPLICIT);
    SendToBrowser(MakeIpc(IPC_NAVIGATE, m_browserId, m_id, w));
  }
  // Documents come from the browser process; a string cannot be shown from here.
  void LoadString(const CefString&, const CefString&) override {}
  // There is one frame per browser, so it is always the main and focused frame, with no parent and
  // no name.
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  int64 GetIdentifier() override { return m_id; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  // The URL is that of the current script context, so it is empty before the first document
  // commits and after the context is released.
  CefString GetURL() override { return m_context ? CefString(m_context->url) : CefString(); }
  // Defined after RendererBrowser because that type is incomplete here; it returns null once the
  // browser is destroyed.
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return m_context.get(); }
  // Only messages to the browser process are sent; any other target or a null message is dropped.
  // The payload is the name and then the argument list, addressed by browser and frame id.
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    if (target != PID_BROWSER || !message)
      return;
    IpcWriter w;
    w.Str(message->GetName().ToString());
    WriteList(w, message->GetArgumentList());
    SendToBrowser(MakeIpc(IPC_PROCESS_MESSAGE, m_browserId, m_id, w));
  }

  RendererBrowser* m_browser;
  int m_browserId;
  int64 m_id;
  // Null until the first document commits, and again after ReleaseContext.
  CefRefPtr<V8ContextImpl> m_context;
  IMPLEMENT_REFCOUNTING(RendererFrame);
};

class RendererBrowser : public CefBrowser {
 public:
  RendererBrowser(int id, int64 frameId, bool popup) : m_id(id), m_popup(popup) {
    m_frame = new RendererFrame(this, id, frameId);
  }
  // A renderer browser has no host; IsSame relies on that null host to match only renderer-side
  // browsers with the same id.
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  // Asks the browser process to reload the frame's current URL with TT_RELOAD; before any document
  // this URL is empty.
  void Reload() override {
    IpcWriter w;
    w.Str(m_frame->GetURL().ToString()).Int(TT_RELOAD);
    SendToBrowser(MakeIpc(IPC_NAVIGATE, m_id, m_frame->m_id, w));
  }
  void ReloadIgnoreCache() override { Reload(); }
  void StopLoad() override {}
  int GetIdentifier() override { return m_id; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && that->GetIdentifier() == m_id && !that->GetHost();
  }
  bool IsPopup() override { return m_popup; }
  // True once a script context exists for the frame.
  bool HasDocument() override { return m_frame->m_context != nullptr; }
  CefRefPtr<CefFrame> GetMainFrame() override { return m_frame.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return m_frame.get(); }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override {
    return identifier == m_frame->m_id ? m_frame.get() : nullptr;
  }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    // The frame has no name, so only the empty name finds it.
    return name.empty() ? m_frame.get() : nullptr;
  }
  size_t GetFrameCount() override { return 1; }

  const int m_id;
  const bool m_popup;
  CefRefPtr<RendererFrame> m_frame;
  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() {
  return m_browser;
}

void RendererFrame::ExecuteJavaScript(const CefString& code,
                                      const CefString& script_url,
                                      int start_line) {
  // self keeps the frame alive until the task runs, and the strings are copied so the task owns
  // them; the context is checked again when the task runs, since it may have been released in
  // between.
  CefRefPtr<RendererFrame> self(this);
  std::string c = code.ToString(), url = script_url.ToString();
  CefPostTask(TID_RENDERER, cefimpl::FunctionTask([self, c, url, start_line] {
                if (self->m_context && self->m_context->IsValid())
                  self->m_context->RunScript(c, url.empty() ? self->m_context->url : url,
                                             start_line);
              }));
}

// The render thread's queue: messages from the browser, posted tasks and delayed tasks.
class RenderLoop : public ThreadRunner {
 public:
  // The loop belongs to the thread that constructs it; RunRendererProcess builds it on the thread
  // that then calls Run.
  RenderLoop() : m_threadId(GetCurrentThreadId()) {}
  // Delayed tasks are keyed by their due tick; std::multimap keeps tasks with equal due ticks in
  // the order they were posted. Tasks are refused once Quit has been called, and the waiting
  // thread is woken after the lock is released.
  bool PostTask(CefRefPtr<CefTask> task, int64 delayMs) override {
    if (!task)
      return false;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_quit)
        return false;
      if (delayMs > 0)
        m_delayed.emplace(GetTickCount64() + delayMs, task);
      else
        m_queue.push_back([task] { task->Execute(); });
    }
    m_wake.notify_one();
    return true;
  }
  DWORD ThreadId() const override { return m_threadId; }

  void Push(std::function<void()> item) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_queue.push_back(std::move(item));
    }
    m_wake.notify_one();
  }
  // Run returns at its next check of m_quit, so items still queued are never run.
  void Quit() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_quit = true;
    }
    m_wake.notify_one();
  }

  // Each pass runs one item outside the lock, so tasks can post more. The order is queued items
  // first, then the earliest due delayed task, then due page timers. A next of 0 means nothing is
  // scheduled: for example now=1000, a page timer due at 1050 and a delayed task at 1020 give
  // next=1020 and a 20 ms wait.
  void Run() {
    for (;;) {
      std::function<void()> item;
      CefRefPtr<CefTask> delayed;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
          if (m_quit)
            return;
          if (!m_queue.empty())
            break;
          ULONGLONG now = GetTickCount64();
          ULONGLONG next = NextPageTimerDue();
          // The delayed task is taken as next when no page timer is pending or when it falls due
          // before the earliest page timer.
          if (!m_delayed.empty() && (next == 0 || m_delayed.begin()->first < next))
            next = m_delayed.begin()->first;
          if (next != 0 && next <= now)
            break;
          // Spurious wakeups and notifications only lead back to the checks above.
          if (next == 0)
            m_wake.wait(lock);
          else
            m_wake.wait_for(lock, std::chrono::milliseconds(next - now));
        }
        // After the break either the queue holds an item or something is due; when only a page
        // timer is due, item and delayed stay empty and RunDuePageTimers runs instead.
        if (!m_queue.empty()) {
          item = std::move(m_queue.front());
          m_queue.pop_front();
        } else if (!m_delayed.empty() && m_delayed.begin()->first <= GetTickCount64()) {
          delayed = m_delayed.begin()->second;
          m_delayed.erase(m_delayed.begin());
        }
      }
      if (item)
        item();
      else if (delayed)
        delayed->Execute();
      else
        RunDuePageTimers();
    }
  }

 private:
  DWORD m_threadId;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::multimap<ULONGLONG, CefRefPtr<CefTask>> m_delayed;
  bool m_quit = false;
};

// Reset at the end of RunRendererProcess; SendToBrowser drops messages once it is empty.
ScopedFileHandle g_toBrowser;  // guarded by g_writeLock
// Read by the detached reader thread until the process ends, so never closed.
HANDLE g_fromBrowser = INVALID_HANDLE_VALUE;
// When the browser process is gone the render loop gets this long to end by itself before the
// renderer ends the process (a page script may never return).
const DWORD kBrowserGoneGraceMs = 3000;
std::mutex g_writeLock;
DWORD g_renderThreadId = 0;
std::string g_locale = "en-US";
RenderLoop* g_loop = nullptr;
CefRefPtr<CefRenderProcessHandler> g_handler;
std::map<int, CefRefPtr<RendererBrowser>> g_browsers;

// Tries up to 100 times. A busy pipe waits up to 100 ms for a free instance, and any other failure
// (such as a pipe not yet created) sleeps 100 ms, so failure comes after about ten seconds with an
// empty handle.
ScopedFileHandle OpenPipe(const std::wstring& name, DWORD access) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    ScopedFileHandle pipe(CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe)
      return pipe;
    if (GetLastError() == ERROR_PIPE_BUSY)
      WaitNamedPipeW(name.c_str(), 100);
    else
      Sleep(100);
  }
  return ScopedFileHandle();
}

// The handler is told while the old context is entered, so it can still use it; the context is
// then invalidated, so pending tasks see IsValid false, and cleared, so HasDocument turns false.
void ReleaseContext(RendererBrowser* browser) {
  CefRefPtr<V8ContextImpl> old = browser->m_frame->m_context;
  if (!old)
    return;
  if (g_handler) {
    old->Enter();
    g_handler->OnContextReleased(browser, browser->m_frame.get(), old.get());
    old->Exit();
  }
  old->Invalidate();
  browser->m_frame->m_context = nullptr;
}

// The committed markup laid out and painted; its links and buttons activate through the page's
// script context as before.
void PaintDocument(RendererBrowser* browser,
                   const std::string& body,
                   const std::string& url,
                   bool isHtml) {
  // A freshly committed document never keeps the previous scroll position.
  ShowPage(browser->m_id, browser->m_frame->m_id, body, url, isHtml, false);
}

// The page view's activate handler; it ignores browsers that are gone or have no script context.
void ActivatePageElement(int browserId, int element) {
  auto it = g_browsers.find(browserId);
  if (it != g_browsers.end() && it->second->m_frame->m_context)
    ActivateElement(it->second->m_frame->m_context.get(), element);
}

// The page's DOM sees clicks and keys before the page's default actions. A click inside a link
// or button is left to the default, whose activation (ActivateElement) dispatches it to the DOM
// once; typing goes to the focused text field.
class DomInput : public PageInputSink {
 public:
  // Holds only the browser id and looks up the context on each call, so it never uses a released
  // context.
  explicit DomInput(int browserId) : m_browserId(browserId) {}

  // Returns true to prevent the default action. Clicks inside a link or button return false so
  // that activation dispatches them exactly once; keep holds the node while the page's handlers
  // run, since they may remove it.
  bool OnClick(int nodeId) override {
    V8ContextImpl* context = Context();
    dom::Node* node = context ? context->dom->NodeById(nodeId) : nullptr;
    if (!node || InsideControl(node))
      return false;
    dom::NodeRef keep(node);
    context->Enter();
    bool proceed = context->dom->DispatchClick(nodeId);
    context->Exit();
    return !proceed;
  }

  // With a focused input or textarea, every key but Tab is passed to PressKey and reported as
  // handled. Otherwise only named key-down events are dispatched, to the hit node or to 0 when the
  // view found none (-1), and the result is inverted into "prevented".
  bool OnKey(int nodeId, const KeyInput& key) override {
    V8ContextImpl* context = Context();
    if (!context)
      return false;
    dom::Node* focused = context->dom->focused();
    bool typing = focused && focused->IsElement() &&
                  (focused->tag() == "input" || focused->tag() == "textarea");
    std::string name = KeyName(key);
    if (typing) {
      if (key.key_code == VK_TAB)
        return false;  // Tab still moves the focus
      if (!name.empty()) {
        context->Enter();
        context->dom->PressKey(name);
        context->Exit();
      }
      return true;  // keys in a text field never scroll the page
    }
    if (key.is_char || name.empty())
      return false;
    context->Enter();
    bool proceed = context->dom->DispatchKey(nodeId > 0 ? nodeId : 0, "keydown", name);
    context->Exit();
    return !proceed;
  }

  // Only text fields receive DOM focus; a click on anything else, or on nothing (-1), clears it.
  void OnFocus(int nodeId) override {
    V8ContextImpl* context = Context();
    if (!context)
      return;
    dom::Node* node = context->dom->NodeById(nodeId);
    bool field = node && node->IsElement() && (node->tag() == "input" || node->tag() == "textarea");
    context->dom->Focus(field ? node : nullptr);
  }

 private:
  V8ContextImpl* Context() const;

  // The walk starts at the node itself, so a link or button counts as inside itself.
  static bool InsideControl(dom::Node* node) {
    for (dom::Node* up = node; up; up = up->parent()) {
      if (up->IsElement() && (up->tag() == "a" || up->tag() == "button"))
        return true;
    }
    return false;
  }

  // The key's name as page scripts see it ("a", "Enter", "Backspace", ...); "" for keys the
  // page is not told about.
  static std::string KeyName(const KeyInput& key) {
    // Characters below 0x20 give no name, so control characters typed as char events are not
    // reported; for example a typed 'a' gives "a".
    if (key.is_char) {
      if (key.character < 0x20)
        return "";
      return WideToUtf8(std::wstring(1, key.character));
    }
    switch (key.key_code) {
      case VK_BACK: return "Backspace";
      case VK_DELETE: return "Delete";
      case VK_LEFT: return "ArrowLeft";
      case VK_RIGHT: return "ArrowRight";
      case VK_UP: return "ArrowUp";
      case VK_DOWN: return "ArrowDown";
      case VK_HOME: return "Home";
      case VK_END: return "End";
      case VK_RETURN: return "Enter";
      case VK_ESCAPE: return "Escape";
      default: return "";
    }
  }

  int m_browserId;
};

// One sink per browser, created on first use; it is erased only after DropPage, so the page view
// never holds a freed sink.
std::map<int, std::unique_ptr<DomInput>> g_domInputs;

// Null when the browser is gone, has no context, or the context is invalid or has no DOM.
V8ContextImpl* DomInput::Context() const {
  auto it = g_browsers.find(m_browserId);
  if (it == g_browsers.end() || !it->second->m_frame->m_context)
    return nullptr;
  V8ContextImpl* context = it->second->m_frame->m_context.get();
  return context->IsValid() && context->dom ? context : nullptr;
}

PageInputSink* DomInputFor(int browserId) {
  // operator[] inserts an empty slot for a new id, which is then filled.
  std::unique_ptr<DomInput>& input = g_domInputs[browserId];
  if (!input)
    input.reset(new DomInput(browserId));
  return input.get();
}

// A committed document: a new script context (OnContextCreated before any page script), the
// page's scripts in order, window.onload, then the display list and the ready message.
void LoadDocument(RendererBrowser* browser, IpcReader& r) {
  // Fields are read in the order the sender writes them: navigation id, URL, status, MIME type,
  // body.
  int navId = r.Int();
  std::string url = r.Str();
  r.Int();  // HTTP status: the browser process reports it
  std::string mimeType = r.Str();
  std::string body = r.Str();
  // An empty MIME type counts as HTML, as does any type containing "html", such as text/html.
  bool isHtml = mimeType.empty() || mimeType.find("html") != std::string::npos;
  // The old context is released before the new one is built, so the handler sees the release
  // before the creation.
  ReleaseContext(browser);
  CefRefPtr<RendererFrame> frame = browser->m_frame;
  CefRefPtr<V8ContextImpl> context = new V8ContextImpl(browser, frame.get(), browser->m_id,
                                                       frame->m_id, url, ParseHtml(body, isHtml));
  frame->m_context = context;
  InstallPageEnvironment(context.get(), isHtml ? body : std::string());
  if (g_handler) {
    context->Enter();
    g_handler->OnContextCreated(browser, frame.get(), context.get());
    context->Exit();
  }
  // The loop walks a copy, so it does not depend on context->document staying unchanged while
  // scripts run; a context released during a script ends it.
  std::vector<HtmlScript> scripts = context->document.scripts;
  for (const HtmlScript& script : scripts) {
    if (!context->IsValid())
      break;
    if (script.src.empty()) {
      context->RunScript(script.code, url, script.line);
      continue;
    }
    HttpGetRequest request;
    request.url = ResolveUrl(url, script.src);
    request.userAgent = kDefaultUserAgent;
    request.acceptLanguage = g_locale;
    request.followRedirects = true;
    // The fetch is synchronous on the render thread and blocks the loop until it returns. Status 0
    // (no HTTP status) is accepted like 2xx, and an external script counts its lines from 1.
    HttpGetResult result = HttpGet(request);
    if (result.error == 0 && (result.status == 0 || (result.status >= 200 && result.status < 300)))
      context->RunScript(result.body, request.url, 1);
    else
      context->Console(LOGSEVERITY_ERROR,
                       "Failed to load resource: " + request.url + " (" +
                           (result.error ? std::string(NetErrorText(result.error))
                                         : "status " + std::to_string(result.status)) +
                           ")",
                       url, 0);
  }
  RunOnLoad(context.get());
  // HTML with a valid context is painted from its DOM, which also installs the input sink;
  // otherwise the display list and the raw body are shown.
  if (isHtml && context->IsValid()) {
    RepaintFromDom(context.get(), /*keepScroll=*/false);
  } else {
    SendDisplayList(context.get());
    PaintDocument(browser, body, url, isHtml);
  }
  // The ready message carries the navigation id read from the commit.
  IpcWriter w;
  w.Int(navId);
  SendToBrowser(MakeIpc(IPC_DOCUMENT_READY, browser->m_id, frame->m_id, w));
}

void HandleBrowserMessage(const IpcMessage& message) {
  IpcReader r(message.payload);
  // Shutdown only stops the loop; queued messages after it are never handled.
  if (message.type == IPC_SHUTDOWN) {
    g_loop->Quit();
    return;
  }
  auto it = g_browsers.find(message.browserId);
  // Every case except creation ignores ids it has no browser for.
  CefRefPtr<RendererBrowser> browser = it == g_browsers.end() ? nullptr : it->second;
  switch (message.type) {
    case IPC_BROWSER_CREATED:
      // A repeated creation is ignored; the payload's int is the pop-up flag.
      if (!browser) {
        browser = new RendererBrowser(message.browserId, message.frameId, r.Int() != 0);
        g_browsers[message.browserId] = browser;
        if (g_handler)
          g_handler->OnBrowserCreated(browser.get(), nullptr);
      }
      break;
    case IPC_BROWSER_DESTROYED:
      // The context is released and the handler told before the back pointer is cleared; the page
      // is dropped before its DomInput is erased.
      if (browser) {
        ReleaseContext(browser);
        if (g_handler)
          g_handler->OnBrowserDestroyed(browser.get());
        browser->m_frame->m_browser = nullptr;
        g_browsers.erase(message.browserId);
        DropPage(message.browserId);
        g_domInputs.erase(message.browserId);
      }
      break;
    case IPC_COMMIT_DOCUMENT:
      if (browser)
        LoadDocument(browser, r);
      break;
    case IPC_EXECUTE_JAVASCRIPT:
      // Without a context the script is dropped and its payload is left unread.
      if (browser && browser->m_frame->m_context) {
        std::string code = r.Str(), url = r.Str();
        int line = r.Int();
        CefRefPtr<V8ContextImpl> context = browser->m_frame->m_context;
        context->RunScript(code, url.empty() ? context->url : url, line);
      }
      break;
    case IPC_PROCESS_MESSAGE:
      if (browser) {
        // Arguments are copied one by one; only bool, int, double and string survive, and any
        // other type becomes null, so [true, {dict}] arrives as [true, null].
        CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(r.Str());
        CefRefPtr<CefListValue> args = ReadList(r);
        CefRefPtr<CefListValue> target = msg->GetArgumentList();
        for (size_t i = 0; i < args->GetSize(); ++i) {
          switch (args->GetType(i)) {
            case VTYPE_BOOL:
              target->SetBool(i, args->GetBool(i));
              break;
            case VTYPE_INT:
              target->SetInt(i, args->GetInt(i));
              break;
            case VTYPE_DOUBLE:
              target->SetDouble(i, args->GetDouble(i));
              break;
            case VTYPE_STRING:
              target->SetString(i, args->GetString(i));
              break;
            default:
              target->SetNull(i);
              break;
          }
        }
        if (g_handler)
          g_handler->OnProcessMessageReceived(browser.get(), browser->m_frame.get(), PID_BROWSER,
                                              msg);
      }
      break;
    case IPC_RESIZE:
      if (browser) {
        int width = r.Int(), height = r.Int();
        ResizePage(message.browserId, browser->m_frame->m_id, width, height);
      }
      break;
    case IPC_INPUT:
      if (browser)
        PageInput(message.browserId, r);
      break;
    case IPC_ACTIVATE_ELEMENT:
      if (browser && browser->m_frame->m_context)
        ActivateElement(browser->m_frame->m_context.get(), r.Int());
      break;
    default:
      break;
  }
}

}  // namespace

void RepaintFromDom(V8ContextImpl* context, bool keepScroll) {
  // domDirty is cleared even when there is no DOM to paint.
  context->domDirty = false;
  if (!context->dom)
    return;
  // Text put in place of text changes neither the title nor the page's links and buttons: the
  // page view replaces it in its laid-out document. Anything else lays out the whole markup.
  dom::Document::Changes changes = context->dom->TakeChanges();
  // Only when scrolling is kept and nothing but text changed is a text update tried. An empty text
  // list means no node in the document changed, so nothing is repainted; if TextsOf or
  // ShowPageTexts fails, the whole markup is serialized.
  if (keepScroll && !changes.other) {
    std::vector<std::pair<int, std::string>> texts;
    if (changes.texts.empty())
      return;  // only nodes outside the document changed
    if (context->dom->TextsOf(changes.texts, &texts) &&
        ShowPageTexts(context->browserId, context->url, texts))
      return;
  }
  // Node ids are written as data-znode attributes, which the page view's hit tests report back as
  // DOM node ids.
  std::string markup = context->dom->Serialize(/*node_ids=*/true);
  // The flow still carries the title and the links and buttons in document order, which the
  // page's activation (ActivateElement) indexes.
  HtmlDocument painted = ParseHtml(markup);
  // The reparsed items and elements replace the context's own, so activation indexes match the
  // painted page.
  context->document.items = std::move(painted.items);
  context->document.elements = std::move(painted.elements);
  SendDisplayList(context);
  ShowPage(context->browserId, context->frameId, markup, context->url, true, keepScroll);
  // The sink is installed after ShowPage, on whatever view FindPage finds then.
  if (PageView* view = FindPage(context->browserId))
    view->SetInputSink(DomInputFor(context->browserId));
}

void SendToBrowser(const IpcMessage& message) {
  // Callable from any thread; the lock serializes writes, and messages are dropped once the pipe
  // is reset.
  std::lock_guard<std::mutex> lock(g_writeLock);
  if (g_toBrowser)
    WriteIpcMessage(g_toBrowser.Get(), message);
}

bool RenderThreadIsCurrent() {
  return g_renderThreadId == GetCurrentThreadId();
}
const std::string& RendererLocale() {
  return g_locale;
}

int RunRendererProcess(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine) {
  std::wstring pipe = commandLine->GetSwitchValue(kRendererPipeSwitch).ToWString();
  // Without a pipe name, or when either pipe cannot be opened, the process returns 1.
  if (pipe.empty())
    return 1;
  if (commandLine->HasSwitch(kLanguageSwitch))
    g_locale = commandLine->GetSwitchValue(kLanguageSwitch).ToString();
  ScopedFileHandle fromBrowser = OpenPipe(pipe + kToRendererPipeSuffix, GENERIC_READ);
  ScopedFileHandle toBrowser = OpenPipe(pipe + kFromRendererPipeSuffix, GENERIC_WRITE);
  if (!fromBrowser || !toBrowser)
    return 1;
  // The read handle moves into the global that the detached reader uses until the process ends.
  g_fromBrowser = fromBrowser.Release();
  {
    std::lock_guard<std::mutex> lock(g_writeLock);
    g_toBrowser = std::move(toBrowser);
  }
  // curl is initialized before any script fetch uses HttpGet.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  g_renderThreadId = GetCurrentThreadId();
  RenderLoop loop;
  g_loop = &loop;
  // Registering the loop lets CefPostTask(TID_RENDERER) reach this loop.
  SetThreadRunner(TID_RENDERER, &loop);
  if (app)
    g_handler = app->GetRenderProcessHandler();
  SetPageActivateHandler(ActivatePageElement);
  if (g_handler)
    g_handler->OnWebKitInitialized();
  IpcWriter ready;
  // The ready message carries this process's id.
  ready.Int(static_cast<int32_t>(GetCurrentProcessId()));
  SendToBrowser(MakeIpc(IPC_RENDERER_READY, 0, 0, ready));

  // The reader hands every message to the render thread. When the browser process goes away
  // the pipe breaks and the renderer ends, even if a page script never returns.
  std::thread reader([&loop] {
    IpcMessage message;
    // After IPC_SHUTDOWN the reader returns, and the loop quits when it handles that message. A
    // broken pipe quits the loop and, after the grace period, ends the process even if Run is
    // stuck in a script.
    while (ReadIpcMessage(g_fromBrowser, &message)) {
      IpcMessage copy = message;
      loop.Push([copy] { HandleBrowserMessage(copy); });
      if (copy.type == IPC_SHUTDOWN)
        return;
    }
    loop.Quit();
    Sleep(kBrowserGoneGraceMs);
    ExitProcess(0);
  });
  reader.detach();

  loop.Run();
  // Once Run returns, each browser's context is released and its page dropped before the sinks and
  // browsers are cleared; the write pipe is reset under the lock so SendToBrowser on other threads
  // sees it closed.
  for (auto& entry : g_browsers) {
    ReleaseContext(entry.second);
    DropPage(entry.first);
  }
  g_domInputs.clear();
  g_browsers.clear();
  SetThreadRunner(TID_RENDERER, nullptr);
  g_handler = nullptr;
  std::lock_guard<std::mutex> lock(g_writeLock);
  g_toBrowser.Reset();
  return 0;
}

}  // namespace cefimpl
