// Entry point of zarvik.exe. Every copy of the executable starts here: the game starts the
// browser process with five start arguments, the engine starts its sub-processes with the switch
// "type". The entry decides the role and hands over.
#include <windows.h>
#include <delayimp.h>
#include <objbase.h>

#include <cstdint>
#include <cstring>

#include <curl/curl.h>

#include "app/browser_process.h"
#include "app/early_settle.h"
#include "app/process_scope.h"
#include "app/update_course.h"
#include "common/module_path.h"
#include "diagnostics/trace.h"

#if defined(__i386__)
extern "C" IMAGE_DOS_HEADER __ImageBase;

// The delay-import descriptors of the stand-in DLLs and their tail-merge thunks, which load the
// DLL and fill one slot (cmake/delay_import.cmake names them).
extern "C" const ImgDelayDescr kDuilibDelay __asm__("__DELAY_IMPORT_DESCRIPTOR_libduilib_delay_a");
extern "C" const ImgDelayDescr kVoiceDelay __asm__(
    "__DELAY_IMPORT_DESCRIPTOR_libagora_rtc_sdk_delay_a");
extern "C" const ImgDelayDescr kCrashReporterDelay __asm__(
    "__DELAY_IMPORT_DESCRIPTOR_libcrashrpt_delay_a");
extern "C" void DuilibTailMerge() __asm__("___tailMerge_libduilib_delay_a");
extern "C" void VoiceTailMerge() __asm__("___tailMerge_libagora_rtc_sdk_delay_a");
extern "C" void CrashReporterTailMerge() __asm__("___tailMerge_libcrashrpt_delay_a");

namespace {

// The 32-bit linker leaves the slots of a delay-import library empty instead of pointing each
// at its loading thunk, so the first call into a stand-in DLL would jump to address 0. Each
// empty slot gets that thunk here ("mov eax, <slot>; jmp <tail merge>", as the library's own
// would be): the DLL still loads at the first call into it, after the earlier update is settled,
// and a program that never calls into it never loads it.
void ArmDelayLoadSlots(const ImgDelayDescr& descriptor, void (*tailMerge)()) {
  BYTE* image = reinterpret_cast<BYTE*>(&__ImageBase);
  auto* slots = reinterpret_cast<FARPROC*>(image + descriptor.rvaIAT);
  auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(image + descriptor.rvaINT);
  size_t count = 0;
  while (names[count].u1.AddressOfData != 0)
    ++count;
  const size_t kThunk = 10;
  if (count == 0)
    return;
  auto* code = static_cast<BYTE*>(
      VirtualAlloc(nullptr, count * kThunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!code)
    return;
  for (size_t i = 0; i < count; ++i) {
    if (slots[i])
      continue;  // a linker that fills the slots itself
    BYTE* thunk = code + i * kThunk;
    FARPROC* slot = &slots[i];
    const auto jump = static_cast<int32_t>(reinterpret_cast<BYTE*>(tailMerge) - (thunk + kThunk));
    thunk[0] = 0xB8;  // mov eax, slot
    memcpy(thunk + 1, &slot, 4);
    thunk[5] = 0xE9;  // jmp rel32
    memcpy(thunk + 6, &jump, 4);
    *slot = reinterpret_cast<FARPROC>(thunk);
  }
  DWORD previous = 0;
  VirtualProtect(code, count * kThunk, PAGE_EXECUTE_READ, &previous);
  FlushInstructionCache(GetCurrentProcess(), code, count * kThunk);
}

}  // namespace
#endif

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // The start-up trace (ZARVIK_TRACE), off unless asked for: this process's start so far.
#if defined(__i386__)
  ArmDelayLoadSlots(kDuilibDelay, DuilibTailMerge);
  ArmDelayLoadSlots(kVoiceDelay, VoiceTailMerge);
  ArmDelayLoadSlots(kCrashReporterDelay, CrashReporterTailMerge);
#endif
  zarvik::trace::SinceProcessStart("process start");
  const bool browserProcess = StartsBrowserProcess(GetCommandLineW());

  // Before anything else, and before any stand-in DLL is loaded: the browser process settles
  // what an earlier update left (early_settle.h). Its log lines wait for the log file.
  if (browserProcess) {
    zarvik::trace::Span span("earlier update settled");
    SettleUpdateFirst(zarvik::ModuleDirectory(instance), kUpdateMutexName);
  }

  zarvik::trace::Span comSpan("COM");
  if (FAILED(CoInitialize(nullptr)))
    return 0;
  comSpan.End();
  // libcurl's global set-up is not thread-safe: it runs here, once, before the engine, the crash
  // reporter and the update course start the threads that make transfers.
  zarvik::trace::Span curlSpan("libcurl set up");
  const CURLcode curlReady = curl_global_init(CURL_GLOBAL_DEFAULT);
  curlSpan.End();

  zarvik::trace::Span roleSpan("process role");
  ProcessScope process(instance);
  roleSpan.End();
  int subProcessResult = process.ExecuteSubProcess();
  if (subProcessResult >= 0)
    return subProcessResult;  // a sub-process that has finished
  return RunBrowserProcess(instance, curlReady, process);
}
