#pragma once

// The few COM tools the web view host needs, written here rather than taken from mingw-w64's
// WRL: its ComPtr::Attach adds a reference (the Windows SDK's does not), so every handler handed
// over with it would leak. Ownership is spelled out instead: `ComPtr::adopt` takes over a
// reference the caller already holds, `ComPtr::retain` and copies add one.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <unknwn.h>
#include <utility>
#include <windows.h>

namespace tovra::platform::win::com {

// --- Interface IDs ----------------------------------------------------------------------------

namespace detail {
consteval unsigned hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    throw "not a hexadecimal digit"; // a compile error: this only runs at compile time
}
consteval unsigned long long hex(const char* text, int digits) {
    unsigned long long value = 0;
    for (int i = 0; i < digits; ++i) {
        value = value * 16 + hex_digit(text[i]);
    }
    return value;
}
} // namespace detail

// A GUID from its registry form without braces, "76ECEACB-0462-4D94-AC83-423A6793775E", so IDs
// read exactly as published and can be compared with other declarations by eye.
consteval GUID guid(const char (&text)[37]) {
    for (const int dash : {8, 13, 18, 23}) {
        if (text[dash] != '-') {
            throw "a GUID is written 8-4-4-4-12";
        }
    }
    GUID g{};
    g.Data1 = static_cast<unsigned long>(detail::hex(text, 8));
    g.Data2 = static_cast<unsigned short>(detail::hex(text + 9, 4));
    g.Data3 = static_cast<unsigned short>(detail::hex(text + 14, 4));
    g.Data4[0] = static_cast<unsigned char>(detail::hex(text + 19, 2));
    g.Data4[1] = static_cast<unsigned char>(detail::hex(text + 21, 2));
    for (int i = 0; i < 6; ++i) {
        g.Data4[2 + i] = static_cast<unsigned char>(detail::hex(text + 24 + 2 * i, 2));
    }
    return g;
}

inline constexpr GUID iid_unknown = guid("00000000-0000-0000-C000-000000000046");

// Interfaces declared in this project carry their ID as `static constexpr GUID iid`.
template <typename T>
concept DeclaredInterface = std::derived_from<T, IUnknown> && requires {
    { T::iid } -> std::convertible_to<const GUID&>;
};

template <typename T>
requires DeclaredInterface<T> || std::same_as<T, IUnknown>
constexpr const GUID& iid_of() {
    if constexpr (std::same_as<T, IUnknown>) {
        return iid_unknown;
    } else {
        return T::iid;
    }
}

constexpr bool same_guid(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// --- Live objects -----------------------------------------------------------------------------

namespace detail {
inline std::atomic<long> live_objects{0};
}

// How many objects made with `Object` exist right now; tests check it is back to 0, which is
// how a leaked or twice-released handler shows.
inline long live_objects() {
    return detail::live_objects.load();
}

// --- Owning pointer ---------------------------------------------------------------------------

template <typename T> class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ~ComPtr() { reset(); }

    // Takes over a reference the caller owns (a fresh object, an out-parameter filled by hand).
    [[nodiscard]] static ComPtr adopt(T* p) {
        ComPtr owner;
        owner.p_ = p;
        return owner;
    }
    // Adds a reference of its own to a borrowed pointer (an argument passed into a handler).
    [[nodiscard]] static ComPtr retain(T* p) {
        if (p) {
            p->AddRef();
        }
        return adopt(p);
    }

    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) {
            p_->AddRef();
        }
    }
    template <typename U>
    requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& other)
        : ComPtr(retain(other.get())) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For a call's out-parameter: whatever was held is released first, so reusing an owner for a
    // second call does not leak the first answer.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    // Hands the reference to the caller (e.g. into a COM out-parameter).
    [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }

    // The same object seen through another interface, or empty when it has none.
    template <typename U> ComPtr<U> query() const {
        ComPtr<U> other;
        if (p_) {
            p_->QueryInterface(iid_of<U>(), other.put_void());
        }
        return other;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

  private:
    T* p_ = nullptr;
};

// --- Reference-counted objects ----------------------------------------------------------------

// The IUnknown part of an object implementing `Interfaces`: an atomic count (runtimes call back
// from their own threads), QueryInterface over the listed interfaces and IUnknown. The object
// deletes itself at the last Release; make one with `make_object`.
template <DeclaredInterface First, DeclaredInterface... Rest>
class Object : public First, public Rest... {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        // IUnknown always answers with the first interface, so identity comparisons hold.
        if (same_guid(riid, iid_unknown)) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            find<First, Rest...>(riid, out);
        }
        if (!*out) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

  protected:
    Object() { detail::live_objects.fetch_add(1); }
    virtual ~Object() { detail::live_objects.fetch_sub(1); }

  private:
    template <typename I, typename... More> void find(REFIID riid, void** out) {
        if (same_guid(riid, iid_of<I>())) {
            *out = static_cast<I*>(this);
            return;
        }
        if constexpr (sizeof...(More) > 0) {
            find<More...>(riid, out);
        }
    }

    std::atomic<ULONG> refs_{1};
};

// Creates an object with one reference, owned by the returned pointer. COM objects end
// themselves in Release, so this is the one place they are allocated.
template <typename T, typename... Args> ComPtr<T> make_object(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// --- Lambda handlers --------------------------------------------------------------------------

namespace detail {
template <typename Interface, typename F, typename Invoke> class Handler;

template <typename Interface, typename F, typename... Args>
class Handler<Interface, F, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Object<Interface> {
  public:
    explicit Handler(F f) : f_(std::move(f)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // Nothing may unwind into the runtime's frames.
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, Args...>>) {
                f_(args...);
                return S_OK;
            } else {
                return f_(args...);
            }
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

  private:
    F f_;
};
} // namespace detail

// A completion or event handler whose Invoke calls `f` with Invoke's arguments. `f` returns the
// HRESULT to report, or nothing for S_OK. Pointer arguments are borrowed for the call; keep one
// with `ComPtr::retain`.
template <DeclaredInterface Interface, typename F> ComPtr<Interface> make_handler(F f) {
    using Impl = detail::Handler<Interface, F, decltype(&Interface::Invoke)>;
    return ComPtr<Interface>(make_object<Impl>(std::move(f)));
}

} // namespace tovra::platform::win::com
