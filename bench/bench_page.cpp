// The renderer's page layout and painting: a 200 KB page of 2,000 elements from the markup (the
// response body) to its first painted frame through PageView, against gumbo parsing the same
// markup alone; the memory that page holds; and the memory over 1,000 loads of the live hall
// (its markup, style sheet and pictures as the demo service serves them, fetched from memory).
// Memory is the private bytes of this process, which runs the same page view the renderer runs.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "page_frame.h"
#include "gumbo/gumbo.h"
#include "src/renderer/page_view.h"

using zarvik_bench::FrameSent;
using zarvik_bench::PaintFrame;

namespace {

using zarvik_bench::Now;
using zarvik_bench::Stats;
using zarvik_bench::Summarise;

// 2,000 elements in about 200 KB: cards of a heading, text, a link and a button in flex rows.
std::string BigPage() {
  std::string html =
      "<!DOCTYPE html><html><head><style>body{margin:0;font-family:Arial,sans-serif}"
      ".row{display:flex}.card{flex:1;margin:4px;padding:6px;border:1px solid #ccd;"
      "border-radius:6px;background:#fff}.card h3{margin:0;font-size:14px}"
      ".card p{margin:4px 0;color:#445;font-size:12px}</style></head><body>";
  int elements = 0, card = 0;
  while (elements < 2000) {
    html += "<div class=row>";
    ++elements;
    for (int i = 0; i < 4 && elements < 2000; ++i, ++card) {
      html += "<div class=card><h3>Room " + std::to_string(card) +
              "</h3><p>A live room of the benchmark page with a line of text that wraps in "
              "narrow cards, about the size of a real room card's description text; it goes on "
              "long enough to wrap at least twice in a quarter of the window.</p>"
              "<a href='room?id=" + std::to_string(card) + "'>Watch</a></div>";
      elements += 4;
    }
    html += "</div>";
  }
  while (html.size() < 200 * 1024)
    html += "<!-- padding to the page's size -->";
  return html + "</body></html>";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

SIZE_T PrivateBytes() {
  // A real handle: Wine answers nothing for the current-process pseudo handle here.
  HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE,
                            GetCurrentProcessId());
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  if (!self || !GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                     sizeof(counters)))
    std::printf("no memory counters (error %lu)\n", GetLastError());
  if (self)
    CloseHandle(self);
  // Wine leaves PrivateUsage at 0; PagefileUsage is the process's committed private memory.
  return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

void Row(const char* label, const char* unit, const Stats& ours, const Stats& floor,
         const char* goal) {
  std::printf("ROW\t%s\t%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%s\n", label, unit, ours.median,
              ours.min, ours.max, floor.median, floor.min, floor.max, goal);
}

}  // namespace

int main(int argc, char** argv) {
  // argv[1]: the demo service's folder (its static files); argv[2]: the hall's markup as the
  // service serves it (bench_page.sh writes it).
  std::string demo = argc > 1 ? argv[1] : "tools/demo-service";
  std::string hallPath = argc > 2 ? argv[2] : "";
  std::map<std::string, std::string> files;
  for (const char* name : {"room1001.png", "room1002.png", "room1003.jpg", "demo.css"})
    files["http://demo.test/static/" + std::string(name)] = ReadFile(demo + "/static/" + name);
  auto loader = [&files](const std::string& url, std::string* body) {
    auto it = files.find(url);
    if (it == files.end())
      return false;
    *body = it->second;
    return true;
  };
  int warnings = 0;
  auto warn = [&warnings](const std::string& text) {
    if (warnings++ < 5)
      std::printf("warning: %s\n", text.c_str());
  };

  const std::string page = BigPage();
  std::printf("benchmark page: %zu bytes\n", page.size());
  // The memory row first, while the process's heap has not yet grown for the page: a heap
  // keeps what it freed, so later loads would reuse it and show nothing.
  {
    cefimpl::PageView view(loader, warn);
    view.Resize(1280, 800);
    view.SetMarkup("<html><body></body></html>", "http://demo.test/empty.html");
    PaintFrame(view);
    FrameSent(view);
    SIZE_T empty = PrivateBytes();
    view.SetMarkup(page, "http://demo.test/big.html");
    PaintFrame(view);
    FrameSent(view);
    SIZE_T loaded = PrivateBytes();
    std::printf("private bytes: %zu KB with an empty page, %zu KB with the page\n",
                static_cast<size_t>(empty / 1024), static_cast<size_t>(loaded / 1024));
    double held = (static_cast<double>(loaded) - empty) / 1024.0;
    Stats heldStats = {held, held, held};
    Stats none = {0, 0, 0};
    Row("memory the 200 KB page holds (private bytes over an empty page)", "KB", heldStats, none,
        "-");
  }


  std::vector<double> ours, floor;
  for (int round = 0; round < 15; ++round) {
    double start = Now();
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    floor.push_back((Now() - start) * 1e3);
    cefimpl::PageView view(loader, warn);
    view.Resize(1280, 800);
    start = Now();
    view.SetMarkup(page, "http://demo.test/big.html");
    PaintFrame(view);
    ours.push_back((Now() - start) * 1e3);
  }
  Row("page of 200 KB, 2,000 elements: markup to first painted frame vs gumbo parse alone", "ms",
      Summarise(ours), Summarise(floor), "<=3");

  // Growth over 1,000 loads of the hall, each a new page load (its pictures fetched again).
  std::string hall = hallPath.empty() ? std::string() : ReadFile(hallPath);
  if (hall.empty()) {
    std::printf("no hall markup given: the hall row is skipped\n");
    return 0;
  }
  cefimpl::PageView view(loader, warn);
  view.Resize(1480, 890);
  SIZE_T after10 = 0;
  for (int load = 1; load <= 1000; ++load) {
    view.SetMarkup(hall, "http://demo.test/gameLogin.action?n=" + std::to_string(load));
    PaintFrame(view);
    FrameSent(view);
    if (load == 10)
      after10 = PrivateBytes();
  }
  SIZE_T after1000 = PrivateBytes();
  std::printf("private bytes: %zu KB after 10 hall loads, %zu KB after 1,000\n",
              static_cast<size_t>(after10 / 1024), static_cast<size_t>(after1000 / 1024));
  double growth = (static_cast<double>(after1000) - after10) / 1024.0;
  Stats growthStats = {growth, growth, growth};
  Stats none = {0, 0, 0};
  Row("memory growth over loads 10 to 1,000 of the live hall", "KB", growthStats, none,
      "<=1024");
  std::printf("warnings: %d\n", warnings);
  return 0;
}
