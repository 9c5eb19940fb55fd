/*
 * Writes the engine's start-up steps to the trace file under the category "engine". It records
 * complete events with a start and a duration, and it names threads. TraceFirstSpan records a step
 * only the first time its name is seen in this process. A shared set, guarded by a mutex, records
 * those names across threads.
 */
#include "src/common/trace_events.h"

#include <mutex>
#include <set>

#include "trace_file/trace_file.h"

namespace cefimpl {

namespace {

std::mutex g_firstsLock;
// The set is keyed by the name's text, so two different pointers to equal strings count as the
// same step.
std::set<std::string> g_firstsTaken;  // the names of the first-only steps begun so far

void WriteEngineEvent(trace_file::TraceEvent event) {
  event.category = "engine";
  trace_file::Write(std::move(event));
}

}  // namespace

bool TraceOn() {
  return trace_file::On();
}

int64_t TraceNow() {
  return trace_file::Now();
}

void TraceComplete(const char* name, int64_t start, int64_t end, const std::string& detail) {
  // When tracing is off, nothing is built or written.
  if (!TraceOn() || !name)
    return;
  trace_file::TraceEvent event;
  event.kind = trace_file::TraceEvent::kComplete;
  event.name = name;
  event.ts = start;
  // Both times come from TraceNow, so the duration is in the same microseconds.
  event.dur = end - start;
  event.detail = detail;
  WriteEngineEvent(std::move(event));
}

void TraceThreadName(const char* name) {
  if (!TraceOn() || !name)
    return;
  trace_file::TraceEvent event;
  event.kind = trace_file::TraceEvent::kThreadName;
  event.name = name;
  WriteEngineEvent(std::move(event));
}

TraceFirstSpan::TraceFirstSpan(const char* name, bool when) : m_name(nullptr), m_start(0) {
  // Unless the span is recorded, m_name stays null and the destructor writes nothing.
  if (!when || !TraceOn() || !name)
    return;
  {
    std::lock_guard<std::mutex> guard(g_firstsLock);
    // insert reports false when the name is already present, so only the first span of each name
    // in the process gets a start time.
    if (!g_firstsTaken.insert(name).second)
      return;
  }
  m_name = name;
  m_start = TraceNow();
}

TraceFirstSpan::~TraceFirstSpan() {
  if (m_name)
    TraceComplete(m_name, m_start, TraceNow(), std::string());
}

}  // namespace cefimpl
