/*
 * Finds a WebView2 runtime on the machine and loads its client DLL so the host can create an
 * environment from it. find_runtime first honours WEBVIEW2_BROWSER_EXECUTABLE_FOLDER as a
 * fixed-version runtime, and otherwise searches the registry for the newest installed runtime
 * whose folder holds the DLL. Library::load then loads that DLL and resolves its internal creation
 * export, and create_environment calls it with the runtime type remembered from the Runtime. Calls
 * go in that order: find_runtime, load, create_environment.
 */
#include "platform/windows/webview2_loader.hpp"

#include "platform/windows/wide.hpp"

#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace tovra::platform::win::webview2 {

namespace {

namespace fs = std::filesystem;

// Edge Update's product ID for the WebView2 runtime, under which it registers the installed
// version ("pv") and folder ("location"): per machine in the 32-bit view (Edge Update is a
// 32-bit program), per user under HKEY_CURRENT_USER.
constexpr wchar_t kClients[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// installed_runtime takes the parent of the path stored under this key's EBWebView value as a
// second candidate folder.
constexpr wchar_t kClientState[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientDll[] = L"EmbeddedBrowserWebView.dll";

// The runtime types the client DLL's entry point knows.
constexpr int kInstalledRuntime = 0;
// Chosen in create_environment from fixed_version_: fixed-version for a folder named by the
// environment variable, installed otherwise.
constexpr int kFixedVersionRuntime = 1;

// Reads one string value in the given registry view (0 for the default, or
// KEY_WOW64_32KEY/KEY_WOW64_64KEY); nothing comes back when the key or value is missing, is not
// REG_SZ or REG_EXPAND_SZ, or reads as empty. REG_EXPAND_SZ text is returned unexpanded.
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name,
                                          REGSAM view) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::wstring> result;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first query asks only for the type and the size in bytes.
    if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
        // Stored strings may lack a terminating null, so one extra zeroed wchar_t is allocated: 20
        // bytes give 11 characters, the last staying zero.
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                             &bytes) == ERROR_SUCCESS) {
            // Cuts at the first null, dropping any stored terminator and the padding.
            value.resize(wcsnlen(value.c_str(), value.size()));
            if (!value.empty()) {
                result = std::move(value);
            }
        }
    }
    RegCloseKey(opened);
    return result;
}

// Looks only for the x64 client DLL under EBWebView; a filesystem error counts as absent instead
// of throwing.
std::optional<fs::path> client_dll_in(const fs::path& runtime_folder) {
    std::error_code ec;
    const fs::path dll = runtime_folder / L"EBWebView" / L"x64" / kClientDll;
    if (fs::is_regular_file(dll, ec)) {
        return dll;
    }
    return std::nullopt;
}

// The version in the DLL's version resource ("128.0.2849.39"), or nothing.
std::optional<std::wstring> file_version(const fs::path& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
        return std::nullopt;
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info) {
        return std::nullopt;
    }
    // Each DWORD holds two 16-bit parts, high word first: a dwFileVersionMS with high word 128 and
    // low word 0 gives "128.0", then the two words of dwFileVersionLS follow.
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionLS));
}

// Version numbers are compared part by part as numbers; "" is the lowest.
bool older(const std::wstring& a, const std::wstring& b) {
    auto parts = [](const std::wstring& v) {
        std::array<unsigned long, 4> out{};
        std::size_t i = 0;
        for (std::size_t at = 0; at <= v.size() && i < out.size(); ++i) {
            const auto dot = v.find(L'.', at);
            out[i] = std::wcstoul(v.substr(at, dot - at).c_str(), nullptr, 10);
            if (dot == std::wstring::npos) {
                break;
            }
            at = dot + 1;
        }
        return out;
    };
    // std::array compares part by part, so "9.0" is older than "10.0", which plain text comparison
    // would get wrong.
    return parts(a) < parts(b);
}

std::optional<Runtime> installed_runtime() {
    struct Place {
        HKEY root;
        REGSAM view;
    };
    // On a tie, best is replaced only by a strictly newer version, so when two places register the
    // same version the earlier one, per user before per machine, is kept.
    const std::array<Place, 3> places{{
        {HKEY_CURRENT_USER, 0},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
    }};
    std::optional<Runtime> best;
    for (const auto& place : places) {
        const auto version = registry_text(place.root, kClients, L"pv", place.view);
        if (!version || *version == L"0.0.0.0") {
            continue; // "0.0.0.0" is what an uninstall leaves behind
        }
        std::vector<fs::path> folders;
        // Each place yields up to two candidate folders, location joined with the version and
        // EBWebView's parent; a candidate counts only if it holds the client DLL.
        if (auto location = registry_text(place.root, kClients, L"location", place.view)) {
            folders.push_back(fs::path(*location) / *version);
        }
        if (auto ebwebview = registry_text(place.root, kClientState, L"EBWebView", place.view)) {
            folders.push_back(fs::path(*ebwebview).parent_path());
        }
        for (const auto& folder : folders) {
            if (auto dll = client_dll_in(folder); dll && (!best || older(best->version, *version))) {
                best = Runtime{.client_dll = *dll, .version = *version, .fixed_version = false};
            }
        }
    }
    return best;
}

} // namespace

// When the variable is set, a folder without the client DLL is an error; the registry is not
// searched as a fallback.
std::expected<Runtime, std::string> find_runtime() {
    // The process's environment block, not the C library's copy of it taken at start-up.
    wchar_t named[MAX_PATH + 1]{};
    const DWORD length = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", named,
                                                 MAX_PATH + 1);
    // GetEnvironmentVariableW returns 0 when unset or empty, the character count when the value
    // fits, and the needed size including the null (at least MAX_PATH + 2) when it does not, so an
    // over-long value is skipped and the registry is searched instead.
    if (length > 0 && length <= MAX_PATH) {
        const fs::path folder(named);
        const auto dll = client_dll_in(folder);
        if (!dll) {
            return std::unexpected(std::string(kRuntimeMissing) + "\n(WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " +
                                   narrow(folder.wstring()) + ", which holds no WebView2 runtime.)");
        }
        return Runtime{
            .client_dll = *dll,
            .version = file_version(*dll).value_or(folder.filename().wstring()),
            .fixed_version = true,
        };
    }
    if (auto runtime = installed_runtime()) {
        return *runtime;
    }
    return std::unexpected(std::string(kRuntimeMissing));
}

std::expected<Library, std::string> Library::load(const Runtime& runtime) {
    // The DLL's own folder first for its dependencies, never the shell's or the working folder.
    HMODULE module = LoadLibraryExW(runtime.client_dll.c_str(), nullptr,
                                    LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        return std::unexpected(std::string(kRuntimeMissing) + "\n(" +
                               narrow(runtime.client_dll.wstring()) +
                               " could not be loaded: " + last_error_message() + ")");
    }
    // The DLL's internal creation export is resolved by name; a DLL lacking it is reported as a
    // runtime this build cannot use.
    auto create = reinterpret_cast<CreateInternalFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create) {
        return std::unexpected(std::string(kRuntimeMissing) + "\n(" +
                               narrow(runtime.client_dll.wstring()) +
                               " is not a WebView2 runtime this Tovra can use.)");
    }
    return Library(create, runtime.fixed_version);
}

// Starts creating an environment; the result comes through handler's Invoke. No folder, or an
// empty path, is passed as null.
HRESULT Library::create_environment(
    const std::optional<std::filesystem::path>& user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
    const std::wstring folder = user_data_folder ? user_data_folder->wstring() : std::wstring();
    // The runtime type follows fixed_version_, which load copied from the Runtime.
    return create_(true, fixed_version_ ? kFixedVersionRuntime : kInstalledRuntime,
                   folder.empty() ? nullptr : folder.c_str(), options, handler);
}

} // namespace tovra::platform::win::webview2
