#pragma once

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
};

// One instance per user, named after the application identifier.
//
// Linux: an advisory lock on "<name>.lock" marks the first instance; it then listens on the Unix
// socket "<name>.sock" beside it. Both live in $XDG_RUNTIME_DIR, or in a private per-user folder
// under /tmp when that is not set. No session bus is involved.
class SingleInstance {
  public:
    enum class Role {
        first,          // registered; receives hand-overs
        handed_over,    // another instance runs and took this start's hand-over
        unregistered,   // another instance holds the lock but does not answer yet: run anyway
    };

    // Decides this process's role; `folder` overrides the runtime folder (tests).
    static std::unique_ptr<SingleInstance> acquire(const std::string& name, const Handover& mine,
                                                   std::optional<std::filesystem::path> folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }

    // First instance: calls `on_handover` on the GLib main context for every later start.
    void listen(std::function<void(Handover)> on_handover);

    // The folder the lock and socket live in.
    static std::optional<std::filesystem::path> default_folder();

    struct Listener; // accepts hand-overs on the UI thread

  private:
    SingleInstance() = default;
    Role role_ = Role::unregistered;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::filesystem::path socket_path_;
    std::unique_ptr<Listener> listener_;
};

} // namespace tovra::platform
