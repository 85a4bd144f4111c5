/*
 * Exercises the COM helpers and the WebView2 interface declarations. The Com fixture tests drive
 * ComPtr through adopt, retain, copy, move, put, detach and query, and read reference counts with
 * refs. Each fixture test must end with live_objects() back at zero, so a leak or an extra release
 * fails in TearDown. Probe, RecordingSettings and the lambdas wrapped by make_handler are the
 * objects under test. The WebView2 tests check three things: interface ids against header-style
 * GUID initialisers, ids for pairwise uniqueness, and vtable slot positions, found both by
 * decoding member function pointers and by calling raw vtable entries.
 */
#include "platform/windows/com.hpp"
#include "platform/windows/webview2/webview2.hpp"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra::platform::win {
namespace {

using com::ComPtr;
using com::live_objects;
using com::make_handler;
using com::make_object;
using namespace webview2;

// The reference count an object has right now, seen from outside.
template <typename T> ULONG refs(T* p) {
    // AddRef then Release leaves the count unchanged, and Release returns the count left after it.
    // So for an object held once, AddRef takes it to 2 and Release reports 1.
    p->AddRef();
    return p->Release();
}

// An object behind two interfaces, so identity and QueryInterface can be told apart.
class Probe final : public com::Object<ICoreWebView2Deferral, ICoreWebView2ProcessFailedEventArgs> {
  public:
    // Counts calls so a test can show that a call made through another ComPtr reached this same
    // object.
    HRESULT STDMETHODCALLTYPE Complete() override {
        ++completed;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        return S_OK;
    }
    int completed = 0;
};

// Every test ends with no object alive: a leaked or over-released object fails the test.
class Com : public ::testing::Test {
  protected:
    // TearDown runs after the test body has returned, so every local ComPtr of the test is already
    // destroyed when the count is read.
    void TearDown() override { EXPECT_EQ(live_objects(), 0); }
};

TEST_F(Com, AdoptTakesOverTheReferenceAndCopiesAddOne) {
    auto owner = make_object<Probe>();
    EXPECT_EQ(live_objects(), 1);
    EXPECT_EQ(refs(owner.get()), 1u); // adopted, not added to

    {
        // Each copy adds one. Leaving the block releases both copy and as_base, so the count goes
        // from 3 back to 1.
        auto copy = owner;
        EXPECT_EQ(refs(owner.get()), 2u);
        ComPtr<ICoreWebView2Deferral> as_base = copy; // converting copy adds one too
        EXPECT_EQ(refs(owner.get()), 3u);
    }
    EXPECT_EQ(refs(owner.get()), 1u);

    // A move hands the reference over without AddRef. owner becomes empty and the count stays at
    // 1.
    auto moved = std::move(owner);
    EXPECT_FALSE(owner);
    EXPECT_EQ(refs(moved.get()), 1u);

    Probe* raw = moved.get();
    // Unlike adopt, retain adds a reference: 1 becomes 2. After moved.reset() the count is 1 again
    // and the object survives through retained.
    auto retained = ComPtr<Probe>::retain(raw); // a borrowed pointer kept
    EXPECT_EQ(refs(raw), 2u);
    moved.reset();
    EXPECT_EQ(refs(raw), 1u);
    EXPECT_EQ(live_objects(), 1);
    // Assigning nullptr releases the last reference, which destroys the object and brings
    // live_objects to 0.
    retained = nullptr;
    EXPECT_EQ(live_objects(), 0);
}

TEST_F(Com, AssigningReleasesWhatWasHeld) {
    auto a = make_object<Probe>();
    auto b = make_object<Probe>();
    Probe* b_raw = b.get();
    // Copy-assignment adds a reference to b's object and releases a's old one. a held the only
    // reference to that old object, so it is destroyed: one live object remains, held twice.
    a = b;
    EXPECT_EQ(live_objects(), 1);
    EXPECT_EQ(a.get(), b_raw);
    EXPECT_EQ(refs(b_raw), 2u);
}

TEST_F(Com, PutReleasesTheOldObjectBeforeTheCallFillsIt) {
    auto source = make_object<Probe>();
    ComPtr<ICoreWebView2Deferral> target = make_object<Probe>();
    EXPECT_EQ(live_objects(), 2);

    // put() releases what target held and returns the address of its now-null pointer, so an
    // out-parameter call can fill it without leaking. Here the second Probe dies, taking the live
    // count from 2 to 1.
    ICoreWebView2Deferral** slot = target.put();
    EXPECT_EQ(live_objects(), 1);
    EXPECT_EQ(*slot, nullptr);

    // QueryInterface writes an added reference straight into target's slot, so target now owns it.
    // source's count reads 2, and Complete called through target lands on source.
    ASSERT_EQ(source->QueryInterface(ICoreWebView2Deferral::iid, reinterpret_cast<void**>(slot)),
              S_OK);
    EXPECT_EQ(refs(source.get()), 2u);
    EXPECT_EQ(target->Complete(), S_OK);
    EXPECT_EQ(source->completed, 1);
}

TEST_F(Com, DetachHandsTheReferenceOver) {
    auto owner = make_object<Probe>();
    // detach empties owner without a Release and gives its one reference to the caller as a raw
    // pointer.
    Probe* raw = owner.detach();
    EXPECT_FALSE(owner);
    EXPECT_EQ(refs(raw), 1u);
    // adopt takes that reference back without AddRef, so destroying again at scope end brings the
    // count to zero.
    auto again = ComPtr<Probe>::adopt(raw);
}

TEST_F(Com, QueryInterfaceAnswersTheListedInterfacesAndIUnknownOnly) {
    auto probe = make_object<Probe>();
    // Cast through the Deferral base, so identity is that base's IUnknown. Every query below must
    // agree with this pointer.
    IUnknown* identity = static_cast<ICoreWebView2Deferral*>(probe.get());

    struct Case {
        const char* name;
        GUID iid;
        HRESULT expected;
    };
    // Probe lists Deferral and ProcessFailedEventArgs. Settings is a real interface it does not
    // list, and IDispatch is a standard interface it does not list, so both must be refused.
    const Case cases[] = {
        {"IUnknown", com::iid_unknown, S_OK},
        {"Deferral", ICoreWebView2Deferral::iid, S_OK},
        {"ProcessFailedEventArgs", ICoreWebView2ProcessFailedEventArgs::iid, S_OK},
        {"unlisted", ICoreWebView2Settings::iid, E_NOINTERFACE},
        {"IDispatch", IID_IDispatch, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = reinterpret_cast<void*>(0x1); // must be cleared on failure
        ASSERT_EQ(identity->QueryInterface(c.iid, &out), c.expected);
        // A successful query adds a reference, so the count reads 2 until out is released. A
        // refused query must leave the count at 1 and null out the non-null value written before
        // the call.
        if (c.expected == S_OK) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(refs(identity), 2u);
            static_cast<IUnknown*>(out)->Release();
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(refs(identity), 1u);
        }
    }
    // A null out-parameter must yield E_POINTER.
    EXPECT_EQ(identity->QueryInterface(ICoreWebView2Deferral::iid, nullptr), E_POINTER);

    // IUnknown is one pointer whichever interface it is asked through.
    auto through_args = probe.query<ICoreWebView2ProcessFailedEventArgs>();
    ASSERT_TRUE(through_args);
    // Asking either interface for IUnknown must give back identity. The temporary ComPtrs release
    // their references at the end of each full expression, so the count is unchanged afterwards.
    EXPECT_EQ(through_args.query<IUnknown>().get(), identity);
    EXPECT_EQ(probe.query<ICoreWebView2Deferral>().query<IUnknown>().get(), identity);
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    EXPECT_EQ(through_args->get_ProcessFailedKind(&kind), S_OK);
    EXPECT_EQ(kind, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);

    // query gives an empty ComPtr when the interface is not listed, and also when called on an
    // empty ComPtr.
    EXPECT_FALSE(probe.query<ICoreWebView2Settings>());
    EXPECT_FALSE(ComPtr<Probe>().query<ICoreWebView2Deferral>());
    // Dropping through_args releases the one reference its query added, returning the count to 1.
    through_args.reset();
    EXPECT_EQ(refs(identity), 1u);
}

TEST_F(Com, HandlerCallsItsLambdaWithInvokesArgumentsAndIsReleased) {
    // seen is shared so that use_count shows whether the lambda's captured copy still exists: 2
    // while the handler lives, 1 after.
    auto seen = std::make_shared<std::vector<std::wstring>>();
    {
        auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
            [seen](HRESULT error, LPCWSTR json) {
                seen->push_back(std::to_wstring(error) + L":" + json);
                return error == S_OK ? S_OK : E_ABORT;
            });
        EXPECT_EQ(live_objects(), 1);
        EXPECT_EQ(seen.use_count(), 2);

        // The runtime keeps its own reference until it has answered.
        ICoreWebView2ExecuteScriptCompletedHandler* runtime_copy = handler.get();
        // This extra reference keeps the handler alive after handler.reset(), so the Invoke calls
        // below run on a live object.
        runtime_copy->AddRef();
        handler.reset();
        // Invoke returns what the lambda returns. S_OK passes through, and the lambda maps E_FAIL
        // to E_ABORT.
        EXPECT_EQ(runtime_copy->Invoke(S_OK, L"42"), S_OK);
        EXPECT_EQ(runtime_copy->Invoke(E_FAIL, L"null"), E_ABORT);
        // Dropping the last reference destroys the handler, and with it the lambda's copy of seen.
        runtime_copy->Release();
    }
    // S_OK is 0, hence "0:42". E_FAIL is built with to_wstring, the same call the lambda used,
    // rather than written out.
    EXPECT_EQ(*seen, (std::vector<std::wstring>{L"0:42", std::to_wstring(E_FAIL) + L":null"}));
    EXPECT_EQ(seen.use_count(), 1); // the lambda and its captures went with the handler
}

TEST_F(Com, HandlerWithoutResultAnswersOkAndOneThatThrowsAnswersUnexpected) {
    bool called = false;
    // The lambda returns nothing, yet Invoke must still answer S_OK.
    auto quiet = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [&called](HRESULT, LPCWSTR) { called = true; });
    EXPECT_EQ(quiet->Invoke(S_OK, L"script-1"), S_OK);
    EXPECT_TRUE(called);

    // The exception must not leave Invoke. Invoke returns E_UNEXPECTED instead.
    auto throwing = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("no"); });
    EXPECT_EQ(throwing->Invoke(S_OK, L"script-1"), E_UNEXPECTED);
}

// An event's arguments are borrowed for the call; a handler that keeps them retains them.
TEST_F(Com, HandlerKeepsBorrowedArgumentsOnlyByRetainingThem) {
    ComPtr<ICoreWebView2ProcessFailedEventArgs> kept;
    auto handler = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        [&kept](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
            EXPECT_EQ(sender, nullptr);
            // args arrives without an added reference. retain adds one so kept still holds the
            // object after the call.
            kept = ComPtr<ICoreWebView2ProcessFailedEventArgs>::retain(args);
        });

    auto args = make_object<Probe>();
    EXPECT_EQ(handler->Invoke(nullptr, args.get()), S_OK);
    // The count is 2, held by args and kept. After args.reset() the Probe lives only through kept,
    // which is why the call below still works.
    EXPECT_EQ(refs(args.get()), 2u);
    args.reset();
    ASSERT_TRUE(kept);
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    EXPECT_EQ(kept->get_ProcessFailedKind(&kind), S_OK);

    // The handler answers for its own interface and IUnknown, not for other handlers.
    EXPECT_TRUE(handler.query<IUnknown>());
    EXPECT_TRUE(handler.query<ICoreWebView2ProcessFailedEventHandler>());
    // A handler answers only its own interface and IUnknown, so asking for another handler
    // interface gives an empty ComPtr.
    EXPECT_FALSE(handler.query<ICoreWebView2NewWindowRequestedEventHandler>());
    // Releasing kept destroys the Probe. The handler goes at the end of the test, so nothing is
    // alive in TearDown.
    kept.reset();
}

// --- The declarations ---------------------------------------------------------------------------

TEST(WebView2Ids, ParseInTheByteOrderTheSdkInitializersUse) {
    // Each case pairs an id taken from the code's declarations with the same GUID written as a
    // platform header initialises it. A parser that mixed up the byte order of the first three
    // fields would fail here.
    struct Case {
        const char* name;
        GUID parsed;
        GUID sdk_form;
    };
    // Right-hand sides written as the platform's headers initialise them.
    const Case cases[] = {
        {"IUnknown", com::iid_unknown, IID_IUnknown},
        {"WebResourceResponse",
         ICoreWebView2WebResourceResponse::iid,
         {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}}},
        {"WebMessageReceivedEventArgs",
         ICoreWebView2WebMessageReceivedEventArgs::iid,
         {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}}},
        {"lower case",
         com::guid("0f99a40c-e962-4207-9e92-e3d542eff849"),
         {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // IsEqualGUID compares all sixteen bytes.
        EXPECT_TRUE(IsEqualGUID(c.parsed, c.sdk_form));
    }
}

TEST(WebView2Ids, AreDistinct) {
    // A duplicate id would let one interface answer a query meant for another.
    const std::vector<std::pair<const char*, GUID>> ids = {
        {"Environment", ICoreWebView2Environment::iid},
        {"Controller", ICoreWebView2Controller::iid},
        {"WebView", ICoreWebView2::iid},
        {"Settings", ICoreWebView2Settings::iid},
        {"WebResourceRequest", ICoreWebView2WebResourceRequest::iid},
        {"WebResourceResponse", ICoreWebView2WebResourceResponse::iid},
        {"WebResourceRequestedEventArgs", ICoreWebView2WebResourceRequestedEventArgs::iid},
        {"HttpRequestHeaders", ICoreWebView2HttpRequestHeaders::iid},
        {"HttpResponseHeaders", ICoreWebView2HttpResponseHeaders::iid},
        {"WebMessageReceivedEventArgs", ICoreWebView2WebMessageReceivedEventArgs::iid},
        {"NavigationStartingEventArgs", ICoreWebView2NavigationStartingEventArgs::iid},
        {"NewWindowRequestedEventArgs", ICoreWebView2NewWindowRequestedEventArgs::iid},
        {"ProcessFailedEventArgs", ICoreWebView2ProcessFailedEventArgs::iid},
        {"Deferral", ICoreWebView2Deferral::iid},
        {"EnvironmentOptions", ICoreWebView2EnvironmentOptions::iid},
        {"EnvironmentOptions4", ICoreWebView2EnvironmentOptions4::iid},
        {"CustomSchemeRegistration", ICoreWebView2CustomSchemeRegistration::iid},
        {"EnvironmentCompleted", ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid},
        {"ControllerCompleted", ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::iid},
        {"AddScriptCompleted",
         ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::iid},
        {"ExecuteScriptCompleted", ICoreWebView2ExecuteScriptCompletedHandler::iid},
        {"WebMessageReceived", ICoreWebView2WebMessageReceivedEventHandler::iid},
        {"NavigationStarting", ICoreWebView2NavigationStartingEventHandler::iid},
        {"NewWindowRequested", ICoreWebView2NewWindowRequestedEventHandler::iid},
        {"ProcessFailed", ICoreWebView2ProcessFailedEventHandler::iid},
        {"WebResourceRequested", ICoreWebView2WebResourceRequestedEventHandler::iid},
    };
    // Each pair with i<k is compared once. For the 26 ids that is 26*25/2 = 325 checks, and a
    // failure names both ids.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t k = i + 1; k < ids.size(); ++k) {
            EXPECT_FALSE(IsEqualGUID(ids[i].second, ids[k].second))
                << ids[i].first << " and " << ids[k].first;
        }
    }
}

// The position of a method among an interface's own methods (after IUnknown's three). GCC lays
// out member function pointers by the Itanium C++ ABI, mingw included: a virtual one holds one
// plus the byte offset of its vtable slot.
template <typename C, typename M> std::ptrdiff_t method_index(M C::*member) {
    // Mirrors the two-word member pointer: the function pointer or vtable offset, then the
    // adjustment applied to this.
    struct Representation {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    };
    // Stops the build when member pointers are not two words, so memcpy never reads beyond member.
    static_assert(sizeof(member) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &member, sizeof r);
    // An even ptr is a plain function address, which means the method is not virtual.
    if ((r.ptr & 1) == 0) {
        return -1; // not virtual
    }
    // Example on 64-bit: ICoreWebView2Deferral::Complete is vtable slot 3, after IUnknown's three,
    // at byte offset 24. So ptr is 25, (25-1)/8 = 3, and minus 3 gives 0, matching its SLOT below.
    return static_cast<std::ptrdiff_t>((r.ptr - 1) / sizeof(void*)) - 3;
}

// Expected positions: the method's place in the platform's declaration of the interface.
TEST(WebView2Layout, MethodsSitInTheirPublishedSlots) {
    struct Case {
        const char* name;
        std::ptrdiff_t actual;
        std::ptrdiff_t expected;
    };
// Stringises interface and method into the case name so a failure says which method moved.
#define SLOT(interface, method, index)                                                             \
    { #interface "::" #method, method_index(&interface::method), index }
    // Indices count from 0 at the interface's first own method. A declaration that adds, drops or
    // reorders a method ahead of a listed one shifts that method's index and fails.
    const Case cases[] = {
        SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 0),
        SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 1),
        SLOT(ICoreWebView2Environment, get_BrowserVersionString, 2),
        SLOT(ICoreWebView2Environment, unused_remove_NewBrowserVersionAvailable, 4),

        SLOT(ICoreWebView2Controller, put_IsVisible, 1),
        SLOT(ICoreWebView2Controller, put_Bounds, 3),
        SLOT(ICoreWebView2Controller, MoveFocus, 9),
        SLOT(ICoreWebView2Controller, get_ParentWindow, 18),
        SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 20),
        SLOT(ICoreWebView2Controller, Close, 21),
        SLOT(ICoreWebView2Controller, get_CoreWebView2, 22),

        SLOT(ICoreWebView2, get_Settings, 0),
        SLOT(ICoreWebView2, Navigate, 2),
        SLOT(ICoreWebView2, add_NavigationStarting, 4),
        SLOT(ICoreWebView2, remove_NavigationStarting, 5),
        SLOT(ICoreWebView2, add_FrameNavigationStarting, 14),
        SLOT(ICoreWebView2, add_ProcessFailed, 22),
        SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 24),
        SLOT(ICoreWebView2, ExecuteScript, 26),
        SLOT(ICoreWebView2, Reload, 28),
        SLOT(ICoreWebView2, PostWebMessageAsJson, 29),
        SLOT(ICoreWebView2, add_WebMessageReceived, 31),
        SLOT(ICoreWebView2, remove_WebMessageReceived, 32),
        SLOT(ICoreWebView2, get_BrowserProcessId, 34),
        SLOT(ICoreWebView2, add_NewWindowRequested, 41),
        SLOT(ICoreWebView2, OpenDevToolsWindow, 48),
        SLOT(ICoreWebView2, add_WebResourceRequested, 52),
        SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 54),
        SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter, 55),
        SLOT(ICoreWebView2, unused_remove_WindowCloseRequested, 57),

        SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 3),
        SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 7),
        SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 9),
        SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 11),
        SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 13),
        SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 17),

        SLOT(ICoreWebView2WebResourceRequest, get_Method, 2),
        SLOT(ICoreWebView2WebResourceRequest, get_Headers, 6),
        SLOT(ICoreWebView2WebResourceResponse, get_Headers, 2),
        SLOT(ICoreWebView2WebResourceResponse, put_StatusCode, 4),
        SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 6),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 2),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 3),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 4),
        SLOT(ICoreWebView2HttpRequestHeaders, Contains, 2),
        SLOT(ICoreWebView2HttpRequestHeaders, RemoveHeader, 4),
        SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader, 0),
        SLOT(ICoreWebView2HttpResponseHeaders, GetHeader, 2),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 2),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders, 3),
        SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 5),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 6),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 1),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 3),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 6),
        SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 0),
        SLOT(ICoreWebView2Deferral, Complete, 0),

        SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, 1),
        SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 7),
        SLOT(ICoreWebView2EnvironmentOptions4, SetCustomSchemeRegistrations, 1),
        SLOT(ICoreWebView2CustomSchemeRegistration, put_TreatAsSecure, 2),
        SLOT(ICoreWebView2CustomSchemeRegistration, SetAllowedOrigins, 4),
        SLOT(ICoreWebView2CustomSchemeRegistration, put_HasAuthorityComponent, 6),

        SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 0),
        SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 0),
    };
#undef SLOT
    // EXPECT rather than ASSERT, so every misplaced slot is reported in one run.
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

// A stand-in settings object called the way the runtime's callers reach it: through the vtable
// slot alone. Each put lands in the property its slot belongs to.
class RecordingSettings final : public com::Object<ICoreWebView2Settings> {
  public:
    // last names the property of the latest put and value holds its argument. -1 starts value off
    // distinct from both TRUE and FALSE.
    std::wstring last;
    BOOL value = -1;

// Defines a get and put pair for one property. L"" #name joins into a wide literal naming the
// property.
#define PROPERTY(name)                                                                             \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* v) override {                                       \
        *v = value;                                                                                \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL v) override {                                        \
        last = L"" #name;                                                                          \
        value = v;                                                                                 \
        return S_OK;                                                                               \
    }
    // The overrides fill the slots that ICoreWebView2Settings fixes, whatever order they are
    // written in here, and that is what the test below checks.
    PROPERTY(IsScriptEnabled)
    PROPERTY(IsWebMessageEnabled)
    PROPERTY(AreDefaultScriptDialogsEnabled)
    PROPERTY(IsStatusBarEnabled)
    PROPERTY(AreDevToolsEnabled)
    PROPERTY(AreDefaultContextMenusEnabled)
    PROPERTY(AreHostObjectsAllowed)
    PROPERTY(IsZoomControlEnabled)
    PROPERTY(IsBuiltInErrorPageEnabled)
#undef PROPERTY
};

TEST_F(Com, SettingsPutsReachTheirPropertiesThroughTheRawSlot) {
    auto settings = make_object<RecordingSettings>();
    ICoreWebView2Settings* iface = settings.get();
    using Put = HRESULT(STDMETHODCALLTYPE*)(ICoreWebView2Settings*, BOOL);
    // An object's first word points to its vtable, an array of function pointers. Reading it
    // directly lets the calls skip the C++ method names.
    void** vtable = *reinterpret_cast<void***>(iface);

    struct Case {
        int slot; // counting IUnknown's three
        const wchar_t* property;
    };
    // Slot example: get_IsScriptEnabled is own index 0 and put_IsScriptEnabled own index 1, so
    // counting IUnknown's three gives slot 4. put_IsWebMessageEnabled, own index 3, gives slot 6.
    const Case cases[] = {
        {4, L"IsScriptEnabled"},
        {6, L"IsWebMessageEnabled"},
        {10, L"IsStatusBarEnabled"},
        {12, L"AreDevToolsEnabled"},
        {14, L"AreDefaultContextMenusEnabled"},
        {16, L"AreHostObjectsAllowed"},
    };
    // next starts at FALSE and alternates with each case, so consecutive puts write different
    // values and a stale value would show.
    BOOL next = TRUE;
    for (const Case& c : cases) {
        next = !next;
        // The slot's function takes iface as its explicit first argument, the way COM methods
        // receive this.
        const auto put = reinterpret_cast<Put>(vtable[c.slot]);
        ASSERT_EQ(put(iface, next), S_OK);
        EXPECT_EQ(settings->last, c.property) << "slot " << c.slot;
        EXPECT_EQ(settings->value, next);
    }
}

} // namespace
} // namespace tovra::platform::win
