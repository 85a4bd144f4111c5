/*
 * A move-only owner of one descriptor, where -1 means none; the destructor and reset close what is
 * held.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace tovra::platform {

// Owns one file descriptor and closes it once.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const noexcept { return fd_; }
    // Descriptor 0 is valid, so only negative values mean empty.
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Hands the descriptor over and leaves -1, so this object closes nothing afterwards.
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

} // namespace tovra::platform
