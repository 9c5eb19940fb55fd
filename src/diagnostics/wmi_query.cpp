/*
 * Reads WMI class instances as text. The constructor connects a locator to ROOT\CIMV2 once and
 * keeps both interfaces. Each query runs a WQL SELECT, takes only the first instance and converts
 * the requested properties with VariantToText. It then releases the enumerator and instance, so
 * the same object can be queried again. When the constructor failed, m_services stays null and
 * every query returns false.
 */
#include "diagnostics/wmi_query.h"

#include <objbase.h>
#include <wbemcli.h>

#include <cwchar>

namespace {

// The WMI locator's class and interface.
const CLSID kWbemLocatorClass = {0x4590F811,
                                 0x1D3A,
                                 0x11D0,
                                 {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID kWbemLocatorInterface = {0xDC12A687,
                                   0x737F,
                                   0x11CF,
                                   {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// The last array index the VT_ARRAY | VT_I4 case turns into hex; the text stops there.
constexpr LONG kMaxArrayIndex = 519;

// Owns one BSTR copied from a std::wstring and frees it on scope exit, so the early returns below
// lose nothing.
class ScopedBstr {
 public:
  explicit ScopedBstr(const std::wstring& text) : m_bstr(SysAllocString(text.c_str())) {}
  ~ScopedBstr() { SysFreeString(m_bstr); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR Get() const { return m_bstr; }

 private:
  BSTR m_bstr;
};

}  // namespace

namespace zarvik {

// Turns a handful of VARIANT types into text in out. Any other type, VT_EMPTY and VT_NULL
// included, returns with out unchanged.
void VariantToText(const VARIANT& value, std::wstring& out) {
  switch (value.vt) {
    case VT_I4:
      out = std::to_wstring(value.lVal);
      return;
    case VT_UI4:
      out = std::to_wstring(value.ulVal);
      return;
    case VT_UI1:
      out = std::to_wstring(value.bVal);
      return;
    case VT_BSTR:
      // The length comes from SysStringLen, so a BSTR with embedded nulls is copied whole; a null
      // BSTR gives an empty text.
      out =
          value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
      return;
    case VT_BOOL:
      out = value.boolVal != VARIANT_FALSE ? L"是" : L"否";
      return;
    case VT_ARRAY | VT_BSTR: {
      // Only the first element is used, so an array of two names yields the first. An empty or
      // unreadable array leaves out empty.
      out.clear();
      SAFEARRAY* array = value.parray;
      LONG lower = 0, upper = -1;
      if (!array || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
          FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper < lower)
        return;
      BSTR first = nullptr;
      // SafeArrayGetElement hands back its own copy of the BSTR, freed here once it has been
      // copied into out.
      if (SUCCEEDED(SafeArrayGetElement(array, &lower, &first)) && first) {
        out.assign(first, SysStringLen(first));
        SysFreeString(first);
      }
      return;
    }
    case VT_ARRAY | VT_I4: {
      SAFEARRAY* array = value.parray;
      LONG lower = 0, upper = -1;
      if (!array || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
          FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return;
      void* data = nullptr;
      if (FAILED(SafeArrayAccessData(array, &data)))
        return;
      const BYTE* bytes = static_cast<const BYTE*>(data);
      // One byte per index: the array holds four times as many, so this never reads past it.
      for (LONG i = lower; i <= upper && i <= kMaxArrayIndex; ++i) {
        wchar_t hex[4];
        // Each byte becomes two upper-case hex digits, so 10 becomes "0A"; the 4-slot buffer holds
        // both and the terminator.
        swprintf(hex, 4, L"%02X", bytes[i - lower]);
        out += hex;
      }
      SafeArrayUnaccessData(array);
      return;
    }
    default:
      return;
  }
}

}  // namespace zarvik

CWmiQuery::CWmiQuery() {
  // Fails once the process has set its security; the result is deliberately ignored.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER,
                              kWbemLocatorInterface, reinterpret_cast<void**>(&m_locator)))) {
    m_locator = nullptr;
    return;
  }
  ScopedBstr resource(L"ROOT\\CIMV2");
  if (FAILED(m_locator->ConnectServer(resource.Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                      nullptr, &m_services))) {
    m_services = nullptr;
    return;
  }
  CoSetProxyBlanket(m_services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

CWmiQuery::~CWmiQuery() {
  ReleaseResult();
  if (m_services)
    m_services->Release();
  if (m_locator)
    m_locator->Release();
}

// Both pointers are nulled after release, so a second call, or the destructor after a query,
// releases nothing twice.
void CWmiQuery::ReleaseResult() {
  if (m_object) {
    m_object->Release();
    m_object = nullptr;
  }
  if (m_enumerator) {
    m_enumerator->Release();
    m_enumerator = nullptr;
  }
}

// Runs "SELECT * FROM <className>" and keeps its first instance in m_object; the caller reads
// it and then releases the result.
bool CWmiQuery::FetchFirst(const std::wstring& className) {
  if (!m_services)
    return false;
  ScopedBstr language(L"WQL");
  ScopedBstr query(L"SELECT * FROM " + className);
  // Both callers run ReleaseResult after every FetchFirst, failed or not, so whatever this
  // obtained is released.
  if (FAILED(m_services->ExecQuery(language.Get(), query.Get(),
                                   WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   &m_enumerator)) ||
      !m_enumerator)
    return false;
  ULONG returned = 0;
  // WBEM_INFINITE waits for the first instance. A class with no instances returns zero objects and
  // gives false.
  return SUCCEEDED(m_enumerator->Next(WBEM_INFINITE, 1, &m_object, &returned)) && returned == 1 &&
         m_object;
}

// One property of the fetched instance into out; false (out untouched) when it cannot be read.
bool CWmiQuery::ReadProperty(const wchar_t* name, std::wstring& out) {
  VARIANT value;
  VariantInit(&value);
  // m_object is used unchecked, so this must only run after FetchFirst returned true.
  const bool read = SUCCEEDED(m_object->Get(name, 0, &value, nullptr, nullptr));
  if (read)
    zarvik::VariantToText(value, out);
  VariantClear(&value);
  return read;
}

bool CWmiQuery::QueryFirst(
    const std::wstring& className,
    const std::vector<std::pair<const wchar_t*, std::wstring*>>& properties) {
  const bool found = FetchFirst(className);
  // A property that cannot be read leaves its string untouched and does not change the result,
  // which only says the instance was found.
  if (found) {
    for (const auto& property : properties)
      ReadProperty(property.first, *property.second);
  }
  ReleaseResult();
  return found;
}

bool CWmiQuery::Query(const std::wstring& className,
                      const std::wstring& property,
                      std::wstring& out) {
  // The short-circuit keeps ReadProperty from running without a fetched instance; the result is
  // true only when both steps succeed.
  const bool read = FetchFirst(className) && ReadProperty(property.c_str(), out);
  ReleaseResult();
  return read;
}
