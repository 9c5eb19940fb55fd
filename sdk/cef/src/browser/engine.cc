/*
 * Starts and stops the browser-process engine. cef_initialize reads the settings and fills
 * defaults, opens the log, initialises curl and a fetcher, and then either starts a dedicated UI
 * thread with its own message loop or installs the UI task runner on the calling thread. In the
 * second case the embedder pumps messages through CefRunMessageLoop or CefDoMessageLoopWork. Both
 * paths start a spare renderer and call OnContextInitialized on the UI thread. cef_shutdown closes
 * the remaining browsers on that thread, then releases the browsers, the renderer and the fetcher
 * in that order. The single Engine lives in g_engine.
 */
#include "src/browser/engine.h"

#include <curl/curl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <mutex>

#include "src/browser/browser_impl.h"
#include "src/browser/net_fetch.h"
#include "src/browser/renderer_host.h"
#include "src/common/http_get.h"
#include "src/common/library_names.h"
#include "src/common/scoped_handle.h"
#include "src/common/text.h"
#include "src/common/threads.h"
#include "src/common/trace_events.h"

namespace cefimpl {

namespace {

// g_engine is null before initialisation and after shutdown; cef_initialize refuses to run while
// it is set.
Engine* g_engine = nullptr;
// g_logLock guards g_logPath; WriteLogLine treats an empty path as logging switched off.
std::mutex g_logLock;
std::wstring g_logPath;
// g_uiThread keeps the engine's UI thread handle so that cef_shutdown can wait for the thread to
// end.
ScopedHandle g_uiThread;
HANDLE g_uiReady = nullptr;  // owned by cef_initialize while the UI thread starts
// In multi-threaded mode the runner is created on the engine's thread; otherwise it is created on
// the thread that called cef_initialize.
WindowTaskRunner* g_uiRunner = nullptr;
// cef_quit_message_loop sets g_quitLoop and cef_run_message_loop reads it; the loop clears it each
// time it starts.
bool g_quitLoop = false;
// CefShutdown waits this long for the engine's UI thread to close its browsers and end.
const DWORD kUiThreadEndWaitMs = 15000;

// The result keeps the trailing separator, so a name can be appended directly: C:\app\x.exe gives
// C:\app\. A path without any separator gives an empty string.
std::wstring ExeDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  size_t slash = dir.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : dir.substr(0, slash + 1);
}

// A relative path from the settings is taken beside the executable.
std::wstring BesideExecutable(const std::wstring& path) {
  // Empty and absolute paths are returned unchanged; cache becomes the executable's directory
  // followed by cache.
  if (path.empty() || !PathIsRelativeW(path.c_str()))
    return path;
  return ExeDirectory() + path;
}

// LOGSEVERITY_INFO and any value not listed here all print as INFO.
const char* SeverityName(cef_log_severity_t severity) {
  switch (severity) {
    case LOGSEVERITY_WARNING:
      return "WARNING";
    case LOGSEVERITY_ERROR:
      return "ERROR";
    case LOGSEVERITY_FATAL:
      return "FATAL";
    case LOGSEVERITY_VERBOSE:
      return "VERBOSE";
    default:
      return "INFO";
  }
}

// Each line opens the file, appends and closes it, all under g_logLock, so lines from different
// threads never interleave. OPEN_ALWAYS creates the file and FILE_APPEND_DATA writes at its end.
void WriteLogLine(cef_log_severity_t severity, const std::string& where, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_logLock);
  if (g_logPath.empty())
    return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  char head[128];
  // The header is pid:tid:MMDD/HHMMSS.mmm:SEVERITY:where; for example, 7 March at 09:05:02.040
  // prints as 0307/090502.040.
  snprintf(head, sizeof(head), "[%lu:%lu:%02d%02d/%02d%02d%02d.%03d:%s:%s] ", GetCurrentProcessId(),
           GetCurrentThreadId(), t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
           SeverityName(severity), where.c_str());
  std::string line = head + text + "\n";
  ScopedFileHandle file(CreateFileW(g_logPath.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    return;  // a log that cannot be opened loses the line, nothing else
  DWORD written = 0;
  WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// A renderer is started as soon as the engine is, before any browser asks for one: its process
// start and its own set-up then overlap whatever the embedder does before it creates its first
// browser, which adopts it (EnsureRenderer).
void StartSpareRenderer() {
  if (g_engine)
    g_engine->EnsureRenderer();
}

// The runner is registered before g_uiReady is signalled, so cef_initialize returns only once
// CefPostTask(TID_UI) can reach this thread. The loop ends when the shutdown task posts WM_QUIT
// (GetMessageW returns 0) or on an error (-1); the runner is then unregistered and deleted.
DWORD WINAPI UiThreadMain(void*) {
  g_uiRunner = new WindowTaskRunner();
  SetThreadRunner(TID_UI, g_uiRunner);
  SetEvent(g_uiReady);
  StartSpareRenderer();
  if (g_engine->processHandler)
    g_engine->processHandler->OnContextInitialized();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  SetThreadRunner(TID_UI, nullptr);
  delete g_uiRunner;
  g_uiRunner = nullptr;
  return 0;
}

// Waits for |handle| while answering messages sent to this thread: a host window that is
// destroyed on the engine's thread notifies its parent, which may live on this thread.
void WaitAnsweringSentMessages(HANDLE handle, DWORD timeoutMs) {
  // The elapsed time uses unsigned subtraction, so it stays correct even when GetTickCount wraps
  // around.
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs)
      return;
    // The wait wakes only for the handle or for sent messages. WAIT_OBJECT_0 means the thread has
    // ended; a timeout or a failure also ends the wait.
    DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeoutMs - elapsed, QS_SENDMESSAGE);
    if (r != WAIT_OBJECT_0 + 1)
      return;
    MSG msg;
    // PM_QS_SENDMESSAGE lets PeekMessageW deliver the pending sent messages, while PM_NOREMOVE
    // leaves the posted queue untouched.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

// UI thread: destroys the host windows still open, which ends each browser with OnBeforeClose.
void CloseRemainingBrowsers() {
  // The loop runs over a copy of the map, so it is unaffected if destroying a window changes
  // g_engine->browsers. The copied references also keep each browser alive through
  // DestroyHostWindow.
  std::map<int, CefRefPtr<BrowserImpl>> browsers = g_engine->browsers;
  for (auto& entry : browsers)
    entry.second->DestroyHostWindow();
}

}  // namespace

Engine* Engine::Get() {
  return g_engine;
}

CefRefPtr<BrowserImpl> Engine::FindBrowser(int id) {
  auto it = browsers.find(id);
  // An unknown id gives a null reference.
  return it == browsers.end() ? nullptr : it->second;
}

// A new renderer is created only when there is none or the last one has ended; otherwise the
// existing one is returned. The pointer is returned even when Launch fails.
RendererHost* Engine::EnsureRenderer() {
  if (!renderer || renderer->HasEnded()) {
    // A new renderer learns of every open browser before anything else.
    renderer.reset(new RendererHost());
    // rendererStarts numbers each launch attempt. The failure task posted for attempt 3 does
    // nothing if attempt 4 has started by the time it runs.
    int start = ++rendererStarts;
    if (!renderer->Launch()) {
      // The browsers hear of it as of a renderer that died (after the current handler call), so
      // no load waits for a renderer that is not there; the next document tries again.
      CefPostTask(TID_UI, FunctionTask([start] {
                    Engine* engine = Engine::Get();
                    if (engine && engine->rendererStarts == start)  // not a later renderer's
                      OnRendererGone(TS_ABNORMAL_TERMINATION);
                  }));
      return renderer.get();
    }
    // Each open browser is announced with its id, its frame id and a popup flag of 1 or 0.
    for (auto& entry : browsers) {
      IpcWriter w;
      w.Int(entry.second->IsPopup() ? 1 : 0);
      renderer->Send(MakeIpc(IPC_BROWSER_CREATED, entry.first, entry.second->FrameId(), w));
    }
  }
  return renderer.get();
}

void EngineLog(cef_log_severity_t severity, const std::string& text) {
  WriteLogLine(severity, "engine", text);
}

void EngineConsoleLog(cef_log_severity_t severity,
                      const std::string& message,
                      const std::string& source,
                      int line) {
  WriteLogLine(severity, "CONSOLE(" + std::to_string(line) + ")",
               "\"" + message + "\", source: " + source + " (" + std::to_string(line) + ")");
}

}  // namespace cefimpl

using cefimpl::Engine;

bool CefInitialize(const CefMainArgs& args,
                   const CefSettings& settings,
                   CefRefPtr<CefApp> application,
                   void* windows_sandbox_info) {
  // The C++ entry point turns the C function's int result into a bool.
  return cef_initialize(&args, &settings, application, windows_sandbox_info) != 0;
}

// The function fails with 0 when an engine already exists or when settings is null. The
// application's command-line hook runs before any setting is read.
int cef_initialize(const cef_main_args_t*,
                   const cef_settings_t* settings,
                   CefApp* application,
                   void*) {
  if (cefimpl::g_engine || !settings)
    return 0;
  Engine* e = new Engine();
  e->app = application;
  if (application)
    e->processHandler = application->GetBrowserProcessHandler();
  e->commandLine = CefCommandLine::CreateCommandLine();
  e->commandLine->InitFromString(GetCommandLineW());
  if (application)
    application->OnBeforeCommandLineProcessing(CefString(), e->commandLine);

  cefimpl::EngineSettings& s = e->settings;
  s.multiThreaded = settings->multi_threaded_message_loop != 0;
  s.cachePath = cefimpl::BesideExecutable(CefString(&settings->cache_path).ToWString());
  s.locale = CefString(&settings->locale).ToWString();
  if (s.locale.empty())
    s.locale = L"en-US";
  s.acceptLanguage = CefString(&settings->accept_language_list).ToWString();
  // When no language list is given it is derived from the locale: de-DE gives de-DE,de, and fr
  // gives just fr.
  if (s.acceptLanguage.empty()) {
    s.acceptLanguage = s.locale;
    size_t dash = s.locale.find(L'-');
    if (dash != std::wstring::npos)
      s.acceptLanguage += L"," + s.locale.substr(0, dash);
  }
  s.userAgent = CefString(&settings->user_agent).ToWString();
  if (s.userAgent.empty())
    s.userAgent = cefimpl::Utf8ToWide(cefimpl::kDefaultUserAgent);
  s.subprocessPath = CefString(&settings->browser_subprocess_path).ToWString();
  // A log file is used unless logging is disabled; without a name it is debug.log beside the
  // executable.
  if (settings->log_severity != LOGSEVERITY_DISABLE) {
    std::wstring name = CefString(&settings->log_file).ToWString();
    s.logFile = cefimpl::BesideExecutable(name.empty() ? L"debug.log" : name);
  }
  {
    // The path is published under the lock because WriteLogLine may run on other threads.
    std::lock_guard<std::mutex> lock(cefimpl::g_logLock);
    cefimpl::g_logPath = s.logFile;
  }
  if (!s.cachePath.empty()) {
    // SHCreateDirectoryExW also creates missing parent folders. A folder that already exists
    // counts as success, and any other failure is only logged, so start-up continues.
    int rc = SHCreateDirectoryExW(nullptr, s.cachePath.c_str(), nullptr);
    if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS && rc != ERROR_FILE_EXISTS)
      cefimpl::EngineLog(LOGSEVERITY_ERROR, "cannot create the cache folder " +
                                                cefimpl::WideToUtf8(s.cachePath) + ", error " +
                                                std::to_string(rc));
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // g_engine is set before the fetcher is made and before the UI thread starts, because
  // UiThreadMain and StartSpareRenderer read it.
  cefimpl::g_engine = e;
  e->fetcher.reset(new cefimpl::NetFetcher(2));
  cefimpl::EngineLog(LOGSEVERITY_INFO,
                     "engine started: locale " + cefimpl::WideToUtf8(s.locale) + ", cache " +
                         cefimpl::WideToUtf8(s.cachePath) + ", " +
                         (s.multiThreaded ? "own UI thread" : "UI on the calling thread"));

  if (s.multiThreaded) {
    cefimpl::TraceSpan threadSpan("engine UI thread started");
    // The event is manual-reset and starts unsignalled, so it stays signalled once UiThreadMain
    // has set it.
    cefimpl::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    cefimpl::g_uiReady = ready.Get();
    if (ready)
      cefimpl::g_uiThread.Reset(
          CreateThread(nullptr, 0, cefimpl::UiThreadMain, nullptr, 0, nullptr));
    // This check covers both a failed event and a failed thread. The engine is torn down and
    // g_engine is cleared, so a later cef_initialize can try again.
    if (!cefimpl::g_uiThread) {
      // Without its thread the engine would wait for it for ever: it does not start instead.
      cefimpl::EngineLog(LOGSEVERITY_ERROR, "cannot start the engine's UI thread, error " +
                                                std::to_string(GetLastError()));
      cefimpl::g_uiReady = nullptr;
      e->fetcher.reset();
      cefimpl::g_engine = nullptr;
      delete e;
      return 0;
    }
    // The wait is unbounded until UiThreadMain has registered its runner. g_uiReady is cleared
    // afterwards because the ScopedHandle closes the event when this scope ends.
    WaitForSingleObject(ready.Get(), INFINITE);
    cefimpl::g_uiReady = nullptr;
  } else {
    // Here the runner belongs to the calling thread. The spare renderer and OnContextInitialized
    // are posted as tasks, so they run once the embedder pumps messages rather than inside
    // CefInitialize.
    cefimpl::g_uiRunner = new cefimpl::WindowTaskRunner();
    cefimpl::SetThreadRunner(TID_UI, cefimpl::g_uiRunner);
    CefPostTask(TID_UI, cefimpl::FunctionTask([] { cefimpl::StartSpareRenderer(); }));
    if (e->processHandler) {
      // The lambda copies the handler, which keeps a reference to it until the task runs.
      CefRefPtr<CefBrowserProcessHandler> handler = e->processHandler;
      CefPostTask(TID_UI, cefimpl::FunctionTask([handler] { handler->OnContextInitialized(); }));
    }
  }
  return 1;
}

void CefShutdown() {
  cef_shutdown();
}

void cef_shutdown() {
  Engine* e = cefimpl::g_engine;
  if (!e)
    return;
  cefimpl::EngineLog(LOGSEVERITY_INFO, "engine shutting down");
  // The browsers must be closed on the UI thread. The task closes them and posts WM_QUIT, and this
  // thread waits up to kUiThreadEndWaitMs while answering sent messages. The handle is released
  // whether or not the thread ended in time.
  if (e->settings.multiThreaded) {
    CefPostTask(TID_UI, cefimpl::FunctionTask([] {
                  cefimpl::CloseRemainingBrowsers();
                  PostQuitMessage(0);
                }));
    cefimpl::WaitAnsweringSentMessages(cefimpl::g_uiThread.Get(), cefimpl::kUiThreadEndWaitMs);
    cefimpl::g_uiThread.Reset();
  } else {
    // In single-threaded mode the caller's thread is the UI thread, so the browsers are closed
    // directly before the runner is removed.
    cefimpl::CloseRemainingBrowsers();
    cefimpl::SetThreadRunner(TID_UI, nullptr);
    delete cefimpl::g_uiRunner;
    cefimpl::g_uiRunner = nullptr;
  }
  // The order matters: the browsers go first, then the renderer, whose reset ends its process, and
  // then the fetcher.
  e->browsers.clear();
  e->renderer.reset();  // ends the renderer process
  e->fetcher.reset();   // stops the loads still running
  cefimpl::EngineLog(LOGSEVERITY_INFO, "engine shut down");
  cefimpl::g_engine = nullptr;
  delete e;
}

void CefRunMessageLoop() {
  cef_run_message_loop();
}

void cef_run_message_loop() {
  cefimpl::g_quitLoop = false;
  MSG msg;
  // The loop ends on WM_QUIT or once g_quitLoop is set.
  while (!cefimpl::g_quitLoop && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void CefQuitMessageLoop() {
  cef_quit_message_loop();
}

void cef_quit_message_loop() {
  Engine* e = cefimpl::g_engine;
  // In multi-threaded mode this does nothing, because the embedder's thread runs no engine loop.
  if (!e || e->settings.multiThreaded)
    return;  // the engine's own thread is ended by CefShutdown
  cefimpl::g_quitLoop = true;
  // Posting WM_NULL wakes a GetMessageW that is blocked in cef_run_message_loop, so the flag is
  // checked without waiting for some other message.
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void CefDoMessageLoopWork() {
  cef_do_message_loop_work();
}

void cef_do_message_loop_work() {
  MSG msg;
  // The loop drains every pending message and returns as soon as the queue is empty; it never
  // blocks.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void CefEnableHighDPISupport() {
  cef_enable_highdpi_support();
}

void cef_enable_highdpi_support() {
  // SetProcessDPIAware is looked up at run time, and nothing happens if user32 does not export it.
  typedef BOOL(WINAPI * SetDpiAwareFn)();
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto fn = user32 ? reinterpret_cast<SetDpiAwareFn>(
                         reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")))
                   : nullptr;
  if (fn)
    fn();
}
