#include "platform/opener.hpp"

#include "platform/windows/wide.hpp"

#include <cstdio>
#include <cwctype>

#include <windows.h>
// These build on windows.h.
#include <objbase.h>
#include <shellapi.h>

namespace tovra::platform {

namespace {

// "scheme:" with a scheme of two or more characters. ShellExecute runs a program when handed a
// path, and "C:\…" would pass for a one-letter scheme, so only a real address goes on.
bool has_url_scheme(std::wstring_view uri) {
    const auto colon = uri.find(L':');
    if (colon == std::wstring_view::npos || colon < 2 || !std::iswalpha(uri[0])) {
        return false;
    }
    for (const wchar_t c : uri.substr(0, colon)) {
        if (!(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.') || c > 0x7f) {
            return false;
        }
    }
    return true;
}

// Some handlers behind ShellExecute are COM objects; the calling thread needs COM.
class ComScope {
  public:
    ComScope()
        : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope() {
        if (ok_) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    bool ok_;
};

} // namespace

bool open_uri(const std::string& uri) {
    const auto wide = win::widen(uri);
    if (!wide || !has_url_scheme(*wide)) {
        std::fprintf(stderr, "tovra: could not open a link in the browser: not an address\n");
        return false;
    }
    ComScope com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error dialogs: a failure is the caller's to report.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = wide->c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        std::fprintf(stderr, "tovra: could not open a link in the browser: %s\n",
                     win::last_error_message().c_str());
        return false;
    }
    return true;
}

} // namespace tovra::platform
