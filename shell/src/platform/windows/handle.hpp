#pragma once

#include <utility>

#include <windows.h>

namespace tovra::platform::win {

// Owns one kernel handle. Both "no handle" values of the API (null and INVALID_HANDLE_VALUE)
// count as empty, so the result of any creating call can be put in one unchecked.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        if (*this) {
            CloseHandle(h_);
        }
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

// Owns memory the system handed out with LocalAlloc (messages, security descriptors, SID text).
template <typename T> class LocalPtr {
  public:
    LocalPtr() = default;
    explicit LocalPtr(T* p) : p_(p) {}
    ~LocalPtr() {
        if (p_) {
            LocalFree(p_);
        }
    }
    LocalPtr(LocalPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    LocalPtr& operator=(LocalPtr&& other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    LocalPtr(const LocalPtr&) = delete;
    LocalPtr& operator=(const LocalPtr&) = delete;

    T* get() const { return p_; }
    // For the out-parameter of the call that allocates it; the owner must be empty.
    T** out() { return &p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

} // namespace tovra::platform::win
