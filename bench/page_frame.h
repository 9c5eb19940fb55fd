// Paints a renderer page view into a 32-bit DIB of its size, as the renderer paints a frame
// (the page benchmarks' shared step), and what follows a sent frame.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "src/renderer/page_view.h"

namespace zarvik_bench {

// A top-down 32-bit DIB of a frame's size, as the renderer paints into.
inline BITMAPINFO FrameBitmapInfo(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  return info;
}

// The frame's pixels when |pixels| is given.
inline void PaintFrame(cefimpl::PageView& view, std::vector<uint32_t>* pixels = nullptr) {
  BITMAPINFO info = FrameBitmapInfo(view.Width(), view.Height());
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

// Frames as the renderer paints them: two slots of the view's size (which stays), each frame
// painted into the slot after the last one's, starting from that frame when only a part of
// the page changed (PageView::PaintNext).
class FrameSlots {
 public:
  explicit FrameSlots(const cefimpl::PageView& view)
      : m_width(view.Width()), m_height(view.Height()) {
    BITMAPINFO info = FrameBitmapInfo(m_width, m_height);
    m_dc = CreateCompatibleDC(nullptr);
    for (int i = 0; i < 2; ++i)
      m_bitmaps[i] = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits[i], nullptr, 0);
  }
  ~FrameSlots() {
    for (HBITMAP bitmap : m_bitmaps)
      DeleteObject(bitmap);
    DeleteDC(m_dc);
  }
  FrameSlots(const FrameSlots&) = delete;
  FrameSlots& operator=(const FrameSlots&) = delete;

  // Paints the next frame; true when only the changed part was painted.
  bool Paint(cefimpl::PageView& view) {
    const void* last = m_painted ? m_bits[m_slot] : nullptr;
    m_slot = m_painted ? 1 - m_slot : 0;
    HGDIOBJ old = SelectObject(m_dc, m_bitmaps[m_slot]);
    bool part = view.PaintNext(m_dc, m_bits[m_slot], last);
    GdiFlush();
    SelectObject(m_dc, old);
    m_painted = true;
    return part;
  }
  // A pixel of the last frame.
  COLORREF At(int x, int y) const {
    const BYTE* p = static_cast<const BYTE*>(m_bits[m_slot]) +
                    (static_cast<size_t>(y) * m_width + x) * 4;
    return RGB(p[2], p[1], p[0]);
  }
  // The last frame's pixels.
  void Pixels(std::vector<uint32_t>* pixels) const {
    const uint32_t* at = static_cast<const uint32_t*>(m_bits[m_slot]);
    pixels->assign(at, at + static_cast<size_t>(m_width) * m_height);
  }

 private:
  int m_width, m_height;
  HDC m_dc = nullptr;
  HBITMAP m_bitmaps[2] = {};
  void* m_bits[2] = {};
  int m_slot = 0;
  bool m_painted = false;
};

// What the renderer does once a frame is sent: the document a new markup replaced is freed.
inline void FrameSent(cefimpl::PageView& view) {
  view.DropRetired();
}

}  // namespace zarvik_bench
