/*
 * Runs the browser-process side of an embedded browser: each BrowserImpl owns a host window, one
 * main frame (FrameImpl), a history list and at most one navigation in `m_nav`, and reports to the
 * client's CEF handlers. Public calls may come from any thread; they capture their data by value
 * and post the real work to the UI thread. Navigate asks OnBeforeBrowse, aborts the previous
 * navigation, then StartLoad either commits content directly or hands http/file URLs to the
 * engine's fetcher, whose result returns through OnFetchDone. Commit updates history and sends the
 * document to the renderer, and the renderer's document-ready message ends the load. Closing goes
 * through DoClose or WM_CLOSE, and OnHostWindowDestroyed tears the browser down and removes it
 * from the engine map.
 */
#include "src/browser/browser_impl.h"

#include "include/cef_request.h"
#include "src/browser/engine.h"
#include "src/browser/renderer_host.h"
#include "src/common/library_names.h"
#include "src/common/text.h"
#include "src/common/threads.h"
#include "src/common/trace_events.h"

namespace cefimpl {

// Gives the request built by MakeRequest its transition type, so OnBeforeBrowse can tell explicit
// loads, reloads, back/forward and redirects apart.
void SetRequestTransition(CefRefPtr<CefRequest> request, cef_transition_type_t type);

namespace {

// Per navigation: OnFetchDone pre-increments the count, so 20 redirects are followed and the 21st
// fails with ERR_TOO_MANY_REDIRECTS.
const int kMaxRedirects = 20;

// All browser state below is touched on the UI thread, so callers on other threads capture what
// they need by value and post it here.
void PostToUi(std::function<void()> fn) {
  CefPostTask(TID_UI, cefimpl::FunctionTask(std::move(fn)));
}

// This request only exists for OnBeforeBrowse; the load itself uses the navigation's URL in
// StartLoad, so client changes to it are not used.
CefRefPtr<CefRequest> MakeRequest(const std::string& url, cef_transition_type_t transition) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetMethod("GET");
  SetRequestTransition(request, transition);
  return request;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FrameImpl

FrameImpl::FrameImpl(BrowserImpl* browser, int64 id) : m_browser(browser), m_id(id) {}

// `m_browser` is a strong reference that Detach clears from the UI thread while API calls arrive
// on other threads, hence the lock; the result is null once detached.
CefRefPtr<BrowserImpl> FrameImpl::Browser() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_browser;
}

// Stays true until Detach, which runs when the host window is destroyed or when Create fails.
bool FrameImpl::IsValid() {
  return Browser() != nullptr;
}

// The script is dropped silently if the frame is detached; otherwise code, URL and start line are
// serialised now and sent from the UI thread.
void FrameImpl::ExecuteJavaScript(const CefString& code,
                                  const CefString& script_url,
                                  int start_line) {
  CefRefPtr<BrowserImpl> browser = Browser();
  if (!browser)
    return;
  IpcWriter w;
  w.Str(code.ToString()).Str(script_url.ToString()).Int(start_line);
  PostToUi([browser, w] { browser->SendToRenderer(IPC_EXECUTE_JAVASCRIPT, w); });
}

// Goes through the same Navigate path as any explicit load, without a user gesture, so
// OnBeforeBrowse may still cancel it.
void FrameImpl::LoadURL(const CefString& url) {
  CefRefPtr<BrowserImpl> browser = Browser();
  std::string target = url.ToString();
  if (browser)
    PostToUi([browser, target] { browser->Navigate(target, TT_EXPLICIT, false); });
}

// The body travels as an inline body, so StartLoad commits it as text/html with status 200
// whatever the scheme of `url` is.
void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  CefRefPtr<BrowserImpl> browser = Browser();
  std::string target = url.ToString(), body = string_val.ToString();
  if (browser)
    PostToUi([browser, target, body] { browser->Navigate(target, TT_EXPLICIT, false, &body); });
}

// Holds the URL of the last Commit, which sets it through SetUrl.
CefString FrameImpl::GetURL() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_url;
}

// Returns null after Detach, like IsValid.
CefRefPtr<CefBrowser> FrameImpl::GetBrowser() {
  return Browser().get();
}

// Only renderer-bound messages are forwarded; a null message, a detached frame or any other target
// is ignored without error.
void FrameImpl::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<BrowserImpl> browser = Browser();
  if (!browser || !message || target != PID_RENDERER)
    return;
  // The arguments are taken now; later changes to the message do not travel.
  IpcWriter w;
  w.Str(message->GetName().ToString());
  WriteList(w, message->GetArgumentList());
  PostToUi([browser, w] { browser->SendToRenderer(IPC_PROCESS_MESSAGE, w); });
}

void FrameImpl::SetUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_url = url;
}

// `released` is declared before the guard, so it is destroyed after the mutex unlocks; any release
// of the browser therefore happens outside the frame's lock.
void FrameImpl::Detach() {
  CefRefPtr<BrowserImpl> released;
  std::lock_guard<std::mutex> lock(m_lock);
  released.swap(m_browser);
}

// ---------------------------------------------------------------------------------------------
// BrowserImpl: creation and the public operations

BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client, bool isPopup, HWND opener)
    : m_id(id),
      m_frameId((static_cast<int64>(id) << 16) | 1),
      m_client(client),
      m_isPopup(isPopup),
      m_opener(opener) {
  // The frame and the browser hold strong references to each other; Detach breaks this cycle. The
  // frame id packs the browser id: browser 3 gives (3 << 16) | 1 = 196609.
  m_frame = new FrameImpl(this, m_frameId);
}

// Runs on the UI thread; the cross-thread callers reach it by posting a task, and
// CreateBrowserSync checks the thread first. The window comes first, because without it nothing
// else is set up.
CefRefPtr<BrowserImpl> BrowserImpl::Create(const CefWindowInfo& info,
                                           CefRefPtr<CefClient> client,
                                           const std::string& url,
                                           bool isPopup,
                                           HWND opener) {
  Engine* engine = Engine::Get();
  if (!engine)
    return nullptr;
  CefRefPtr<BrowserImpl> browser =
      new BrowserImpl(engine->nextBrowserId++, client, isPopup, opener);
  TraceSpan windowSpan("browser host window");
  const bool windowCreated = browser->CreateHostWindow(info);
  windowSpan.End();
  if (!windowCreated) {
    EngineLog(LOGSEVERITY_ERROR,
              "cannot create the browser window, error " + std::to_string(GetLastError()));
    // Breaks the frame-to-browser reference cycle so the browser that failed is freed.
    browser->m_frame->Detach();
    return nullptr;
  }
  // Registered before any IPC, so replies routed through FindBrowser find this browser.
  engine->browsers[browser->m_id] = browser;
  IpcWriter w;
  w.Int(isPopup ? 1 : 0);
  // BROWSER_CREATED is one of the two types for which SendToRenderer starts a renderer if none is
  // running.
  browser->SendToRenderer(IPC_BROWSER_CREATED, w);
  browser->SendSize();
  EngineLog(LOGSEVERITY_INFO, "browser " + std::to_string(browser->m_id) + " created");
  if (client) {
    if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler())
      handler->OnAfterCreated(browser.get());
  }
  // Posted rather than called, so the first navigation runs after Create has returned and after
  // OnAfterCreated.
  if (!url.empty())
    PostToUi([browser, url] { browser->Navigate(url, TT_EXPLICIT, false); });
  return browser;
}

// Two browsers are the same when the identifiers match and the other one still has a host.
bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == m_id && that->GetHost() != nullptr;
}

// There is only one frame, so any id other than `m_frameId` yields null.
CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) {
  return identifier == m_frameId ? m_frame.get() : nullptr;
}

// An empty name means the main frame; every other name yields null.
CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) {
  return name.empty() ? m_frame.get() : nullptr;
}

CefRefPtr<CefRequestContext> BrowserImpl::GetRequestContext() {
  return CefRequestContext::GetGlobalContext();
}

// These atomics are written by Commit on the UI thread and may be read from any thread.
bool BrowserImpl::CanGoBack() {
  return m_canGoBack.load();
}
bool BrowserImpl::CanGoForward() {
  return m_canGoForward.load();
}

// The target index travels with the navigation, so Commit overwrites that slot instead of
// truncating. With history [a,b,c] at index 2, GoBack loads b with index 1; after the commit c is
// still there and CanGoForward is true.
void BrowserImpl::GoBack() {
  CefRefPtr<BrowserImpl> self(this);
  PostToUi([self] {
    if (self->m_historyIndex > 0) {
      int index = self->m_historyIndex - 1;
      self->Navigate(self->m_history[index],
                     static_cast<cef_transition_type_t>(TT_EXPLICIT | TT_FORWARD_BACK_FLAG), false,
                     nullptr, index);
    }
  });
}

void BrowserImpl::GoForward() {
  CefRefPtr<BrowserImpl> self(this);
  PostToUi([self] {
    // Nothing happens at the last entry; the bound is checked on the UI thread, where the history
    // is changed.
    if (self->m_historyIndex + 1 < static_cast<int>(self->m_history.size())) {
      int index = self->m_historyIndex + 1;
      self->Navigate(self->m_history[index],
                     static_cast<cef_transition_type_t>(TT_EXPLICIT | TT_FORWARD_BACK_FLAG), false,
                     nullptr, index);
    }
  });
}

void BrowserImpl::Reload() {
  CefRefPtr<BrowserImpl> self(this);
  PostToUi([self] {
    // Reloads keep their history slot; nothing happens while the index is negative.
    if (self->m_historyIndex >= 0)
      self->Navigate(self->m_history[self->m_historyIndex], TT_RELOAD, false, nullptr,
                     self->m_historyIndex);
  });
}

void BrowserImpl::StopLoad() {
  CefRefPtr<BrowserImpl> self(this);
  PostToUi([self] {
    // `m_nav` also covers a committed document that has not reported ready, so stopping then ends
    // that load too. AbortPending reports ERR_ABORTED, and SetLoading notifies the client.
    if (self->m_nav) {
      self->AbortPending();
      self->SetLoading(false);
    }
  });
}

void BrowserImpl::CloseBrowser(bool force_close) {
  CefRefPtr<BrowserImpl> self(this);
  // On the UI thread the close runs at once; anywhere else it is posted, with `self` keeping the
  // browser alive until then.
  if (CefCurrentlyOn(TID_UI))
    CloseOnUiThread(force_close);
  else
    PostToUi([self, force_close] { self->CloseOnUiThread(force_close); });
}

bool BrowserImpl::TryCloseBrowser() {
  // True only when the host window is already gone; otherwise a non-forced close starts and false
  // tells the caller to ask again later.
  if (m_hwnd.load() == nullptr)
    return true;
  CloseBrowser(false);
  return false;
}

void BrowserImpl::SetFocus(bool focus) {
  HWND hwnd = m_hwnd.load();
  // Only gaining focus is acted on; `focus == false` is ignored.
  if (hwnd && focus)
    PostToUi([hwnd] { ::SetFocus(hwnd); });
}

void BrowserImpl::WasResized() {
  Invalidate();
}

void BrowserImpl::Invalidate() {
  // Resizing only repaints the host window through InvalidateRect.
  HWND hwnd = m_hwnd.load();
  if (hwnd)
    InvalidateRect(hwnd, nullptr, TRUE);
}

// ---------------------------------------------------------------------------------------------
// Navigation (UI thread)

void BrowserImpl::Navigate(const std::string& url,
                           cef_transition_type_t transition,
                           bool userGesture,
                           const std::string* inlineBody,
                           int historyIndex) {
  // Navigation is a no-op after OnHostWindowDestroyed.
  if (m_destroyed)
    return;
  if (CefRefPtr<CefRequestHandler> handler = m_client ? m_client->GetRequestHandler() : nullptr) {
    if (handler->OnBeforeBrowse(this, m_frame.get(), MakeRequest(url, transition), userGesture,
                                false)) {
      EngineLog(LOGSEVERITY_INFO, "navigation to " + url + " cancelled by the client");
      return;
    }
  }
  // OnBeforeBrowse runs client code that may have closed and destroyed this browser, so the check
  // is repeated.
  if (m_destroyed)
    return;
  // Runs before `m_nav` is replaced because AbortPending acts on the navigation held there; the
  // old one ends with ERR_ABORTED.
  AbortPending();
  m_nav.reset(new Navigation());
  m_nav->id = ++m_navCounter;
  m_nav->url = url;
  m_nav->transition = transition;
  // Shared with the FetchJob; Fail, AbortPending and window destruction set it.
  m_nav->cancelled = std::make_shared<std::atomic<bool>>(false);
  m_nav->historyIndex = historyIndex;
  // Comes before StartLoad because StartLoad may commit or fail synchronously, and Fail relies on
  // this state.
  SetLoading(true);
  StartLoad(inlineBody);
}

// An inline body wins over the scheme; about commits an empty document with status 0, data URLs
// are decoded in place, and only http and file reach the fetcher. Any other scheme fails with
// ERR_UNKNOWN_URL_SCHEME, and a URL without a scheme fails with ERR_INVALID_URL.
void BrowserImpl::StartLoad(const std::string* inlineBody) {
  const std::string url = m_nav->url;
  std::string scheme = UrlScheme(url);
  if (inlineBody) {
    Commit(200, "text/html", *inlineBody);
  } else if (scheme == "about") {
    Commit(0, "text/html", std::string());
  } else if (scheme == "data") {
    std::string mimeType, body;
    if (DecodeDataUrl(url, &mimeType, &body))
      Commit(200, mimeType, body);
    else
      Fail(ERR_INVALID_URL);
  } else if (scheme == "http" || scheme == "file") {
    Engine* engine = Engine::Get();
    FetchJob job;
    job.url = url;
    job.userAgent = WideToUtf8(engine->settings.userAgent);
    job.acceptLanguage = WideToUtf8(engine->settings.acceptLanguage);
    job.cancelled = m_nav->cancelled;
    CefRefPtr<BrowserImpl> self(this);
    // The id lets OnFetchDone recognise a result for a navigation that was since replaced; `self`
    // keeps the browser alive until the callback.
    int navId = m_nav->id;
    job.done = [self, navId](const FetchResult& result) { self->OnFetchDone(navId, result); };
    engine->fetcher->Start(std::move(job));
  } else if (scheme.empty()) {
    Fail(ERR_INVALID_URL);
  } else {
    Fail(ERR_UNKNOWN_URL_SCHEME);
  }
}

void BrowserImpl::OnFetchDone(int navId, const FetchResult& result) {
  // A result is ignored when the browser is destroyed, when the navigation was replaced (different
  // id), or when it has already committed.
  if (m_destroyed || !m_nav || m_nav->id != navId || m_nav->committed)
    return;
  if (result.error != 0) {
    Fail(result.error);
    return;
  }
  if (!result.redirectUrl.empty()) {
    // Redirects reuse the same Navigation, keeping its id, cancel flag and redirect count across
    // hops.
    if (++m_nav->redirects > kMaxRedirects) {
      Fail(ERR_TOO_MANY_REDIRECTS);
      return;
    }
    auto transition =
        static_cast<cef_transition_type_t>(m_nav->transition | TT_SERVER_REDIRECT_FLAG);
    if (CefRefPtr<CefRequestHandler> handler = m_client ? m_client->GetRequestHandler() : nullptr) {
      if (handler->OnBeforeBrowse(this, m_frame.get(), MakeRequest(result.redirectUrl, transition),
                                  false, true)) {
        // The client may have started another navigation inside the handler; ERR_ABORTED only goes
        // to the one this redirect belongs to.
        if (m_nav && m_nav->id == navId)
          Fail(ERR_ABORTED);
        return;
      }
    }
    // Client code ran again, so destruction and replacement are checked before the navigation is
    // changed.
    if (m_destroyed || !m_nav || m_nav->id != navId)
      return;
    m_nav->url = result.redirectUrl;
    m_nav->transition = transition;
    StartLoad(nullptr);
    return;
  }
  Commit(result.status, result.mimeType, result.body);
}

// Precondition: `m_nav` is set. It is not cleared here; the load continues until the renderer
// reports the document ready.
void BrowserImpl::Commit(int status, const std::string& mimeType, const std::string& body) {
  Navigation& nav = *m_nav;
  nav.committed = true;
  nav.status = status;
  m_frame->SetUrl(nav.url);
  m_hasDocument = true;
  // A back/forward or reload navigation reuses its slot. Any other navigation drops the forward
  // entries: with [a,b,c] at index 0, committing d gives resize(1) and then [a,d] at index 1.
  if (nav.historyIndex >= 0 && nav.historyIndex < static_cast<int>(m_history.size())) {
    m_historyIndex = nav.historyIndex;
    m_history[m_historyIndex] = nav.url;
  } else {
    m_history.resize(m_historyIndex + 1);
    m_history.push_back(nav.url);
    m_historyIndex = static_cast<int>(m_history.size()) - 1;
  }
  m_canGoBack = m_historyIndex > 0;
  m_canGoForward = m_historyIndex + 1 < static_cast<int>(m_history.size());
  EngineLog(LOGSEVERITY_INFO, "browser " + std::to_string(m_id) + " commits " + nav.url +
                                  " (status " + std::to_string(status) + ")");
  // Copied because the handlers below may replace `m_nav`.
  int navId = nav.id;
  std::string url = nav.url;
  cef_transition_type_t transition = nav.transition;
  if (CefRefPtr<CefDisplayHandler> display = m_client ? m_client->GetDisplayHandler() : nullptr)
    display->OnAddressChange(this, m_frame.get(), url);
  if (CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr)
    load->OnLoadStart(this, m_frame.get(), transition);
  // Nothing is sent when a handler started another navigation during OnAddressChange or
  // OnLoadStart.
  if (!m_nav || m_nav->id != navId)
    return;  // the handler started another navigation
  IpcWriter w;
  w.Int(navId).Str(url).Int(status).Str(mimeType).Str(body);
  // The first SendSize reaches a renderer that is already running. COMMIT_DOCUMENT may start a new
  // one, which the second SendSize reaches.
  SendSize();
  SendToRenderer(IPC_COMMIT_DOCUMENT, w);
  SendSize();  // a renderer started for this document learns the window's size
}

void BrowserImpl::Fail(int error) {
  // Precondition: `m_nav` is set. It is cleared before OnLoadError so the handler can start a new
  // navigation, and loading is only turned off when it did not.
  std::string url = m_nav->url;
  m_nav->cancelled->store(true);
  m_nav.reset();
  EngineLog(LOGSEVERITY_INFO, "browser " + std::to_string(m_id) + " failed to load " + url + ": " +
                                  NetErrorText(error) + " (" + std::to_string(error) + ")");
  if (CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr)
    load->OnLoadError(this, m_frame.get(), static_cast<cef_errorcode_t>(error), NetErrorText(error),
                      url);
  if (!m_nav)
    SetLoading(false);
}

// A navigation that is still under way gives way to a new one: it ends with ERR_ABORTED.
void BrowserImpl::AbortPending() {
  if (!m_nav)
    return;
  std::string url = m_nav->url;
  m_nav->cancelled->store(true);
  m_nav.reset();
  EngineLog(LOGSEVERITY_INFO, "browser " + std::to_string(m_id) + " aborts the load of " + url);
  if (CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr)
    load->OnLoadError(this, m_frame.get(), ERR_ABORTED, NetErrorText(ERR_ABORTED), url);
}

void BrowserImpl::SetLoading(bool loading) {
  // Clients hear only real changes; repeated calls with the same value are dropped.
  if (m_loading.load() == loading)
    return;
  m_loading = loading;
  if (CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr)
    load->OnLoadingStateChange(this, loading, CanGoBack(), CanGoForward());
}

// ---------------------------------------------------------------------------------------------
// Renderer messages (UI thread)

void BrowserImpl::SendToRenderer(uint32_t type, const IpcWriter& payload) {
  Engine* engine = Engine::Get();
  // OnHostWindowDestroyed sends its last message before setting `m_destroyed`, because everything
  // is dropped after that.
  if (!engine || m_destroyed)
    return;
  // A new browser or document needs a renderer (a new one after a crash); everything else goes
  // to the renderer there is, or nowhere.
  bool needsRenderer = type == IPC_BROWSER_CREATED || type == IPC_COMMIT_DOCUMENT;
  RendererHost* renderer = needsRenderer ? engine->EnsureRenderer() : engine->renderer.get();
  // Messages to a renderer that has ended are dropped instead of queued.
  if (!renderer || renderer->HasEnded())
    return;
  renderer->Send(MakeIpc(type, m_id, m_frameId, payload));
}

// The table is looked up by type; unknown types are logged and ignored, and nothing is dispatched
// after destruction.
void BrowserImpl::OnRendererMessage(const IpcMessage& message) {
  using Handler = void (BrowserImpl::*)(const IpcMessage&);
  static const struct {
    uint32_t type;
    Handler handle;
  } kHandlers[] = {
      {IPC_CONSOLE_MESSAGE, &BrowserImpl::OnConsoleMessageFromRenderer},
      {IPC_NAVIGATE, &BrowserImpl::OnNavigateFromRenderer},
      {IPC_OPEN_POPUP, &BrowserImpl::OnOpenPopupFromRenderer},
      {IPC_FULLSCREEN, &BrowserImpl::OnFullscreenFromRenderer},
      {IPC_PROCESS_MESSAGE, &BrowserImpl::OnProcessMessageFromRenderer},
      {IPC_DISPLAY_LIST, &BrowserImpl::OnDisplayListFromRenderer},
      {IPC_DOCUMENT_READY, &BrowserImpl::OnDocumentReadyFromRenderer},
      {IPC_FRAME, &BrowserImpl::OnFrameFromRenderer},
      {IPC_CURSOR, &BrowserImpl::OnCursorFromRenderer},
  };
  if (m_destroyed)
    return;
  for (const auto& handler : kHandlers) {
    if (handler.type == message.type) {
      (this->*handler.handle)(message);
      return;
    }
  }
  EngineLog(LOGSEVERITY_WARNING, "browser " + std::to_string(m_id) +
                                     ": ignored a renderer message of unknown type " +
                                     std::to_string(message.type));
}

void BrowserImpl::OnConsoleMessageFromRenderer(const IpcMessage& message) {
  // Fields are read in the order severity, text, source, line; the renderer must write them in
  // that order.
  IpcReader r(message.payload);
  auto severity = static_cast<cef_log_severity_t>(r.Int());
  std::string text = r.Str(), source = r.Str();
  int line = r.Int();
  bool handled = false;
  if (CefRefPtr<CefDisplayHandler> display = m_client ? m_client->GetDisplayHandler() : nullptr)
    handled = display->OnConsoleMessage(this, severity, text, source, line);
  // Messages the display handler did not claim go to the engine's console log.
  if (!handled)
    EngineConsoleLog(severity, text, source, line);
}

// A page navigates itself (location, links, reload).
void BrowserImpl::OnNavigateFromRenderer(const IpcMessage& message) {
  IpcReader r(message.payload);
  std::string url = r.Str();
  auto transition = static_cast<cef_transition_type_t>(r.Int());
  // A renderer reload keeps the current history slot; every navigation from the renderer counts as
  // a user gesture.
  if (transition == TT_RELOAD && m_historyIndex >= 0)
    Navigate(url, TT_RELOAD, true, nullptr, m_historyIndex);
  else
    Navigate(url, transition, true);
}

void BrowserImpl::OnOpenPopupFromRenderer(const IpcMessage& message) {
  // Reads URL, name, disposition and gesture flag in that order.
  IpcReader r(message.payload);
  std::string url = r.Str(), name = r.Str();
  int disposition = r.Int();
  bool gesture = r.Int() != 0;
  OpenPopup(url, name, disposition, gesture);
}

void BrowserImpl::OnFullscreenFromRenderer(const IpcMessage& message) {
  IpcReader r(message.payload);
  bool fullscreen = r.Int() != 0;
  // The handler hears only changes of the mode.
  if (fullscreen == m_fullscreen)
    return;
  m_fullscreen = fullscreen;
  if (CefRefPtr<CefDisplayHandler> display = m_client ? m_client->GetDisplayHandler() : nullptr)
    display->OnFullscreenModeChange(this, fullscreen);
}

// The client gets a message of its own whose arguments are copies of what crossed the pipe.
void BrowserImpl::OnProcessMessageFromRenderer(const IpcMessage& message) {
  IpcReader r(message.payload);
  CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(r.Str());
  CefRefPtr<CefListValue> args = ReadList(r);
  CefRefPtr<CefListValue> target = msg->GetArgumentList();
  // Values of any type other than bool, int, double or string arrive as null.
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
  if (m_client)
    m_client->OnProcessMessageReceived(this, m_frame.get(), PID_RENDERER, msg);
}

void BrowserImpl::OnDisplayListFromRenderer(const IpcMessage& message) {
  std::wstring title;
  std::vector<DisplayItem> items;
  // A payload that does not decode is ignored. An empty title falls back to the frame's URL, and
  // OnTitleChange fires only when the title changes.
  if (!DecodeDisplayList(message.payload, &title, &items))
    return;
  if (title.empty())
    title = Utf8ToWide(m_frame->GetURL().ToString());
  bool titleChanged = title != m_title;
  m_title = title;
  if (titleChanged) {
    if (CefRefPtr<CefDisplayHandler> display = m_client ? m_client->GetDisplayHandler() : nullptr)
      display->OnTitleChange(this, title);
  }
}

// The committed document has run its scripts: the load ends.
void BrowserImpl::OnDocumentReadyFromRenderer(const IpcMessage& message) {
  IpcReader r(message.payload);
  int navId = r.Int();
  // Only the committed navigation with this id finishes; readiness from a replaced document is
  // ignored.
  if (!m_nav || m_nav->id != navId || !m_nav->committed)
    return;
  int status = m_nav->status;
  // Cleared before OnLoadEnd so the handler may start a new navigation; loading is turned off only
  // if it did not.
  m_nav.reset();
  if (CefRefPtr<CefLoadHandler> load = m_client ? m_client->GetLoadHandler() : nullptr)
    load->OnLoadEnd(this, m_frame.get(), status);
  if (!m_nav)
    SetLoading(false);
}

void BrowserImpl::OnRendererGone(cef_termination_status_t status) {
  if (m_destroyed)
    return;
  // A document that was being shown will not finish.
  if (m_nav && m_nav->committed) {
    m_nav.reset();
    SetLoading(false);
  }
  if (CefRefPtr<CefRequestHandler> handler = m_client ? m_client->GetRequestHandler() : nullptr)
    handler->OnRenderProcessTerminated(this, status);
}

void BrowserImpl::OpenPopup(const std::string& url,
                            const std::string& name,
                            int disposition,
                            bool userGesture) {
  CefPopupFeatures features;
  CefWindowInfo windowInfo;
  windowInfo.SetAsPopup(nullptr, CefString());
  CefRefPtr<CefClient> client = m_client;
  CefBrowserSettings settings;
  CefRefPtr<CefDictionaryValue> extraInfo;
  bool noJavascriptAccess = false;
  // The handler may change `windowInfo` and `client`, which the pop-up is then created with; its
  // opener is this browser's window.
  if (CefRefPtr<CefLifeSpanHandler> life = m_client ? m_client->GetLifeSpanHandler() : nullptr) {
    if (life->OnBeforePopup(
            this, m_frame.get(), url, name, static_cast<cef_window_open_disposition_t>(disposition),
            userGesture, features, windowInfo, client, settings, extraInfo, &noJavascriptAccess)) {
      EngineLog(LOGSEVERITY_INFO, "pop-up " + url + " cancelled by the client");
      return;
    }
  }
  // The pop-up is created synchronously, since this already runs on the UI thread.
  Create(windowInfo, client, url, true, m_hwnd.load());
}

// ---------------------------------------------------------------------------------------------
// Closing (UI thread)

void BrowserImpl::CloseOnUiThread(bool force) {
  HWND hwnd = m_hwnd.load();
  if (m_destroyed || !hwnd)
    return;
  // Set before DoClose, so the WM_CLOSE that follows (posted below or sent by the client) makes
  // OnHostWindowClose destroy the window instead of asking again.
  m_closeRequested = true;
  bool handled = false;
  if (CefRefPtr<CefLifeSpanHandler> life = m_client ? m_client->GetLifeSpanHandler() : nullptr)
    handled = life->DoClose(this);
  if (handled) {
    EngineLog(LOGSEVERITY_INFO, "browser " + std::to_string(m_id) + ": the client closes it");
    return;
  }
  // The close goes to the root window so the whole top-level window closes; the host window itself
  // is used only when there is no ancestor.
  HWND top = GetAncestor(hwnd, GA_ROOT);
  EngineLog(LOGSEVERITY_INFO,
            "browser " + std::to_string(m_id) + " closing: WM_CLOSE to its top-level window");
  PostMessageW(top ? top : hwnd, WM_CLOSE, 0, 0);
}

void BrowserImpl::DestroyHostWindow() {
  HWND hwnd = m_hwnd.load();
  if (hwnd)
    DestroyWindow(hwnd);
}

void BrowserImpl::OnHostWindowClose() {
  // A close that did not come through CloseBrowser first goes through CloseOnUiThread, so the
  // client is asked with DoClose before anything is destroyed.
  if (m_closeRequested)
    DestroyWindow(m_hwnd.load());
  else
    CloseOnUiThread(false);
}

void BrowserImpl::OnHostWindowDestroyed() {
  if (m_destroyed)
    return;
  // Erasing from the engine map may drop the last other reference, so this keeps the object alive
  // until the method returns.
  CefRefPtr<BrowserImpl> self(this);  // the engine's map lets go below
  if (m_nav) {
    // Setting the shared flag before the reset lets a running fetch see the cancellation, and
    // OnFetchDone then finds no navigation.
    m_nav->cancelled->store(true);
    m_nav.reset();
  }
  EngineLog(LOGSEVERITY_INFO, "browser " + std::to_string(m_id) + " window destroyed");
  if (CefRefPtr<CefLifeSpanHandler> life = m_client ? m_client->GetLifeSpanHandler() : nullptr)
    life->OnBeforeClose(this);
  IpcWriter none;
  // Must come before `m_destroyed` is set, since SendToRenderer drops everything afterwards.
  SendToRenderer(IPC_BROWSER_DESTROYED, none);
  m_destroyed = true;
  m_hwnd = nullptr;
  // Breaks the frame-to-browser cycle; frames the client still holds turn invalid.
  m_frame->Detach();
  if (Engine* engine = Engine::Get())
    engine->browsers.erase(m_id);
}

// ---------------------------------------------------------------------------------------------

void OnRendererGone(cef_termination_status_t status) {
  Engine* engine = Engine::Get();
  if (!engine)
    return;
  // Iterates over a copy, because handlers may close browsers, which removes them from the engine
  // map during the loop.
  std::map<int, CefRefPtr<BrowserImpl>> browsers = engine->browsers;
  for (auto& entry : browsers)
    entry.second->OnRendererGone(status);
}

void DispatchRendererMessage(const IpcMessage& message) {
  Engine* engine = Engine::Get();
  if (!engine)
    return;
  // The ready notice belongs to no browser; every other message is routed by browser id, and
  // messages for unknown browsers are dropped.
  if (message.type == IPC_RENDERER_READY) {
    IpcReader r(message.payload);
    EngineLog(LOGSEVERITY_INFO, "renderer process " + std::to_string(r.Int()) + " ready");
    return;
  }
  if (CefRefPtr<BrowserImpl> browser = engine->FindBrowser(message.browserId))
    browser->OnRendererMessage(message);
}

}  // namespace cefimpl

// ---------------------------------------------------------------------------------------------
// Browser creation entry points

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo,
                                   CefRefPtr<CefClient> client,
                                   const CefString& url,
                                   const CefBrowserSettings&,
                                   CefRefPtr<CefDictionaryValue>,
                                   CefRefPtr<CefRequestContext>) {
  // True means the creation task was posted, not that a browser exists; window info and URL are
  // copied because the task runs later.
  if (!cefimpl::Engine::Get())
    return false;
  CefWindowInfo info = windowInfo;
  std::string target = url.ToString();
  return CefPostTask(TID_UI, cefimpl::FunctionTask([info, client, target] {
                       cefimpl::BrowserImpl::Create(info, client, target, false, nullptr);
                     }));
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo,
                                   CefRefPtr<CefClient> client,
                                   const CefString& url,
                                   const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> request_context) {
  return CreateBrowser(windowInfo, client, url, settings, nullptr, request_context);
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo,
                                                        CefRefPtr<CefClient> client,
                                                        const CefString& url,
                                                        const CefBrowserSettings&,
                                                        CefRefPtr<CefDictionaryValue>,
                                                        CefRefPtr<CefRequestContext>) {
  // Creation needs the UI thread; elsewhere, or when Create fails, the result is null.
  if (!CefCurrentlyOn(TID_UI))
    return nullptr;
  return cefimpl::BrowserImpl::Create(windowInfo, client, url.ToString(), false, nullptr).get();
}

int cef_browser_host_create_browser(const cef_window_info_t* windowInfo,
                                    CefClient* client,
                                    const CefString& url,
                                    const cef_browser_settings_t*,
                                    CefDictionaryValue* extra_info,
                                    CefRequestContext* request_context) {
  // A null window info returns 0; otherwise 1 means the creation task was posted.
  if (!windowInfo)
    return 0;
  CefBrowserSettings settings;
  return CefBrowserHost::CreateBrowser(CefWindowInfo(*windowInfo), client, url, settings,
                                       extra_info, request_context)
             ? 1
             : 0;
}
