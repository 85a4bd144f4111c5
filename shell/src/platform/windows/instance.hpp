#pragma once

#include "platform/single_instance.hpp"
#include "platform/windows/handle.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tovra::platform::win {

// One instance per signed-in user: a named mutex marks the first instance, which takes later
// starts' hand-overs on a named pipe. Both names carry the user's SID and both objects admit only
// that user; a later start also checks that the pipe's server runs as the same user before it
// sends its arguments, so no other account can take them or pose as the first instance.
class Instance {
  public:
    enum class Role {
        first,         // registered; receives hand-overs once listening
        handed_over,   // another instance runs and took this start's hand-over
        not_answering, // another instance holds the mutex but took no hand-over in time
        standalone,    // the objects could not be made or are held by someone else: no hand-overs
    };

    static constexpr std::chrono::milliseconds kAnswerWait{30'000};

    // Decides this process's role. A later start hands over `mine` and lets the first instance's
    // process take the foreground.
    static std::unique_ptr<Instance> acquire(const std::string& name, const Handover& mine,
                                             std::chrono::milliseconds answer_wait = kAnswerWait);
    // Stops listening; the mutex and pipe go with the process's handles.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Role role() const { return role_; }

    // First instance: calls `on_handover` on a listening thread of this object for every later
    // start, until this object ends. Another role listens to nothing.
    void listen(std::function<void(Handover)> on_handover);

    // The pipe later starts connect to: "\\.\pipe\<name>-<user SID>".
    static std::optional<std::wstring> pipe_path(const std::string& name);

    // The largest hand-over accepted; a longer message is dropped unanswered.
    static constexpr std::size_t kMaxMessage = 64 * 1024;

  private:
    Instance() = default;
    void serve(std::function<void(Handover)> on_handover);

    Role role_ = Role::standalone;
    std::wstring pipe_name_;
    Handle mutex_;
    Handle pipe_;    // the first pipe instance, made with the mutex so a later start can queue
    Handle stop_;    // set to end the listening thread
    std::jthread listener_;
};

// The wire form of a hand-over: a JSON object {"cwd": …, "args": […]}; nothing when the text is
// not that.
std::string encode_handover(const Handover& h);
std::optional<Handover> decode_handover(std::string_view text);

} // namespace tovra::platform::win
