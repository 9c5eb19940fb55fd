// The client's steps in the start-up trace of every process (trace_file/trace_file.h, shared with
// the engine, says how the file is written). With the environment variable ZARVIK_TRACE naming a
// file (child processes inherit it), each process appends its steps to that file as events of
// Chrome's Trace Event Format; the file opens in Perfetto or chrome://tracing and tools/trace-path
// prints its critical path. Without the variable nothing is opened or written: a span then costs
// one load of a flag. A file that cannot be opened leaves one ERROR line in the log.
#pragma once

#include <cstdint>
#include <string>

#include "trace_file/trace_file.h"

namespace zarvik {
namespace trace {

using trace_file::kTraceVariable;

// True when this process writes a trace (the variable is set and not empty).
bool On();
// Microseconds on the clock every process of the machine shares.
int64_t Now();

// A step from `start` to `end` (values of Now()).
void Complete(const char* name, int64_t start, int64_t end, const std::string& detail = {});
// A moment.
void Instant(const char* name, const std::string& detail = {});
// Names this process or the calling thread in the trace viewer.
void NameProcess(const char* name);
void NameThread(const char* name);
// The step from this process's creation until now: the loader, the DLLs and static set-up.
void SinceProcessStart(const char* name);

// A step that lasts as long as the object; nothing at all when the trace is off.
class Span {
 public:
  explicit Span(const char* name) : m_name(On() ? name : nullptr), m_start(m_name ? Now() : 0) {}
  ~Span() { End(); }
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  // Ends the step before the object goes (later calls and the destructor do nothing).
  void End() {
    if (m_name)
      Complete(m_name, m_start, Now());
    m_name = nullptr;
  }

 private:
  const char* m_name;
  int64_t m_start;
};

// For tests: forget what was read and opened, so that the next call reads the variable again;
// files are opened through `opener` (null: the real one), which returns a file handle or
// INVALID_HANDLE_VALUE and sets whether it created the file.
using FileOpener = trace_file::FileOpener;
void ResetForTesting(FileOpener opener);

}  // namespace trace
}  // namespace zarvik
