/*
 * Declares, as plain C++ abstract structs, the WebView2 COM interfaces, enums and entry-point type
 * the host uses to create a browser environment, host a web view in a window, and trade requests,
 * messages and events with it. Control runs from the environment-creation function type at the
 * end, through completion handlers that deliver an environment and then a controller, to the
 * controller's ICoreWebView2, whose add_* methods register the host's event handlers. Each
 * interface carries its ID as a compile-time constant for QueryInterface. Each struct's virtual
 * methods map one to one onto vtable slots, so their order and count are the binary contract and
 * must not change.
 */
#pragma once

// The WebView2 COM interfaces the web view host uses, declared here from the platform's published
// binary interface. Interface IDs, method order and enum values match the WebView2 SDK
// 1.0.2849.39 headers (runtime 128.0.2849.39 and later; every interface here is older than that
// and unchanged since its release). Each declaration was checked against two independent public
// declarations; SOURCES.md beside this file lists them.
//
// Only what the host uses is spelled out. A method it does not call keeps its vtable slot as a
// placeholder named `unused_<method>`, taking no arguments: the runtime never calls into the host
// through these interfaces, and the host never calls a placeholder, so only the slot matters.
// A stand-in runtime implements the placeholders too (returning E_NOTIMPL).
//
// Strings the runtime returns through LPWSTR* are allocated with CoTaskMemAlloc and are the
// caller's to free; strings passed in are borrowed for the call.

#include "platform/windows/com.hpp"

#include <eventtoken.h>
#include <objidl.h>
#include <windows.h>

namespace tovra::platform::win::webview2 {

using com::guid;

// --- Enums (int-sized, as MIDL lays them out) ---------------------------------------------------

enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
    // Passed with a URI to AddWebResourceRequestedFilter and RemoveWebResourceRequestedFilter, and
    // read back from a request's event arguments through get_ResourceContext.
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Read from ICoreWebView2ProcessFailedEventArgs inside a ProcessFailed handler to tell which kind
// of runtime process failed.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// The only argument of ICoreWebView2Controller::MoveFocus.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// --- Forward declarations -----------------------------------------------------------------------

struct ICoreWebView2;
// Declared ahead so the handler interfaces below can take pointers to interfaces defined later; a
// pointer to an incomplete type is all a virtual method's signature needs.
struct ICoreWebView2Controller;
struct ICoreWebView2Deferral;
struct ICoreWebView2Environment;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2CustomSchemeRegistration;

// --- Completion and event handlers (implemented by the host) -----------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // The ID a QueryInterface implementation compares against for this handler; com::guid builds
    // it from the text during compilation, since a static constexpr member must be a constant
    // expression.
    static constexpr GUID iid = guid("4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D");
    // Called by the runtime when environment creation ends; result is meaningful only when
    // errorCode is a success code, and a handler that keeps it must AddRef it, since COM
    // in-parameters are borrowed.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Environment* result) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr GUID iid = guid("6C4819F3-C9B7-4260-8127-C9F5BDE7F68C");
    // Delivers the controller for the window given to CreateCoreWebView2Controller; the web view
    // itself is then reached through the controller's get_CoreWebView2.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Controller* result) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr GUID iid = guid("B99369F3-9B11-47B5-BC6F-8E7895FCEA17");
    // id names the added script and is the value RemoveScriptToExecuteOnDocumentCreated takes to
    // remove it again; it is borrowed, so it must be copied to outlive Invoke.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr GUID iid = guid("49511172-CC67-4BCA-9923-137112F4C4CC");
    // resultObjectAsJson is the script's result as JSON text, borrowed for the length of the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr GUID iid = guid("57213F19-00E6-49FA-8E07-898EA01ECBD2");
    // Every event handler here has this shape: the sender web view and the event's arguments, both
    // passed in and so borrowed by the handler.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr GUID iid = guid("9ADBE429-F36D-432B-9DDC-F8881FBD76E3");
    // One handler type serves both add_NavigationStarting and add_FrameNavigationStarting, so a
    // single implementation may be handed top-level and child-frame navigations alike.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr GUID iid = guid("D4C185FE-C81C-4989-97AF-2D3FA7AB5651");
    // The args' Handled and NewWindow properties are how the host decides what becomes of a page's
    // request for a new window.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr GUID iid = guid("79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1");
    // The failed process's kind comes from the args' get_ProcessFailedKind.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr GUID iid = guid("AB00B74C-15F1-4646-80E8-E76341D25D71");
    // Raised for requests matching a filter added with AddWebResourceRequestedFilter; the handler
    // answers through put_Response on the args.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// --- Environment options (implemented by the host) ----------------------------------------------

struct ICoreWebView2EnvironmentOptions : IUnknown {
    // The host implements these, so the runtime is the caller of each getter: by COM's rule for
    // out strings, every value returned must be a fresh CoTaskMemAlloc copy that the runtime then
    // frees.
    static constexpr GUID iid = guid("2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5");
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Custom scheme registrations. Derives from IUnknown, not from the earlier options interfaces:
// the runtime asks the options object for it by ID.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
    static constexpr GUID iid = guid("AC52D13F-0D38-475A-9DCA-876580D6793E");
    // `*schemeRegistrations` is a CoTaskMemAlloc'd array of `*count` added references.
    virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) = 0;
};

// Describes one custom scheme to the runtime; it sits among the host-implemented options, so its
// getters follow the same CoTaskMemAlloc rule for what they hand out.
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
    static constexpr GUID iid = guid("D60AC92C-37A6-4B26-A39E-95CFE59047BB");
    virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* schemeName) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* treatAsSecure) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) = 0;
    // `*allowedOrigins` is a CoTaskMemAlloc'd array of CoTaskMemAlloc'd strings.
    virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* allowedOriginsCount,
                                                        LPWSTR** allowedOrigins) = 0;
    // allowedOrigins is an array of allowedOriginsCount borrowed strings; an implementation that
    // keeps them must copy each one.
    virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 allowedOriginsCount,
                                                        LPCWSTR* allowedOrigins) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* hasAuthorityComponent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL hasAuthorityComponent) = 0;
};

// --- Runtime objects ----------------------------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
    static constexpr GUID iid = guid("B96D755E-0319-4E92-A296-23436F46A1FC");
    // Asynchronous: the controller arrives later through handler's Invoke, hosted in parentWindow.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // Builds a response object for a WebResourceRequested handler to pass to put_Response;
    // statusCode and reasonPhrase make the status line, headers carries the response headers as
    // one string, and the new object comes back with a reference the caller must release.
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                              LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
    // A placeholder pair keeps the two slots of an event the host does not subscribe to.
    virtual HRESULT STDMETHODCALLTYPE unused_add_NewBrowserVersionAvailable() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_NewBrowserVersionAvailable() = 0;
};

// Governs how the web view sits in its parent window: visibility, bounds, focus and parent; the
// browser view itself is reached through get_CoreWebView2.
struct ICoreWebView2Controller : IUnknown {
    static constexpr GUID iid = guid("4D00C0D1-9434-4EB6-8078-8697A560334F");
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    // The zoom members are placeholders yet still fill five slots between put_Bounds and
    // MoveFocus; dropping one would shift MoveFocus and every later method onto the wrong runtime
    // function.
    virtual HRESULT STDMETHODCALLTYPE unused_get_ZoomFactor() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_put_ZoomFactor() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_ZoomFactorChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ZoomFactorChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_SetBoundsAndZoomFactor() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_MoveFocusRequested() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_MoveFocusRequested() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_GotFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_GotFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_LostFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_LostFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_AcceleratorKeyPressed() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_AcceleratorKeyPressed() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The returned ICoreWebView2 carries an added reference that the caller must release.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// The browser view itself: navigation, scripts, messages with the page, resource interception and
// events, with placeholders holding the slots of members in between that the host leaves alone.
struct ICoreWebView2 : IUnknown {
    static constexpr GUID iid = guid("76ECEACB-0462-4D94-AC83-423A6793775E");
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_NavigateToString() = 0;
    // Each add_* fills token; passing that same token to the matching remove_* unregisters the
    // handler.
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_ContentLoading() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ContentLoading() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_SourceChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_SourceChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_HistoryChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_HistoryChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_NavigationCompleted() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_NavigationCompleted() = 0;
    // Navigations of child frames; takes the same handler type as NavigationStarting.
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_FrameNavigationCompleted() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_FrameNavigationCompleted() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_ScriptDialogOpening() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ScriptDialogOpening() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_PermissionRequested() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_PermissionRequested() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // Completes asynchronously through handler, which receives the ID that
    // RemoveScriptToExecuteOnDocumentCreated later takes.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Runs the script in the current document; its result arrives later through handler as JSON
    // text.
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_CapturePreview() = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // Two ways to send to the page: the Json form takes JSON text that the page receives as a
    // parsed value, the String form a plain string that the page receives as a string.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
    // Messages the page posts arrive through this handler, one Invoke per message.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_CallDevToolsProtocolMethod() = 0;
    // The process ID of the browser process behind this web view.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_CanGoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_CanGoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GetDevToolsProtocolEventReceiver() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_DocumentTitleChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_DocumentTitleChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_DocumentTitle() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_AddHostObjectToScript() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_RemoveHostObjectFromScript() = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_ContainsFullScreenElementChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_ContainsFullScreenElementChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_ContainsFullScreenElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    // WebResourceRequested is raised for requests whose URI matches uri and whose kind matches
    // resourceContext; removing a filter names the same pair.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_add_WindowCloseRequested() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_remove_WindowCloseRequested() = 0;
};

// Features come in get/put pairs in this fixed order; the object is fetched from the web view with
// get_Settings and changed with the put_ half.
struct ICoreWebView2Settings : IUnknown {
    static constexpr GUID iid = guid("E562E4F0-D7FA-43AC-8D71-C05150499F00");
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// Handed out by an event's GetDeferral: the runtime keeps the event open until Complete is called,
// so a handler can finish its work after Invoke has returned.
struct ICoreWebView2Deferral : IUnknown {
    static constexpr GUID iid = guid("C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0");
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Headers of a request being inspected; read with GetHeader and Contains, changed with SetHeader
// and RemoveHeader.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
    static constexpr GUID iid = guid("E86CAC0E-5523-465C-B536-8FB9FC8C8C60");
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GetHeaders() = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GetIterator() = 0;
};

// Shares names with the request headers but in another order (AppendHeader first, no Set or
// Remove), so one layout can never stand in for the other.
struct ICoreWebView2HttpResponseHeaders : IUnknown {
    static constexpr GUID iid = guid("03C5FF5A-9B45-4A88-881C-89A9F328619C");
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GetHeaders() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_GetIterator() = 0;
};

// Only the URI, method and headers are spelled out; the setters and the content stream are
// placeholders.
struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr GUID iid = guid("97055CD4-512C-4264-8B5F-E3F446CEA6A5");
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_put_Uri() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_put_Method() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_Content() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_put_Content() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Objects of this type come from CreateWebResourceResponse; the body stream, status code and
// reason can still be replaced after creation.
struct ICoreWebView2WebResourceResponse : IUnknown {
    static constexpr GUID iid = guid("AAFCC94F-FA27-48FD-97DF-830EF75AAEC9");
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

// --- Event arguments (all borrowed for the length of the handler's Invoke) ---------------------

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    // To answer a request, the handler builds a response and passes it to put_Response; to answer
    // after Invoke returns, it takes a deferral first and calls Complete once the response is set.
    static constexpr GUID iid = guid("453E667F-12C7-49D4-BE6D-DDBE7956F57A");
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// Source is the URI of the document that posted the message.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    static constexpr GUID iid = guid("0F99A40C-E962-4207-9E92-E3D542EFF849");
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Works for any message; a message posted as a string arrives here as a JSON string literal.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
    // Fails with E_INVALIDARG when the page posted something other than a string.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

// put_Cancel(TRUE) stops the navigation before it starts; NavigationId ties together the events of
// one navigation.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    static constexpr GUID iid = guid("5B495469-E119-438A-9B18-7604F25F2E49");
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// Setting Handled to TRUE keeps the runtime from opening a window of its own; NewWindow lets the
// host supply a web view for the request instead.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr GUID iid = guid("34ACB11C-FC37-4418-9132-F9C21D1EAFB9");
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // put before get, for both properties: the order the platform declares them in.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_get_WindowFeatures() = 0;
};

// The single property reports which process failed, as a COREWEBVIEW2_PROCESS_FAILED_KIND.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr GUID iid = guid("8155A9A4-1474-4A86-8CAE-151B0FA6B8CA");
    virtual HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

// --- Entry point --------------------------------------------------------------------------------

// CreateCoreWebView2EnvironmentWithOptions: starts creating an environment and reports it through
// `environmentCreatedHandler` on the calling (single-threaded apartment) thread. A null
// `browserExecutableFolder` means the installed Evergreen runtime.
using CreateCoreWebView2EnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// The export name to look up with GetProcAddress for a function of the type above.
inline constexpr char create_environment_with_options_export[] =
    "CreateCoreWebView2EnvironmentWithOptions";

} // namespace tovra::platform::win::webview2
