#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra::platform {

// What a later start hands to the first instance.
struct Handover {
    std::string cwd;
    std::vector<std::string> args;
    // The desktop's permission for the later start to raise a window (XDG_ACTIVATION_TOKEN, or
    // DESKTOP_STARTUP_ID on X11); without it a desktop that prevents focus stealing may leave the
    // first window where it is. Empty when the later start had none.
    std::string activation_token;

    // This process's start: its working folder, arguments (without the program) and token.
    static Handover of_this_start(int argc, char** argv);
};

// One instance per user, named after the application identifier.
//
// Linux: an advisory lock on "<name>.lock" marks the first instance; it then listens on the Unix
// socket "<name>.sock" beside it. Both live in $XDG_RUNTIME_DIR, or in a private per-user folder
// under /tmp when that is not set. No session bus is involved.
// Windows: a named mutex and a named pipe of the user's own (platform/windows/instance.hpp); no
// folder is used, and hand-overs arrive on the instance's listening thread.
class SingleInstance {
  public:
    enum class Role {
        first,       // registered; receives hand-overs
        handed_over, // another instance runs and took this start's hand-over
        // Another instance holds the lock but did not take the hand-over in time (it may be hung):
        // this start must not run, or two cores would share one data folder.
        not_answering,
        standalone, // no runtime folder or lock could be used: run without hand-overs
    };

    // How long a later start waits for an instance that holds the lock to take its hand-over.
    static constexpr std::chrono::milliseconds kAnswerWait{30'000};

    // Decides this process's role; `folder` overrides the runtime folder (tests).
    static std::unique_ptr<SingleInstance>
    acquire(const std::string& name, const Handover& mine,
            std::optional<std::filesystem::path> folder = {},
            std::chrono::milliseconds answer_wait = kAnswerWait);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }

    // Accepting hand-overs for as long as it lives.
    class Listening {
      public:
        struct Listener;
        explicit Listening(std::unique_ptr<Listener> listener);
        Listening(Listening&&) noexcept;
        Listening& operator=(Listening&&) noexcept;
        ~Listening();

      private:
        std::unique_ptr<Listener> listener_;
    };

    // First instance: calls `on_handover` for every later start, until the returned object
    // ends: on the GLib main context on Linux, on a listening thread on Windows (the window's
    // host passes it on to its own thread). Another role listens to nothing.
    [[nodiscard]] Listening listen(std::function<void(Handover)> on_handover);

    // The folder the lock and socket live in.
    static std::optional<std::filesystem::path> default_folder();

  private:
    struct Registration; // the lock, the listening socket and its path
    SingleInstance();
    Role role_ = Role::standalone;
    std::unique_ptr<Registration> registration_;
};

} // namespace tovra::platform
