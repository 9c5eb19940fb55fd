// The browser's host window (kCefBrowserWindowClass): shows the frames the renderer paints,
// forwards the mouse, the wheel, keys and its size to the renderer, turns keys, right-clicks and
// dropped files into the client's handlers, and runs the close protocol.
#include <windows.h>

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "include/cef_context_menu_handler.h"
#include "include/cef_drag_data.h"
#include "include/standin/browser_window.h"
#include "src/browser/browser_impl.h"
#include "src/browser/engine.h"
#include "src/common/scoped_handle.h"
#include "src/common/text.h"
#include "src/common/trace_events.h"

namespace cefimpl {

namespace {

// MenuModelImpl is a flat list of items, with separators stored under id -1. Remove and SetEnabled
// act on the first item with a matching id, and IsEnabled answers false for an unknown id.
class MenuModelImpl : public CefMenuModel {
 public:
  struct Item {
    int id;
    std::wstring label;
    bool enabled;
  };
  bool Clear() override {
    m_items.clear();
    return true;
  }
  int GetCount() override { return static_cast<int>(m_items.size()); }
  bool AddSeparator() override {
    // ShowContextMenu recognises a separator by its negative id.
    m_items.push_back({-1, L"", true});
    return true;
  }
  bool AddItem(int id, const CefString& label) override {
    m_items.push_back({id, label.ToWString(), true});
    return true;
  }
  bool Remove(int id) override {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
      if (it->id == id) {
        m_items.erase(it);
        return true;
      }
    }
    return false;
  }
  bool RemoveAt(int index) override {
    if (index < 0 || index >= GetCount())
      return false;
    m_items.erase(m_items.begin() + index);
    return true;
  }
  int GetCommandIdAt(int index) override {
    // An index out of range gives -1, the same value a separator has.
    return index >= 0 && index < GetCount() ? m_items[index].id : -1;
  }
  CefString GetLabelAt(int index) override {
    return index >= 0 && index < GetCount() ? CefString(m_items[index].label) : CefString();
  }
  bool IsEnabled(int id) override {
    for (auto& item : m_items) {
      if (item.id == id)
        return item.enabled;
    }
    return false;
  }
  bool SetEnabled(int id, bool enabled) override {
    for (auto& item : m_items) {
      if (item.id == id) {
        item.enabled = enabled;
        return true;
      }
    }
    return false;
  }
  const std::vector<Item>& items() const { return m_items; }

 private:
  std::vector<Item> m_items;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

// The parameters always describe a plain page at the clicked client point, with no link address.
class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  ContextMenuParamsImpl(int x, int y, const std::string& pageUrl)
      : m_x(x), m_y(y), m_url(pageUrl) {}
  int GetXCoord() override { return m_x; }
  int GetYCoord() override { return m_y; }
  TypeFlags GetTypeFlags() override { return CM_TYPEFLAG_PAGE; }
  CefString GetLinkUrl() override { return CefString(); }
  CefString GetPageUrl() override { return m_url; }

 private:
  int m_x, m_y;
  std::string m_url;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// Registration happens once per process. A class that already exists counts as success; if
// registration fails, the flag stays false and the next window tries again.
void RegisterHostClass() {
  static bool registered = false;
  if (registered)
    return;
  WNDCLASSEXW wc = {sizeof(wc)};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = BrowserImpl::HostWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kCefBrowserWindowClass;
  registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// For GetKeyState the high bit means the key is held down, and the low bit means a toggle key such
// as Caps Lock is on.
uint32 KeyModifiers() {
  uint32 m = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000)
    m |= EVENTFLAG_SHIFT_DOWN;
  if (GetKeyState(VK_CONTROL) & 0x8000)
    m |= EVENTFLAG_CONTROL_DOWN;
  if (GetKeyState(VK_MENU) & 0x8000)
    m |= EVENTFLAG_ALT_DOWN;
  if (GetKeyState(VK_CAPITAL) & 1)
    m |= EVENTFLAG_CAPS_LOCK_ON;
  return m;
}

}  // namespace

bool BrowserImpl::CreateHostWindow(const CefWindowInfo& info) {
  RegisterHostClass();
  DWORD style = info.style;
  // Without a style from the embedder, a window with a parent becomes a visible child and one
  // without becomes a visible top-level window.
  if (style == 0)
    style = info.parent_window ? (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS)
                               : (WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND parent = info.parent_window;
  // A child needs a real parent, so the call fails with ERROR_INVALID_WINDOW_HANDLE set for the
  // caller.
  if ((style & WS_CHILD) && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::wstring name = CefString(&info.window_name).ToWString();
  // A child's creation notice (WM_PARENTNOTIFY) is sent to its parent and waited for. The
  // embedder's window runs on a thread of its own, often still busy with its start-up, and this
  // thread would stand still until that thread takes its messages again. So the window is
  // created without the notice, which is then posted to the parent instead, with the same
  // values; the window's extended style is what the embedder asked for, and its later notices
  // (destruction, clicks) are sent as usual.
  const bool noticeAcrossThreads = (style & WS_CHILD) && !(info.ex_style & WS_EX_NOPARENTNOTIFY) &&
                                   GetWindowThreadProcessId(parent, nullptr) != GetCurrentThreadId();
  DWORD exStyle = info.ex_style | (noticeAcrossThreads ? WS_EX_NOPARENTNOTIFY : 0);
  // this is passed as the creation parameter, and HostWndProc stores it at WM_NCCREATE. For a
  // child window the menu slot means a control id, so it is passed as null.
  HWND hwnd = CreateWindowExW(
      exStyle, kCefBrowserWindowClass, name.c_str(), style, info.x, info.y, info.width, info.height,
      parent, (style & WS_CHILD) ? nullptr : info.menu, GetModuleHandleW(nullptr), this);
  if (!hwnd)
    return false;
  if (noticeAcrossThreads) {
    // Restoring info.ex_style removes the WS_EX_NOPARENTNOTIFY that was added only for creation,
    // so later notices reach the parent.
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(info.ex_style));
    PostMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, GetDlgCtrlID(hwnd)),
                 reinterpret_cast<LPARAM>(hwnd));
  }
  // DragAcceptFiles makes the window receive WM_DROPFILES, which HandleDrop handles.
  DragAcceptFiles(hwnd, TRUE);
  return true;
}

LRESULT CALLBACK BrowserImpl::HostWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE is the first message that carries lpCreateParams, so earlier messages find no
  // browser and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* browser = static_cast<BrowserImpl*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(browser));
    browser->m_hwnd = hwnd;
  }
  auto* browser = reinterpret_cast<BrowserImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!browser)
    return DefWindowProcW(hwnd, message, wParam, lParam);
  // keep holds a reference for the length of the handler, so the browser stays alive even if a
  // handler drops the last other reference.
  CefRefPtr<BrowserImpl> keep(browser);
  LRESULT result = browser->HandleHostMessage(hwnd, message, wParam, lParam);
  // The browser may go away with the window: later messages no longer reach it.
  if (message == WM_DESTROY)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  return result;
}

LRESULT BrowserImpl::HandleHostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    // Returning 1 skips erasing the background. Paint fills the uncovered areas itself, which
    // avoids a white flash under the frame.
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      // After sending the new size the whole window is repainted; the break still lets
      // DefWindowProcW see WM_SIZE.
      SendSize();
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_MOUSEMOVE:
      // Leave tracking is armed once per entry of the pointer; WM_MOUSELEAVE clears the flag, so
      // the next move arms it again.
      if (!m_trackingMouse) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd, 0};
        m_trackingMouse = TrackMouseEvent(&track) != FALSE;
      }
      SendInput(INPUT_MOUSE_MOVE, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0);
      return 0;
    case WM_MOUSELEAVE:
      m_trackingMouse = false;
      SendInput(INPUT_MOUSE_LEAVE, 0, 0, 0);
      return 0;
    case WM_LBUTTONDOWN:
      ::SetFocus(hwnd);
      SendInput(INPUT_MOUSE_DOWN, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0);
      return 0;
    case WM_LBUTTONUP:
      SendInput(INPUT_MOUSE_UP, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0);
      return 0;
    case WM_MOUSEWHEEL: {
      // The wheel message gives screen coordinates, while SendInput expects client coordinates
      // like the other mouse events.
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // screen coordinates
      ScreenToClient(hwnd, &pt);
      SendInput(INPUT_WHEEL, pt.x, pt.y, GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ShowContextMenu(hwnd, pt);
      return 0;
    }
    case WM_SETCURSOR:
      // Only the client area uses the page's cursor; borders and captions fall through to
      // DefWindowProcW.
      if (LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, m_cursor == CURSOR_HAND   ? IDC_HAND
                                       : m_cursor == CURSOR_TEXT ? IDC_IBEAM
                                                                 : IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      // A key that HandleKey did not consume, as with system keys, goes on to DefWindowProcW.
      if (HandleKey(hwnd, message, wParam, lParam))
        return 0;
      break;
    case WM_DROPFILES:
      HandleDrop(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_CLOSE:
      // WM_CLOSE does not reach DefWindowProcW, which would destroy the window at once;
      // OnHostWindowClose decides instead.
      OnHostWindowClose();
      return 0;
    case WM_DESTROY:
      OnHostWindowDestroyed();
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Copies the renderer's last frame; what the frame does not cover (the window grew and the
// renderer has not painted the new size yet) is white.
void BrowserImpl::Paint(HWND hwnd) {
  ScopedPaint paint(hwnd);
  HDC target = paint.Dc();
  RECT client;
  GetClientRect(hwnd, &client);
  int width = 0, height = 0;
  if (m_frameView) {
    TraceFirstSpan firstPaint("first paint", !m_framePainted);
    m_framePainted = true;
    // The copy is clipped to the client area. For example, an 800x600 frame in a 1024x500 window
    // copies 800x500, fills a white strip from x 800 to 1024, and needs no strip below.
    width = std::min<int>(m_frameWidth, client.right);
    height = std::min<int>(m_frameHeight, client.bottom);
    BITMAPINFO info = FrameBitmapInfo(m_frameWidth, m_frameHeight);
    // The slot's pixels start slot times FrameSlotBytes past the start of the mapped view.
    const BYTE* bits = static_cast<const BYTE*>(m_frameView.Get()) +
                       FrameSlotBytes(m_frameWidth, m_frameHeight) * m_frameSlot;
    // With a top-down DIB the scan lines count from the top; all of them are passed so that the
    // copy needs no offset arithmetic.
    SetDIBitsToDevice(target, 0, 0, width, height, 0, 0, 0, m_frameHeight, bits, &info,
                      DIB_RGB_COLORS);
  }
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // The right strip spans the full height, while the strip below stops at the frame's width, so
  // the two never overlap.
  RECT right = {width, 0, client.right, client.bottom};
  RECT below = {0, height, width, client.bottom};
  if (right.left < right.right)
    FillRect(target, &right, white);
  if (below.top < below.bottom)
    FillRect(target, &below, white);
}

void BrowserImpl::SendSize() {
  HWND hwnd = m_hwnd.load();
  RECT client = {};
  // Without a window or its client rectangle no size is sent.
  if (!hwnd || !GetClientRect(hwnd, &client))
    return;
  IpcWriter w;
  w.Int(client.right - client.left).Int(client.bottom - client.top);
  SendToRenderer(IPC_RESIZE, w);
}

void BrowserImpl::SendInput(int kind, int x, int y, int code) {
  IpcWriter w;
  // The renderer reads the fields in this order: kind, x, y, code, modifiers.
  w.Int(kind).Int(x).Int(y).Int(code).Int(static_cast<int>(KeyModifiers()));
  SendToRenderer(IPC_INPUT, w);
}

// The payload is the mapping name, width, height and slot. Frames with an out-of-range size or
// slot are dropped. The mapping is reopened only when the name changes or nothing is mapped yet,
// and all kFrameSlots slots are mapped. On any failure the previous frame stays in use.
void BrowserImpl::OnFrameFromRenderer(const IpcMessage& message) {
  IpcReader r(message.payload);
  std::wstring name = Utf8ToWide(r.Str());
  int width = r.Int(), height = r.Int(), slot = r.Int();
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide || slot < 0 ||
      slot >= kFrameSlots)
    return;
  if (name != m_frameName || !m_frameView) {
    ScopedHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    if (!mapping) {
      // The renderer has moved on to a newer size; its next frame comes.
      return;
    }
    ScopedMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0,
                                        FrameSlotBytes(width, height) * kFrameSlots));
    if (!view) {
      EngineLog(LOGSEVERITY_ERROR, "cannot map the page's frame, error " +
                                       std::to_string(GetLastError()));
      return;
    }
    // The new view and mapping replace the old ones only after both have been opened.
    m_frameView = std::move(view);
    m_frameMapping = std::move(mapping);
    m_frameName = name;
  }
  m_frameWidth = width;
  m_frameHeight = height;
  m_frameSlot = slot;
  if (HWND hwnd = m_hwnd.load())
    InvalidateRect(hwnd, nullptr, FALSE);
}

void BrowserImpl::OnCursorFromRenderer(const IpcMessage& message) {
  IpcReader r(message.payload);
  m_cursor = r.Int();
  HWND hwnd = m_hwnd.load();
  POINT pt;
  // The new cursor shows at once only if the pointer is over this window, by sending the same
  // WM_SETCURSOR the system would send. Otherwise it applies at the next WM_SETCURSOR.
  if (hwnd && GetCursorPos(&pt) && WindowFromPoint(pt) == hwnd)
    SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

bool BrowserImpl::HandleKey(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The MSG rebuilds the native message for the client's keyboard handler.
  MSG msg = {hwnd, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {0, 0}};
  CefKeyEvent event;
  bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  bool isChar = message == WM_CHAR || message == WM_SYSCHAR;
  event.type = down ? KEYEVENT_RAWKEYDOWN : isChar ? KEYEVENT_CHAR : KEYEVENT_KEYUP;
  event.windows_key_code = static_cast<int>(wParam);
  event.native_key_code = static_cast<int>(lParam);
  event.is_system_key = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
  event.modifiers = KeyModifiers();
  if (isChar)
    event.character = event.unmodified_character = static_cast<char16>(wParam);
  CefRefPtr<CefKeyboardHandler> handler = m_client ? m_client->GetKeyboardHandler() : nullptr;
  bool shortcut = false;
  // If the client's OnPreKeyEvent returns true, the key is consumed before the renderer sees it.
  if (handler && handler->OnPreKeyEvent(this, event, &msg, &shortcut))
    return true;
  // The page's own keys (focus, activation, scrolling, typing) are the renderer's.
  if (down && !event.is_system_key)
    SendInput(INPUT_KEY_DOWN, 0, 0, static_cast<int>(wParam));
  else if (message == WM_CHAR)
    SendInput(INPUT_CHAR, 0, 0, static_cast<int>(wParam));
  if (handler)
    handler->OnKeyEvent(this, event, &msg);
  // System keys return false, so DefWindowProcW still handles combinations such as Alt+F4 and menu
  // access keys.
  return event.is_system_key == 0;
}

// The default menu is Back, Forward, a separator and Reload, with the history items enabled to
// match the history. The client may edit the model in OnBeforeContextMenu; an empty model, or a
// browser destroyed during that call, shows no menu.
void BrowserImpl::ShowContextMenu(HWND hwnd, POINT point) {
  CefRefPtr<MenuModelImpl> model = new MenuModelImpl();
  model->AddItem(MENU_ID_BACK, "Back");
  model->AddItem(MENU_ID_FORWARD, "Forward");
  model->AddSeparator();
  model->AddItem(MENU_ID_RELOAD, "Reload");
  model->SetEnabled(MENU_ID_BACK, CanGoBack());
  model->SetEnabled(MENU_ID_FORWARD, CanGoForward());
  CefRefPtr<CefContextMenuParams> params =
      new ContextMenuParamsImpl(point.x, point.y, m_frame->GetURL().ToString());
  CefRefPtr<CefContextMenuHandler> handler = m_client ? m_client->GetContextMenuHandler() : nullptr;
  if (handler)
    handler->OnBeforeContextMenu(this, m_frame.get(), params, model.get());
  if (model->GetCount() == 0 || m_destroyed)
    return;
  int command = 0;
  {
    // The menu lives only within this block, so it is destroyed before the chosen command runs.
    ScopedMenu menu(CreatePopupMenu());
    if (!menu) {
      EngineLog(LOGSEVERITY_ERROR, "cannot create the context menu, error " +
                                       std::to_string(GetLastError()));
      return;
    }
    for (const auto& item : model->items()) {
      if (item.id < 0)
        AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
      else
        AppendMenuW(menu.Get(), MF_STRING | (item.enabled ? 0 : MF_GRAYED), item.id,
                    item.label.c_str());
    }
    POINT screen = point;
    ClientToScreen(hwnd, &screen);
    // With TPM_RETURNCMD the chosen id is returned rather than posted as WM_COMMAND; 0 means the
    // menu was dismissed.
    command = TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                             hwnd, nullptr);
  }
  // The menu loop is modal, so the browser may have been destroyed while it ran, and that is
  // checked again here.
  if (command == 0 || m_destroyed)
    return;
  // A command the client reports as handled stops here. Otherwise only the three default ids do
  // anything, and any other id is ignored.
  if (handler &&
      handler->OnContextMenuCommand(this, m_frame.get(), params, command, EVENTFLAG_NONE))
    return;
  if (command == MENU_ID_BACK)
    GoBack();
  else if (command == MENU_ID_FORWARD)
    GoForward();
  else if (command == MENU_ID_RELOAD)
    Reload();
}

void BrowserImpl::HandleDrop(HDROP drop) {
  CefRefPtr<CefDragData> data = CefDragData::Create();
  // Passing 0xFFFFFFFF as the index asks for the number of dropped files.
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::wstring first;
  for (UINT i = 0; i < count; ++i) {
    wchar_t path[MAX_PATH] = {};
    DragQueryFileW(drop, i, path, MAX_PATH);
    if (i == 0)
      first = path;
    data->AddFile(path, CefString());
  }
  // DragFinish releases the drop before any client code runs, so the paths must already have been
  // copied.
  DragFinish(drop);
  CefRefPtr<CefDragHandler> handler = m_client ? m_client->GetDragHandler() : nullptr;
  auto mask = static_cast<cef_drag_operations_mask_t>(DRAG_OPERATION_COPY | DRAG_OPERATION_LINK |
                                                      DRAG_OPERATION_MOVE);
  // If OnDragEnter returns true, the drop is refused and nothing opens.
  if (handler && handler->OnDragEnter(this, data, mask)) {
    EngineLog(LOGSEVERITY_INFO, "drop refused by the client");
    return;
  }
  if (first.empty())
    return;
  // An accepted file opens in the browser, as a browser does.
  std::string url = "file:///" + WideToUtf8(first);
  for (char& c : url) {
    if (c == '\\')
      c = '/';
  }
  Navigate(url, TT_LINK, true);
}

}  // namespace cefimpl
