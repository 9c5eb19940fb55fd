// A DOM change of one element to the repainted frame, on a page of about 200 KB with 2,000
// elements, what RepaintFromDom does: the change, then either the text put in place in the
// page view's laid-out document (a change of text alone) or the whole markup serialised with
// node ids, the flow that carries the title and the links, and the page view laying the markup
// out again; then a 1280x800 frame painted, scrolled to the changed card, as the renderer
// paints it (into the next of two frame slots; only the changed part, over a copy of the last
// frame, when the page view knows what changed; the document a new markup replaced is freed
// after the frame). The repaint runs on the next frame, so the goal is one frame (16 ms).
// Beside it: the page view laying the same markup out whole and painting it, which must give
// the same pixels.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "page_frame.h"
#include "src/common/ipc_messages.h"
#include "src/renderer/dom/dom.h"
#include "src/renderer/html_document.h"
#include "src/renderer/page_view.h"

using namespace zarvik_bench;

namespace {

const int kRounds = 15;
const char kUrl[] = "http://demo.test/bench.html";

std::string Page() {
  std::string body;
  int elements = 0;
  for (int card = 0; elements < 2000; ++card) {
    body += "<div class=\"card\" id=\"card-" + std::to_string(card) +
            "\"><h3 class=\"title\">Room " + std::to_string(card) +
            " of the evening's finals</h3><p class=\"host\">Hosted by <b>player" +
            std::to_string(card) + "</b>, " + std::to_string(card * 7 % 1000) +
            " watching; a longer description of the room and its stream follows here so that the "
            "page weighs what a real list does: the map, the teams, the rules of the evening and "
            "who is commentating, and a line about the prizes, the schedule of the next rounds, the "
            "previous winners and where to find the replays after the stream has ended.</p><p class=\"tags\">finals "
            "arena ranked evening</p><a href=\"/liveRoom.action?room=" +
            std::to_string(1000 + card) + "\">Watch</a></div>\n";
    elements += 6;
  }
  return "<!DOCTYPE html><html><head><title>Bench</title></head><body>" + body + "</body></html>";
}

}  // namespace

int main() {
  std::string page = Page();
  cefimpl::dom::Document doc;
  doc.Parse(page);
  cefimpl::dom::Node* target = doc.ElementById("card-200");
  if (!target || target->children().empty()) {
    std::printf("the page has no card-200\n");
    return 1;
  }
  target = target->children()[0];  // its title
  std::printf("page: %zu bytes, %zu nodes\n", page.size(), doc.NodeCount());
  cefimpl::PageView view([](const std::string&, std::string*) { return false; },
                         [](const std::string&) {});
  view.Resize(1280, 800);
  doc.TakeChanges();
  view.SetMarkup(doc.Serialize(/*node_ids=*/true), kUrl);
  RECT box = {};
  if (!view.BoxOf("#card-200", &box)) {
    std::printf("the page view has no card-200\n");
    return 1;
  }
  view.ScrollTo(box.top - 200);
  FrameSlots frames(view);
  frames.Paint(view);
  std::vector<double> ours, floor, domPart, layoutPart, paintPart;
  int inPlace = 0, partPaints = 0;
  const cefimpl::PageView::Counts before = view.counts();
  bool same = true;
  std::vector<uint32_t> oursPixels, floorPixels;
  for (int round = 0; round < kRounds; ++round) {
    std::string text = "Renamed " + std::to_string(round);
    double start = Now();
    doc.SetTextContent(target, text);
    cefimpl::dom::Document::Changes changes = doc.TakeChanges();
    std::vector<std::pair<int, std::string>> texts;
    bool textsOnly = !changes.other && doc.TextsOf(changes.texts, &texts);
    double changed = Now();
    if (textsOnly && view.ReplaceTexts(texts)) {
      ++inPlace;
    } else {
      std::string markup = doc.Serialize(/*node_ids=*/true);
      cefimpl::HtmlDocument painted = cefimpl::ParseHtml(markup);
      std::string list = cefimpl::EncodeDisplayList(painted.title, painted.items);
      view.SetMarkup(markup, kUrl, /*keep_scroll=*/true);
    }
    double laidOut = Now();
    partPaints += frames.Paint(view);
    double end = Now();
    ours.push_back(end - start);
    domPart.push_back(changed - start);
    layoutPart.push_back(laidOut - changed);
    paintPart.push_back(end - laidOut);
    FrameSent(view);
    frames.Pixels(&oursPixels);

    // The page view alone: the same markup laid out whole and painted.
    std::string markup = doc.Serialize(/*node_ids=*/true);
    start = Now();
    view.SetMarkup(markup, kUrl, /*keep_scroll=*/true);
    frames.Paint(view);
    floor.push_back(Now() - start);
    FrameSent(view);
    frames.Pixels(&floorPixels);
    same = same && oursPixels == floorPixels;
  }
  if (!same) {
    std::printf("the repaint differs from the page laid out whole\n");
    return 1;
  }
  const Stats o = Summarise(ours), f = Summarise(floor);
  const cefimpl::PageView::Counts& after = view.counts();
  std::printf("%d rounds, %d of them changed in place, %d laid out within the changed block, "
              "%d painted in part; each frame equal to the whole layout's\n",
              kRounds, inPlace, after.boxLayouts - before.boxLayouts, partPaints);
  std::printf("medians: the DOM change %.2f ms, the page view's layout %.2f ms, the frame %.2f ms\n",
              Summarise(domPart).median * 1e3, Summarise(layoutPart).median * 1e3,
              Summarise(paintPart).median * 1e3);
  std::printf("ROW\tDOM change of one element to the repaint (2,000 elements): vs one 16 ms frame"
              "\tms\t%.2f\t%.2f\t%.2f\t16.00\t16.00\t16.00\t<=1\n",
              o.median * 1e3, o.min * 1e3, o.max * 1e3);
  std::printf("ROW\tDOM change of one element to the repaint (2,000 elements): vs the page "
              "view laying the same markup out whole\tms\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t-\n",
              o.median * 1e3, o.min * 1e3, o.max * 1e3, f.median * 1e3, f.min * 1e3,
              f.max * 1e3);
  return 0;
}
