// A browser of the browser process with its host and main frame. The public operations may be
// called from any thread; they run on the UI thread, where every client handler is called.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "src/browser/net_fetch.h"
#include "src/common/ipc_messages.h"
#include "src/common/scoped_handle.h"
#include "src/common/ipc_messages.h"
#include "src/common/scoped_handle.h"

namespace cefimpl {

// FrameImpl and BrowserImpl refer to each other, so BrowserImpl is declared ahead of FrameImpl,
// which holds a CefRefPtr to it.
class BrowserImpl;

// FrameImpl is the browser's one frame. It reports itself as main and focused, has no name and no
// parent, and GetFrameCount answers 1. It holds a reference to its browser while the browser holds
// it in m_frame; Detach lets go of the browser once it has closed.
class FrameImpl : public CefFrame {
 public:
  FrameImpl(BrowserImpl* browser, int64 id);

  bool IsValid() override;
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override;
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  // There is only one frame, so these answers are fixed and need neither the lock nor the browser.
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  int64 GetIdentifier() override { return m_id; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

  // SetUrl stores the address that GetURL reports for the frame.
  void SetUrl(const std::string& url);
  // The browser has closed: the frame lets go of it.
  void Detach();

 private:
  // Browser returns the browser held in m_browser. After Detach that reference is gone, so a
  // caller must handle an empty result.
  CefRefPtr<BrowserImpl> Browser();
  // m_lock sits beside the members that SetUrl and Detach change, because a frame's methods may be
  // called from any thread.
  std::mutex m_lock;
  CefRefPtr<BrowserImpl> m_browser;
  int64 m_id;
  std::string m_url;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

// A single object serves as both browser and host: GetHost and GetBrowser both return this, so
// either interface reaches the same state.
class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(int id, CefRefPtr<CefClient> client, bool isPopup, HWND opener);

  // UI thread: creates the browser, its host window and announces it (OnAfterCreated); the
  // first navigation follows as a task.
  static CefRefPtr<BrowserImpl> Create(const CefWindowInfo& info,
                                       CefRefPtr<CefClient> client,
                                       const std::string& url,
                                       bool isPopup,
                                       HWND opener);

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  // The history getters read m_canGoBack and m_canGoForward. These are atomics that mirror
  // m_history, so they can be asked from any thread without a trip to the UI thread.
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;
  bool IsLoading() override { return m_loading.load(); }
  void Reload() override;
  // Here ReloadIgnoreCache does nothing beyond Reload.
  void ReloadIgnoreCache() override { Reload(); }
  void StopLoad() override;
  int GetIdentifier() override { return m_id; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return m_isPopup; }
  bool HasDocument() override { return m_hasDocument.load(); }
  // The main frame and the focused frame are the same single FrameImpl.
  CefRefPtr<CefFrame> GetMainFrame() override { return m_frame.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return m_frame.get(); }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override { return 1; }

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  bool TryCloseBrowser() override;
  void SetFocus(bool focus) override;
  // m_hwnd is set in HostWndProc at WM_NCCREATE, before CreateWindowExW has returned. Because it
  // is atomic, other threads may read it.
  CefWindowHandle GetWindowHandle() override { return m_hwnd.load(); }
  CefWindowHandle GetOpenerWindowHandle() override { return m_opener; }
  CefRefPtr<CefClient> GetClient() override { return m_client; }
  CefRefPtr<CefRequestContext> GetRequestContext() override;
  void WasResized() override;
  void Invalidate() override;

  // UI thread internals.
  void Navigate(const std::string& url,
                cef_transition_type_t transition,
                bool userGesture,
                const std::string* inlineBody = nullptr,
                int historyIndex = -1);
  // OnRendererMessage sends each renderer message to the one On...FromRenderer handler for its
  // kind.
  void OnRendererMessage(const IpcMessage& message);
  void OnRendererGone(cef_termination_status_t status);
  void SendToRenderer(uint32_t type, const IpcWriter& payload);
  // CloseRemainingBrowsers calls DestroyHostWindow at shutdown for every browser still open.
  void DestroyHostWindow();
  // EnsureRenderer sends FrameId in IPC_BROWSER_CREATED, so a new renderer learns the frame's
  // identifier.
  int64 FrameId() const { return m_frameId; }

  // Host window (host_window.cc).
  static LRESULT CALLBACK HostWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // Navigation is the state of one load. The shared cancelled flag can be held beyond the lifetime
  // of m_nav, so a fetch that is still running can see that it was cancelled.
  struct Navigation {
    int id = 0;
    std::string url;
    cef_transition_type_t transition = TT_EXPLICIT;
    std::shared_ptr<std::atomic<bool>> cancelled;
    bool committed = false;
    int status = 0;
    // redirects counts the redirects followed during this navigation.
    int redirects = 0;
    int historyIndex = -1;  // -1: a new history entry
  };

  bool CreateHostWindow(const CefWindowInfo& info);
  void StartLoad(const std::string* inlineBody);
  // navId names the navigation that a fetch result belongs to; m_navCounter supplies the ids.
  void OnFetchDone(int navId, const FetchResult& result);
  void Commit(int status, const std::string& mimeType, const std::string& body);
  void Fail(int error);
  void AbortPending();
  void SetLoading(bool loading);
  void CloseOnUiThread(bool force);
  void OpenPopup(const std::string& url,
                 const std::string& name,
                 int disposition,
                 bool userGesture);

  // One handler per kind of message from the renderer (OnRendererMessage picks it).
  void OnConsoleMessageFromRenderer(const IpcMessage& message);
  void OnNavigateFromRenderer(const IpcMessage& message);
  void OnOpenPopupFromRenderer(const IpcMessage& message);
  void OnFullscreenFromRenderer(const IpcMessage& message);
  void OnProcessMessageFromRenderer(const IpcMessage& message);
  void OnDisplayListFromRenderer(const IpcMessage& message);
  void OnFrameFromRenderer(const IpcMessage& message);
  void OnCursorFromRenderer(const IpcMessage& message);
  void OnDocumentReadyFromRenderer(const IpcMessage& message);

  // Host window handlers (host_window.cc).
  LRESULT HandleHostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HWND hwnd);
  bool HandleKey(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void ShowContextMenu(HWND hwnd, POINT point);
  void HandleDrop(HDROP drop);
  void SendSize();
  void SendInput(int kind, int x, int y, int code);
  void OnHostWindowClose();
  void OnHostWindowDestroyed();

  // m_id and m_frameId never change after construction, so any thread may read them without
  // synchronisation.
  const int m_id;
  const int64 m_frameId;
  CefRefPtr<CefClient> m_client;
  const bool m_isPopup;
  const HWND m_opener;
  CefRefPtr<FrameImpl> m_frame;
  // The public getters read these atomics from any thread, while the UI thread writes them.
  std::atomic<HWND> m_hwnd{nullptr};
  std::atomic<bool> m_loading{false};
  std::atomic<bool> m_hasDocument{false};
  std::atomic<bool> m_canGoBack{false};
  std::atomic<bool> m_canGoForward{false};

  // UI thread state.
  std::unique_ptr<Navigation> m_nav;
  // m_navCounter supplies increasing ids for the Navigation records.
  int m_navCounter = 0;
  bool m_closeRequested = false;
  // m_destroyed is checked after client callbacks and after the modal menu loop, because the
  // window can be destroyed while either one runs.
  bool m_destroyed = false;
  bool m_fullscreen = false;
  std::vector<std::string> m_history;  // committed addresses; CanGoBack/Forward mirror it
  // m_historyIndex is -1 while nothing has been committed; otherwise it indexes m_history.
  int m_historyIndex = -1;
  std::wstring m_title;      // as reported to the client (the address when the page has none)
  // The renderer's last finished frame (its mapping stays open until the next size).
  std::wstring m_frameName;
  // m_frameMapping and m_frameView are replaced together when OnFrameFromRenderer sees a new
  // mapping name.
  ScopedHandle m_frameMapping;
  ScopedMappedView m_frameView;
  int m_frameWidth = 0;
  int m_frameHeight = 0;
  // m_frameSlot picks which of the kFrameSlots buffers in the mapped view holds the frame to
  // paint.
  int m_frameSlot = 0;
  // m_framePainted is false until the first Paint with a frame, so the first-paint trace span
  // fires once.
  bool m_framePainted = false;
  // m_cursor is the renderer's last cursor kind; WM_SETCURSOR turns it into a system cursor.
  int m_cursor = CURSOR_ARROW;
  // m_trackingMouse is true while a TME_LEAVE request is armed, so WM_MOUSEMOVE does not arm it
  // again.
  bool m_trackingMouse = false;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}  // namespace cefimpl
