// The renderer's pages and the frames it hands to the browser process: one PageView per
// browser, painted into a file mapping of that browser's (ipc_messages.h says its layout), a
// paint at most once per turn of the render loop however many changes came before it.
#pragma once

#include <functional>
#include <string>

#include "src/common/ipc_frames.h"
#include "src/renderer/page_view.h"

namespace cefimpl {

// What a page's default actions do: activate a link or button (its index among the
// document's <a> and <button> elements).
using PageActivate = std::function<void(int browserId, int element)>;
void SetPageActivateHandler(PageActivate activate);

// The browser's page shows this markup (kept scroll: the same page changed its document).
void ShowPage(int browserId, int64_t frameId, const std::string& markup, const std::string& url,
              bool isHtml, bool keepScroll);
// IPC_RESIZE and IPC_INPUT from the browser process.
void ResizePage(int browserId, int64_t frameId, int width, int height);
void PageInput(int browserId, IpcReader& reader);
// The browser is gone: its page and its frames go too.
void DropPage(int browserId);
// The browser's page, or null (the render thread only).
PageView* FindPage(int browserId);

}  // namespace cefimpl
