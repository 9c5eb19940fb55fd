// What crosses the pipe between the browser process and its renderer: one header for both
// sides. The framing and the payload encoding are in ipc_frames.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "include/cef_values.h"
#include "src/common/ipc_frames.h"

namespace cefimpl {

// How the browser process starts its renderer: this executable again with these switches.
constexpr char kProcessTypeSwitch[] = "type";
constexpr char kRendererProcessType[] = "renderer";
constexpr char kLanguageSwitch[] = "lang";
constexpr char kRendererPipeSwitch[] = "renderer-pipe";
// The renderer-pipe switch names a pair of pipes, one per direction: the browser process writes
// to the name plus kToRendererPipeSuffix and reads from the name plus kFromRendererPipeSuffix.
constexpr wchar_t kToRendererPipeSuffix[] = L".in";
constexpr wchar_t kFromRendererPipeSuffix[] = L".out";

enum IpcType : uint32_t {
  // Browser process -> renderer.
  IPC_BROWSER_CREATED = 1,  // int is_popup
  IPC_BROWSER_DESTROYED,    // -
  IPC_COMMIT_DOCUMENT,      // int nav id, str url, int http status, str mime type, str body
  IPC_EXECUTE_JAVASCRIPT,   // str code, str script url, int start line
  IPC_PROCESS_MESSAGE,      // str name, list arguments (both directions)
  IPC_ACTIVATE_ELEMENT,     // int element id (a click or Enter on a link or button)
  IPC_SHUTDOWN,             // -
  IPC_RESIZE,               // int width, int height (the host window's client area)
  IPC_INPUT,                // int kind (InputKind), int x, int y, int code, int modifiers
  // Renderer -> browser process.
  IPC_RENDERER_READY = 100,  // int process id
  IPC_CONSOLE_MESSAGE,       // int severity, str message, str source, int line
  IPC_NAVIGATE,              // str url, int transition type
  IPC_OPEN_POPUP,            // str url, str target frame name, int disposition, int user gesture
  IPC_FULLSCREEN,            // int entered
  IPC_DISPLAY_LIST,          // str title, int count, count x (int kind, str text, int element)
  IPC_DOCUMENT_READY,        // int nav id
  IPC_FRAME,                 // str mapping name, int width, int height, int slot
  IPC_CURSOR,                // int cursor (PageCursor)
};

// Input the host window forwards to the renderer (IPC_INPUT). x and y are client coordinates;
// code is the wheel delta, the virtual key or the UTF-16 character.
enum InputKind : int {
  INPUT_MOUSE_MOVE = 0,
  INPUT_MOUSE_DOWN = 1,
  INPUT_MOUSE_UP = 2,
  INPUT_MOUSE_LEAVE = 3,
  INPUT_WHEEL = 4,
  INPUT_KEY_DOWN = 5,
  INPUT_CHAR = 6,
};

enum PageCursor : int {
  CURSOR_ARROW = 0,
  CURSOR_HAND = 1,
  CURSOR_TEXT = 2,
};

// The renderer paints each browser's page into a file mapping of its own and the browser process
// copies finished frames from it. The mapping holds kFrameSlots frames of width x height
// top-down 32-bit BGRA pixels, one after the other; IPC_FRAME names the slot just finished, and
// the renderer paints the next frame into the other slot. A new size means a new mapping (and a
// new name).
constexpr int kFrameSlots = 2;
constexpr int kMaxFrameSide = 4096;
std::wstring FrameMappingName(DWORD rendererPid, int browserId, int generation);
inline size_t FrameSlotBytes(int width, int height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// The pixel format of a frame slot, as both processes hand it to GDI: 32-bit BGRA rows, top-down.
inline BITMAPINFO FrameBitmapInfo(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// One element of the painted document.
enum DisplayKind : int {
  DISPLAY_TEXT = 0,
  DISPLAY_LINK = 1,
  DISPLAY_BUTTON = 2,
  DISPLAY_BREAK = 3,
  DISPLAY_HEADING = 4,
};

struct DisplayItem {
  int kind = DISPLAY_TEXT;
  std::wstring text;
  int element = -1;  // links and buttons: the id the renderer activates
};

// The argument lists of process messages, in the payload encoding of ipc_frames.h.
void WriteList(IpcWriter& writer, CefRefPtr<CefListValue> list);
CefRefPtr<CefListValue> ReadList(IpcReader& reader);

// Blocking frame I/O on a pipe handle. False when the pipe is closed or broken.
bool ReadIpcMessage(HANDLE pipe, IpcMessage* message);
bool WriteIpcMessage(HANDLE pipe, const IpcMessage& message);

IpcMessage MakeIpc(uint32_t type, int32_t browserId, int64_t frameId, const IpcWriter& payload);

std::string EncodeDisplayList(const std::wstring& title, const std::vector<DisplayItem>& items);
bool DecodeDisplayList(const std::string& payload,
                       std::wstring* title,
                       std::vector<DisplayItem>* items);

}  // namespace cefimpl
