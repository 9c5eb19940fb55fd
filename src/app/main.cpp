// Entry point of zarvik.exe. Every copy of the executable starts here: the game starts the
// browser process with five start arguments, the engine starts its sub-processes with the switch
// "type". The entry decides the role and hands over.
#include <windows.h>
#include <delayimp.h>
#include <objbase.h>

#include <curl/curl.h>

#include "app/browser_process.h"
#include "app/early_settle.h"
#include "app/process_scope.h"
#include "app/update_course.h"
#include "common/module_path.h"
#include "diagnostics/trace.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot);

// The delay-import descriptors of the stand-in DLLs (cmake/delay_import.cmake names them).
extern "C" const ImgDelayDescr kDuilibDelay __asm__("__DELAY_IMPORT_DESCRIPTOR_libduilib_delay_a");
extern "C" const ImgDelayDescr kVoiceDelay __asm__(
    "__DELAY_IMPORT_DESCRIPTOR_libagora_rtc_sdk_delay_a");
extern "C" const ImgDelayDescr kCrashReporterDelay __asm__(
    "__DELAY_IMPORT_DESCRIPTOR_libcrashrpt_delay_a");

namespace {

// Loads one delay-loaded DLL and fills every slot of its import table. The linker leaves the
// slots of a 32-bit delay-import library empty instead of pointing them at their loading thunks,
// so there the first call into the DLL would jump to address 0; the slots are therefore bound
// here, once the earlier update is settled and before anything calls into the DLL. A function
// the DLL lacks raises the loader's exception, as a first call would have.
void BindDelayLoadedDll(const ImgDelayDescr& descriptor) {
  BYTE* image = reinterpret_cast<BYTE*>(&__ImageBase);
  auto* slots = reinterpret_cast<FARPROC*>(image + descriptor.rvaIAT);
  auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(image + descriptor.rvaINT);
  for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i)
    __delayLoadHelper2(&descriptor, &slots[i]);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // The start-up trace (ZARVIK_TRACE), off unless asked for: this process's start so far.
  zarvik::trace::SinceProcessStart("process start");
  const bool browserProcess = StartsBrowserProcess(GetCommandLineW());

  // Before anything else, and before any stand-in DLL is loaded: the browser process settles
  // what an earlier update left (early_settle.h). Its log lines wait for the log file.
  if (browserProcess) {
    zarvik::trace::Span span("earlier update settled");
    SettleUpdateFirst(zarvik::ModuleDirectory(instance), kUpdateMutexName);
  }

  BindDelayLoadedDll(kDuilibDelay);
  BindDelayLoadedDll(kVoiceDelay);
  BindDelayLoadedDll(kCrashReporterDelay);

  if (FAILED(CoInitialize(nullptr)))
    return 0;
  // libcurl's global set-up is not thread-safe: it runs here, once, before the engine, the crash
  // reporter and the update course start the threads that make transfers.
  const CURLcode curlReady = curl_global_init(CURL_GLOBAL_DEFAULT);

  ProcessScope process(instance);
  int subProcessResult = process.ExecuteSubProcess();
  if (subProcessResult >= 0)
    return subProcessResult;  // a sub-process that has finished
  return RunBrowserProcess(instance, curlReady, process);
}
