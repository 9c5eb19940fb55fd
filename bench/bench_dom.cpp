// A DOM change of one element to the repainted frame, on a page of about 200 KB with 2,000
// elements: the change, the markup with node ids, the flow and display list that carry the
// title and the page's links, and the page view laying the markup out again and painting a
// 1280x800 frame (what RepaintFromDom does). The repaint runs on the next frame, so the goal is
// one frame (16 ms); the page view alone on the same markup is shown beside it.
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

// The page view alone: the same markup laid out again and painted.
double LayoutOnly(cefimpl::PageView& view, const std::string& markup) {
  double start = Now();
  view.SetMarkup(markup, kUrl, /*keep_scroll=*/true);
  PaintFrame(view);
  return Now() - start;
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
  view.SetMarkup(doc.Serialize(/*node_ids=*/true), kUrl);
  std::vector<double> ours, floor;
  size_t oursItems = 0;
  bool sawChange = true;
  for (int round = 0; round < kRounds; ++round) {
    std::string text = "Renamed " + std::to_string(round);
    double start = Now();
    doc.SetTextContent(target, text);
    std::string markup = doc.Serialize(/*node_ids=*/true);
    cefimpl::HtmlDocument painted = cefimpl::ParseHtml(markup);
    std::string list = cefimpl::EncodeDisplayList(painted.title, painted.items);
    view.SetMarkup(markup, kUrl, /*keep_scroll=*/true);
    PaintFrame(view);
    ours.push_back(Now() - start);
    oursItems = painted.items.size();
    bool found = false;
    for (const auto& item : painted.items)
      found = found || item.text.find(std::wstring(text.begin(), text.end())) != std::wstring::npos;
    sawChange = sawChange && found;
    floor.push_back(LayoutOnly(view, markup));
  }
  if (!sawChange) {
    std::printf("the repaint did not show the change\n");
    return 1;
  }
  const Stats o = Summarise(ours), f = Summarise(floor);
  std::printf("%d rounds; the painted flow has %zu items\n", kRounds, oursItems);
  std::printf("ROW\tDOM change of one element to the repaint (2,000 elements): vs one 16 ms frame"
              "\tms\t%.2f\t%.2f\t%.2f\t16.00\t16.00\t16.00\t<=1\n",
              o.median * 1e3, o.min * 1e3, o.max * 1e3);
  std::printf("ROW\tDOM change of one element to the repaint (2,000 elements): vs the page "
              "view alone on the same markup\tms\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t-\n",
              o.median * 1e3, o.min * 1e3, o.max * 1e3, f.median * 1e3, f.min * 1e3,
              f.max * 1e3);
  return 0;
}
