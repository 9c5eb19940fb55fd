// Paints a renderer page view into a 32-bit DIB of its size, as the renderer paints a frame
// (the page benchmarks' shared step), and what follows a sent frame.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "src/renderer/page_view.h"

namespace zarvik_bench {

// The frame's pixels when |pixels| is given.
inline void PaintFrame(cefimpl::PageView& view, std::vector<uint32_t>* pixels = nullptr) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = view.Width();
  info.bmiHeader.biHeight = -view.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  view.Paint(dc);
  GdiFlush();
  if (pixels) {
    const uint32_t* at = static_cast<const uint32_t*>(bits);
    pixels->assign(at, at + static_cast<size_t>(view.Width()) * view.Height());
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// What the renderer does once a frame is sent: the document a new markup replaced is freed.
inline void FrameSent(cefimpl::PageView& view) {
  view.DropRetired();
}

}  // namespace zarvik_bench
