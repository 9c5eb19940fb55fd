/*
 * Start fills the process and thread handles and the id from CreateProcessW. Kill and WaitForExit
 * act through the process handle and do nothing useful without one, and the destructor checks with
 * a zero-timeout wait before killing.
 */
#include "support/child_process.h"

namespace zarvik_test {

ChildProcess::~ChildProcess() {
  if (m_process && WaitForSingleObject(m_process.Get(), 0) != WAIT_OBJECT_0)
    Kill();
}

bool ChildProcess::Start(const std::wstring& exe, const std::wstring& arguments, DWORD flags) {
  // The path is quoted so spaces in it cannot split the first argument.
  std::wstring commandLine = L"\"" + exe + L"\"";
  if (!arguments.empty())
    commandLine += L" " + arguments;
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into its command line, so the call gets the string's mutable buffer
  // rather than c_str().
  if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr,
                      nullptr, &startup, &info))
    return false;
  m_process.Reset(info.hProcess);
  m_thread.Reset(info.hThread);
  m_id = info.dwProcessId;
  return true;
}

bool ChildProcess::StartOwnTest(const std::wstring& test) {
  return Start(OwnProgramPath(),
               L"--gtest_filter=" + test + L" --gtest_also_run_disabled_tests --gtest_brief=1",
               CREATE_NO_WINDOW);
}

void ChildProcess::Kill(UINT exitCode) {
  if (!m_process)
    return;
  TerminateProcess(m_process.Get(), exitCode);
  WaitForSingleObject(m_process.Get(), 10000);
}

DWORD ChildProcess::WaitForExit(DWORD timeoutMs) {
  // STILL_ACTIVE also comes back when there is no process or the wait timed out.
  DWORD code = STILL_ACTIVE;
  if (m_process && WaitForSingleObject(m_process.Get(), timeoutMs) == WAIT_OBJECT_0)
    GetExitCodeProcess(m_process.Get(), &code);
  return code;
}

void ChildProcess::Forget() {
  m_process.Reset();
  m_thread.Reset();
}

std::wstring OwnProgramPath() {
  wchar_t path[MAX_PATH] = {};
  // A null module names the running executable; a path longer than MAX_PATH comes back truncated.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

}  // namespace zarvik_test
