/*
 * A thin layer over trace_file. Each call checks On() and, except SinceProcessStart, a non-null
 * name, then fills one TraceEvent of its kind and hands it to WriteEvent. WriteEvent routes open
 * failures to the client's log before passing the event to trace_file::Write.
 */
#include "diagnostics/trace.h"

#include <windows.h>

#include "common/encoding.h"
#include "diagnostics/log.h"

namespace zarvik {
namespace trace {

using trace_file::TraceEvent;

namespace {

void LogOpenFailure(const std::wstring& path, unsigned long error) {
  LogLine(ERROR, "trace: cannot open ", WideToAnsi(path), ", error ", error,
          "; no trace is written.");
}

// The static's initializer runs once per process, before the first write, so the failure handler
// is set before any open of the trace file is tried.
void WriteEvent(TraceEvent event) {
  // The client's log hears of a trace file that cannot be opened, whoever opens it first.
  static const bool routed = (trace_file::SetOpenFailureHandler(&LogOpenFailure), true);
  (void)routed;
  trace_file::Write(std::move(event));
}

}  // namespace

bool On() {
  return trace_file::On();
}

int64_t Now() {
  return trace_file::Now();
}

void Complete(const char* name, int64_t start, int64_t end, const std::string& detail) {
  if (!On() || !name)
    return;
  TraceEvent event;
  event.kind = TraceEvent::kComplete;
  event.name = name;
  event.ts = start;
  // dur holds end minus start in Now() microseconds: with start 1000 and end 1750 the step lasts
  // 750.
  event.dur = end - start;
  event.detail = detail;
  WriteEvent(std::move(event));
}

void Instant(const char* name, const std::string& detail) {
  if (!On() || !name)
    return;
  TraceEvent event;
  event.kind = TraceEvent::kInstant;
  event.name = name;
  event.ts = Now();
  event.detail = detail;
  WriteEvent(std::move(event));
}

void NameProcess(const char* name) {
  if (!On() || !name)
    return;
  TraceEvent event;
  event.kind = TraceEvent::kProcessName;
  event.name = name;
  WriteEvent(std::move(event));
}

void NameThread(const char* name) {
  if (!On() || !name)
    return;
  TraceEvent event;
  event.kind = TraceEvent::kThreadName;
  event.name = name;
  WriteEvent(std::move(event));
}

void SinceProcessStart(const char* name) {
  if (!On())
    return;
  // Now() is read first so the step ends at this call on the shared clock, while its length comes
  // from the system clock.
  const int64_t now = Now();
  FILETIME creation, exit, kernel, user, current;
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
    return;
  GetSystemTimeAsFileTime(&current);
  auto ticks = [](const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  // Both system times count 100 ns; a clock step between them would make a nonsense length.
  const int64_t elapsed = (ticks(current) - ticks(creation)) / 10;
  // Dividing the 100 ns ticks by 10 gives microseconds. A process created 0.25 s ago is 2,500,000
  // ticks, or 250,000 µs, so the step runs from now − 250,000 to now. A negative length or one
  // over an hour writes nothing.
  if (elapsed < 0 || elapsed > 3600LL * 1000000)
    return;
  Complete(name, now - elapsed, now);
}

void ResetForTesting(FileOpener opener) {
  trace_file::ResetForTesting(opener);
}

}  // namespace trace
}  // namespace zarvik
