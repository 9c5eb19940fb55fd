// The renderer's pages and the frames it hands to the browser process: one PageView per
// browser, painted into a file mapping of that browser's (ipc_messages.h says its layout), a
// paint at most once per turn of the render loop however many changes came before it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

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
// The browser's page (still the one at |url|) shows these elements (by data-znode) holding this
// text alone, changed in place and painted on the loop's next turn; false when it shows no such
// page or cannot change them so (then ShowPage with the whole markup).
bool ShowPageTexts(int browserId,
                   const std::string& url,
                   const std::vector<std::pair<int, std::string>>& texts);
// IPC_RESIZE and IPC_INPUT from the browser process.
void ResizePage(int browserId, int64_t frameId, int width, int height);
void PageInput(int browserId, IpcReader& reader);
// The browser is gone: its page and its frames go too.
void DropPage(int browserId);
// The browser's page, or null (the render thread only).
PageView* FindPage(int browserId);

}  // namespace cefimpl
