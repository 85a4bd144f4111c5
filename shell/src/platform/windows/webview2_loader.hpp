#pragma once

// Finds the WebView2 runtime and creates an environment from it, without the SDK's loader DLL.
// Kept in this one file pair so that it can be replaced (by the SDK's static loader, say) without
// touching the window.

#include "platform/windows/webview2/webview2.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tovra::platform::win::webview2 {

// The sentence shown (in a message box and on stderr) when no runtime is found.
inline constexpr char kRuntimeMissing[] =
    "Tovra needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n"
    "Get it from Microsoft at https://developer.microsoft.com/microsoft-edge/webview2/ "
    "(the Evergreen Bootstrapper), install it, then start Tovra again.";

struct Runtime {
    // The runtime's client DLL, <runtime folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
    std::filesystem::path client_dll;
    // "128.0.2849.39"; the runtime checks the version an environment asks for against itself.
    std::wstring version;
    // Named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER rather than installed.
    bool fixed_version = false;
};

// The runtime to use: the folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when it is set (and
// then only that one: a named folder without a runtime is an error, never a silent fall-back), else
// the Evergreen runtime Edge Update registered per user or per machine. Every candidate is checked
// on disk, since registry entries outlive an uninstall. The error is kRuntimeMissing, with the
// reason after it when a named folder was wrong.
std::expected<Runtime, std::string> find_runtime();

// The loaded client DLL and its entry point. Loaded once per process; never unloaded (the runtime
// keeps threads of its own in it).
class Library {
  public:
    static std::expected<Library, std::string> load(const Runtime& runtime);

    // Starts creating an environment; `handler` is called on this (single-threaded apartment)
    // thread through its message queue.
    HRESULT create_environment(const std::optional<std::filesystem::path>& user_data_folder,
                               ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
        const;

  private:
    // The client DLL's export that the SDK's loader calls once it has found the runtime:
    // (checkRunningInstance, runtimeType, userDataFolder, options, handler).
    using CreateInternalFn = HRESULT(STDAPICALLTYPE*)(
        bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

    Library(CreateInternalFn create, bool fixed_version)
        : create_(create), fixed_version_(fixed_version) {}

    CreateInternalFn create_;
    bool fixed_version_;
};

} // namespace tovra::platform::win::webview2
