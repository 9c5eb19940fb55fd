#include "diagnostics/crash_reporter.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <mutex>

#include <CrashRpt.h>

#include "common/file_version.h"
#include "diagnostics/log.h"
#include "diagnostics/system_profile.h"
#include "diagnostics/trace.h"

namespace {

// All exception and signal handlers, restart after a crash, the user may attach files.
constexpr DWORD kReporterFlags =
    CR_INST_ALL_POSSIBLE_HANDLERS | CR_INST_APP_RESTART | CR_INST_ALLOW_ATTACH_MORE_FILES;
// Screenshots of the process's visible windows, JPEG, deletable by the user.
constexpr DWORD kScreenshotFlags =
    CR_AS_PROCESS_WINDOWS | CR_AS_USE_JPEG_FORMAT | CR_AS_ALLOW_DELETE;
constexpr int kScreenshotQuality = 10;
// The installation record as this build of the reporter knows it: 100 bytes in the 32-bit client
// (the reporter refuses any other size there), the natural layout in a 64-bit build.
constexpr WORD kInstallRecordSize = sizeof(CR_INSTALL_INFOW);
static_assert(kInstallRecordSize == 100 || sizeof(void*) != 4,
              "installation record of CrashRpt 1.4.2");

// The machine profile is read on a thread of its own: its WMI queries take seconds on some
// machines, and nothing on the way to the window needs them. Whichever comes last, the end of
// that read or the reporter's installation, adds the properties to the reporter in their order;
// nothing is added once the reporter is uninstalled. The lock keeps the two apart.
struct ProfileRead {
  std::wstring version;
  std::vector<std::pair<std::wstring, std::wstring>> properties;
};
std::mutex g_profileLock;  // guards the three values below
std::unique_ptr<ProfileRead> g_profileRead;  // the thread's result, once it has ended
bool g_reporterInstalled = false;
bool g_profileAdded = false;  // to the installation that is active
bool g_profileStarted = false;
HANDLE g_profileThread = nullptr;  // start-up thread only

// How long the update course waits for the profile before it goes on without it.
constexpr DWORD kProfileWaitMs = 30000;

// With the lock held: adds what was read to the installed reporter, once per installation.
void AddProfileLocked() {
  if (!g_profileRead || !g_reporterInstalled || g_profileAdded)
    return;
  for (const auto& property : g_profileRead->properties)
    crAddPropertyW(property.first.c_str(), property.second.c_str());
  g_profileAdded = true;
}

void ReadAndAddProfile(std::unique_ptr<ProfileRead> read) {
  // WMI needs COM on the thread; without it the profile texts keep their labels only.
  const bool com = SUCCEEDED(CoInitialize(nullptr));
  {
    zarvik::trace::Span span("system profile");
    read->properties = zarvik::CollectCrashProperties(read->version);
  }
  if (com)
    CoUninitialize();
  std::lock_guard<std::mutex> guard(g_profileLock);
  g_profileRead = std::move(read);
  AddProfileLocked();
}

DWORD WINAPI ProfileThread(void* parameter) {
  ReadAndAddProfile(std::unique_ptr<ProfileRead>(static_cast<ProfileRead*>(parameter)));
  return 0;
}

bool DirectoryExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

namespace zarvik {

std::wstring BuildCrashUrl(const std::wstring& webBaseUrl,
                           const std::wstring& version,
                           const std::wstring& osName) {
  return webBaseUrl + L"c/crashServlet?&ip=&version=" + version +
         L"&detail=&title=&callStack=&osVersion=" + osName + L"&browserVersion=&terminal=1";
}

std::wstring MakeCrashReportDir(const std::wstring& base) {
  std::wstring path = base;
  for (const wchar_t* level : {L"hollmere", L"Client", L"Lm", L"CrashRpt"}) {
    if (!path.empty() && path.back() != L'\\')
      path += L'\\';
    path += level;
    if (!DirectoryExists(path))
      SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  }
  return path;
}

std::vector<std::pair<std::wstring, std::wstring>> CollectCrashProperties(
    const std::wstring& version) {
  std::vector<std::pair<std::wstring, std::wstring>> properties;
  properties.emplace_back(L"SoundCard", GetSoundCardText());
  properties.emplace_back(L"VideoCard", GetVideoCardText());
  properties.emplace_back(L"CPU", GetProcessorName());
  properties.emplace_back(L"Memory", GetMemoryText());
  properties.emplace_back(L"ClientVersion", version);
  return properties;
}

}  // namespace zarvik

std::wstring GetCrashReportDir() {
  wchar_t base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base)))
    base[0] = L'\0';
  return zarvik::MakeCrashReportDir(base);
}

bool InstallCrashReporter(const std::wstring& webBaseUrl) {
  std::wstring version = GetFileVersionText();
  std::wstring osName = GetOsName();
  std::wstring url = zarvik::BuildCrashUrl(webBaseUrl, version, osName);
  zarvik::trace::Span folderSpan("crash report folder");
  std::wstring crashDir = GetCrashReportDir();
  folderSpan.End();

  CR_INSTALL_INFOW info;
  ZeroMemory(&info, sizeof(info));
  info.cb = kInstallRecordSize;
  info.pszAppName = L"Zarvik";
  info.pszAppVersion = version.c_str();
  info.pszUrl = url.c_str();
  info.uPriorities[CR_HTTP] = 3;
  info.uPriorities[CR_SMTP] = 0;
  info.uPriorities[CR_SMAPI] = 0;
  info.dwFlags = kReporterFlags;
  info.uMiniDumpType = MiniDumpNormal;
  info.pszErrorReportSaveDir = crashDir.c_str();
  // The reporter's library loads with this first call.
  zarvik::trace::Span installSpan("reporter handlers and sender");
  int result = crInstallW(&info);
  installSpan.End();
  if (result != 0) {
    LogLine(ERROR, "install crash reporter failed, code : ", result);
    return false;
  }

  crAddScreenshot2(kScreenshotFlags, kScreenshotQuality);
  {
    std::lock_guard<std::mutex> guard(g_profileLock);
    g_reporterInstalled = true;
    AddProfileLocked();  // read already
  }
  StartCrashProfile();  // unless start-up started it already
  return true;
}

void StartCrashProfile() {
  if (g_profileStarted)
    return;
  g_profileStarted = true;
  auto read = std::make_unique<ProfileRead>();
  read->version = GetFileVersionText();
  g_profileThread = CreateThread(nullptr, 0, ProfileThread, read.get(), 0, nullptr);
  if (g_profileThread) {
    read.release();  // the thread's now
    return;
  }
  // No thread: the profile is read here, as it always could be.
  LogLine(ERROR, "cannot start the machine profile thread, error : ", GetLastError());
  ReadAndAddProfile(std::move(read));
}

void WaitForCrashProfile() {
  if (!g_profileThread)
    return;
  const bool ended = WaitForSingleObject(g_profileThread, kProfileWaitMs) == WAIT_OBJECT_0;
  CloseHandle(g_profileThread);
  g_profileThread = nullptr;
  // A thread still reading adds its properties when it ends, unless the reporter is gone.
  if (!ended)
    LogLine(ERROR, "the machine profile was not read in time; crash reports go without it.");
}

void UninstallCrashReporter() {
  WaitForCrashProfile();
  std::lock_guard<std::mutex> guard(g_profileLock);
  g_reporterInstalled = false;
  g_profileAdded = false;
  crUninstall();
}
