/*
 * Turns trace events into JSON lines and appends them to the file the trace variable names. On()
 * reads the variable once and caches the result in an atomic, so later checks cost one load.
 * Write() fills in the calling process and thread ids, formats the event and hands the line to
 * WriteLine. WriteLine opens the file lazily under the same lock that guards the path and handle.
 */
#include "trace_file/trace_file.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace trace_file {

namespace {

// Appending only: the system puts each write at the end of the file, whoever else appends.
void* OpenTraceFile(const wchar_t* path, bool* created) {
  // OPEN_ALWAYS both creates and opens the file; on success it leaves ERROR_ALREADY_EXISTS only
  // when the file was already there, which is how `created` is told apart.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  *created = file != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
  return file;
}

enum Mode : int { kUnknown = -1, kOff = 0, kOn = 1 };
// kUnknown until the first On() call reads the variable; ResetForTesting returns it to kUnknown.
std::atomic<int> g_mode{kUnknown};
std::atomic<OpenFailureHandler> g_openFailure{nullptr};

std::mutex g_lock;  // guards everything below
FileOpener g_opener = &OpenTraceFile;
HANDLE g_file = INVALID_HANDLE_VALUE;
bool g_openTried = false;
std::wstring g_path;

// Takes the lock and checks the mode again, so that two racing first calls read the variable only
// once.
int ReadMode() {
  std::lock_guard<std::mutex> guard(g_lock);
  int mode = g_mode.load();
  if (mode != kUnknown)
    return mode;
  std::vector<wchar_t> value(MAX_PATH + 1);
  DWORD length =
      GetEnvironmentVariableW(kTraceVariable, value.data(), static_cast<DWORD>(value.size()));
  // On a short buffer, GetEnvironmentVariableW returns the size it needs, counting the terminating
  // null; the second call uses a buffer of that size.
  if (length >= value.size()) {
    value.resize(length + 1);
    length =
        GetEnvironmentVariableW(kTraceVariable, value.data(), static_cast<DWORD>(value.size()));
  }
  // A length of 0 means the variable is unset or empty, and both cases turn the trace off.
  if (length > 0 && length < value.size()) {
    g_path.assign(value.data(), length);
    mode = kOn;
  } else {
    mode = kOff;
  }
  g_mode.store(mode);
  return mode;
}

// Writes one whole line with one write; opens the file on the first line.
void WriteLine(const std::string& line) {
  std::unique_lock<std::mutex> guard(g_lock);
  if (!g_openTried) {
    // Set before the open is attempted, so a failed open is neither retried nor reported twice.
    g_openTried = true;
    bool created = false;
    g_file = static_cast<HANDLE>(g_opener(g_path.c_str(), &created));
    if (g_file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      const std::wstring path = g_path;
      // std::mutex is not recursive, so a handler that traced while the lock was held would
      // deadlock.
      guard.unlock();  // the handler may write a log line, which may be traced itself
      if (OpenFailureHandler handler = g_openFailure.load())
        handler(path, error);
      return;
    }
    // Only the process that created the file writes the "[" line, so appending processes never
    // repeat it.
    if (created) {
      DWORD written = 0;
      WriteFile(g_file, kTraceFileHead, sizeof(kTraceFileHead) - 1, &written, nullptr);
    }
  }
  if (g_file == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  // A failed write loses that event only; nothing else depends on it.
  WriteFile(g_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

std::string EscapeTraceText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatTraceEvent(const TraceEvent& e) {
  const std::string ids = "\"pid\":" + std::to_string(e.pid) + ",\"tid\":" + std::to_string(e.tid);
  const std::string category = EscapeTraceText(e.category ? e.category : "");
  std::string line;
  switch (e.kind) {
    // Metadata events ("ph":"M") carry their name in args, so no timestamp and no category are
    // written for them.
    case TraceEvent::kProcessName:
    case TraceEvent::kThreadName:
      line = std::string("{\"name\":\"") +
             (e.kind == TraceEvent::kProcessName ? "process_name" : "thread_name") +
             "\",\"ph\":\"M\"," + ids + ",\"args\":{\"name\":\"" + EscapeTraceText(e.name) + "\"}";
      break;
    case TraceEvent::kInstant:
      line = "{\"name\":\"" + EscapeTraceText(e.name) + "\",\"cat\":\"" + category +
             "\",\"ph\":\"i\",\"s\":\"t\",\"ts\":" + std::to_string(e.ts) + "," + ids;
      break;
    case TraceEvent::kComplete:
      line = "{\"name\":\"" + EscapeTraceText(e.name) + "\",\"cat\":\"" + category +
             "\",\"ph\":\"X\",\"ts\":" + std::to_string(e.ts) +
             ",\"dur\":" + std::to_string(e.dur < 0 ? 0 : e.dur) + "," + ids;
      break;
  }
  // Metadata events already use args for the name, so a detail is added only to steps and
  // instants.
  if (!e.detail.empty() && e.kind != TraceEvent::kProcessName && e.kind != TraceEvent::kThreadName)
    line += ",\"args\":{\"detail\":\"" + EscapeTraceText(e.detail) + "\"}";
  line += "},\n";
  return line;
}

bool On() {
  int mode = g_mode.load(std::memory_order_relaxed);
  if (mode == kUnknown)
    mode = ReadMode();
  return mode == kOn;
}

int64_t Now() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 1;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const int64_t c = counter.QuadPart;
  // Whole seconds and the remainder are scaled apart so that c * 1000000 cannot overflow. For
  // example, frequency 10,000,000 and c 25,000,000 give 2,000,000 + 500,000 = 2,500,000 µs.
  return c / frequency * 1000000 + c % frequency * 1000000 / frequency;
}

// Any pid and tid the caller set are overwritten with the current ones.
void Write(TraceEvent event) {
  if (!On())
    return;
  event.pid = GetCurrentProcessId();
  event.tid = GetCurrentThreadId();
  WriteLine(FormatTraceEvent(event));
}

void SetOpenFailureHandler(OpenFailureHandler handler) {
  g_openFailure.store(handler);
}

void ResetForTesting(FileOpener opener) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_file != INVALID_HANDLE_VALUE)
    CloseHandle(g_file);
  g_file = INVALID_HANDLE_VALUE;
  g_openTried = false;
  g_path.clear();
  g_opener = opener ? opener : &OpenTraceFile;
  // Cleared last, so the next On() reads the variable again under the new opener.
  g_mode.store(kUnknown);
}

}  // namespace trace_file
