// The start-up trace file that every process of the client writes, the client's own code and the
// browser engine's alike. With the environment variable ZARVIK_TRACE naming a file (child
// processes inherit it), each process appends its steps to that file as events of Chrome's Trace
// Event Format, on the system-wide performance counter so that the processes line up. Without
// the variable nothing is opened or written: a check costs one load of a flag.
//
// Lines: an opening "[" line, then one JSON object and a comma per line (the closing "]" is
// optional in that format, so any number of processes can append to one file). Several
// processes share the file: it is opened for appending only, so the system puts every write at
// the end, and each event is one write of one whole line. The process that creates the file
// writes the opening line. One process holds the file open once, however many parts write.
#pragma once

#include <cstdint>
#include <string>

namespace trace_file {

constexpr wchar_t kTraceVariable[] = L"ZARVIK_TRACE";

struct TraceEvent {
  enum Kind { kComplete, kInstant, kProcessName, kThreadName };
  Kind kind = kComplete;
  std::string name;  // the step, or for the two name kinds the process's or thread's name
  int64_t ts = 0;    // microseconds on the system-wide clock
  int64_t dur = 0;   // complete events only
  uint32_t pid = 0;
  uint32_t tid = 0;
  std::string detail;              // optional: shown as the event's "detail" argument
  const char* category = "zarvik";  // the "cat" of steps and moments
};

// The opening line a new trace file starts with.
constexpr char kTraceFileHead[] = "[\n";

// One event as one line: a JSON object, a comma and "\n". Texts are escaped as JSON strings
// (quotes, backslashes and control characters); bytes of 0x80 and above pass as they are.
std::string FormatTraceEvent(const TraceEvent& event);
// `text` as the inside of a JSON string.
std::string EscapeTraceText(const std::string& text);

// True when this process writes a trace (the variable is set and not empty).
bool On();
// Microseconds on the clock every process of the machine shares.
int64_t Now();
// Writes `event` as this process's and the calling thread's (its pid and tid are filled in);
// the file is opened on the first event.
void Write(TraceEvent event);

// Told once, with the path and the system's error, when the file cannot be opened; the trace is
// an aid, so the process runs on without it.
using OpenFailureHandler = void (*)(const std::wstring& path, unsigned long error);
void SetOpenFailureHandler(OpenFailureHandler handler);

// For tests: forget what was read and opened, so that the next call reads the variable again;
// files are opened through `opener` (null: the real one), which returns a file handle or
// INVALID_HANDLE_VALUE and sets whether it created the file.
using FileOpener = void* (*)(const wchar_t* path, bool* created);
void ResetForTesting(FileOpener opener);

}  // namespace trace_file
