/*
 * Handles single-instance behaviour on Windows. acquire asks win::Instance for this start's role
 * and maps it onto SingleInstance::Role. listen stores the callback in a shared Receiver and
 * starts the instance's listener only once; the returned Listening clears the callback when it is
 * destroyed. Handover::of_this_start collects the working directory and arguments that a later
 * start sends to the first one.
 */
#include "platform/single_instance.hpp"

#include "platform/windows/instance.hpp"
#include "platform/windows/wide.hpp"

#include <mutex>

#include <shellapi.h>

namespace tovra::platform {

Handover Handover::of_this_start(int, char**) {
    // The narrow argv of a Windows program holds the ANSI code page's text; the wide command line
    // holds what was typed, so the arguments come from there.
    Handover h;
    // If the directory needs MAX_PATH characters or more, GetCurrentDirectoryW returns the
    // required size, n is not below MAX_PATH, and cwd is left empty. The same happens when the
    // call fails and returns 0.
    wchar_t cwd[MAX_PATH];
    if (const DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd); n > 0 && n < MAX_PATH) {
        h.cwd = win::narrow(std::wstring_view(cwd, n));
    }
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        // The loop starts at 1 to skip the program's own path.
        for (int i = 1; i < argc; ++i) {
            h.args.push_back(win::narrow(argv[i]));
        }
        // CommandLineToArgvW allocates the array as one block that LocalFree releases. If parsing
        // fails, args stays empty.
        LocalFree(argv);
    }
    return h;
}

namespace {

// The callback of the current Listening, if any. The instance's listening thread calls it under
// the lock, so no hand-over arrives once its Listening has ended.
struct Receiver {
    std::mutex mutex;
    std::function<void(Handover)> on_handover;
};

} // namespace

struct SingleInstance::Registration {
    std::unique_ptr<win::Instance> instance;
    // The Registration, each Listener and the closure given to the instance all share this
    // Receiver, so it lives as long as the longest of them.
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    // This flag makes instance->listen run only once. Later listen calls only swap the callback.
    bool listening = false;
};

struct SingleInstance::Listening::Listener {
    std::shared_ptr<Receiver> receiver;
    // A Listener made for a start that is not first has no receiver, so destroying it does
    // nothing.
    ~Listener() {
        if (receiver) {
            std::lock_guard lock(receiver->mutex);
            receiver->on_handover = nullptr;
        }
    }
};

SingleInstance::SingleInstance() : registration_(std::make_unique<Registration>()) {}
SingleInstance::~SingleInstance() = default;

SingleInstance::Listening::Listening(std::unique_ptr<Listener> listener)
    : listener_(std::move(listener)) {}
SingleInstance::Listening::Listening(Listening&&) noexcept = default;
SingleInstance::Listening& SingleInstance::Listening::operator=(Listening&&) noexcept = default;
SingleInstance::Listening::~Listening() = default;

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& name,
                                                        const Handover& mine,
                                                        std::optional<std::filesystem::path>,
                                                        std::chrono::milliseconds answer_wait) {
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    self->registration_->instance = win::Instance::acquire(name, mine, answer_wait);
    switch (self->registration_->instance->role()) {
    case win::Instance::Role::first:
        self->role_ = Role::first;
        break;
    case win::Instance::Role::handed_over:
        self->role_ = Role::handed_over;
        break;
    case win::Instance::Role::not_answering:
        self->role_ = Role::not_answering;
        break;
    case win::Instance::Role::standalone:
        self->role_ = Role::standalone;
        break;
    }
    return self;
}

SingleInstance::Listening SingleInstance::listen(std::function<void(Handover)> on_handover) {
    auto listener = std::make_unique<Listening::Listener>();
    // For every role except first, no callback is stored and on_handover is dropped. The Listening
    // that comes back holds an empty Listener.
    if (role_ != Role::first) {
        return Listening(std::move(listener));
    }
    auto& reg = *registration_;
    {
        // The lock stops the swap from happening while the listening thread is running the old
        // callback.
        std::lock_guard lock(reg.receiver->mutex);
        reg.receiver->on_handover = std::move(on_handover);
    }
    listener->receiver = reg.receiver;
    if (!reg.listening) {
        reg.listening = true;
        // The closure holds its own shared_ptr, so the Receiver stays valid on the listening
        // thread after the SingleInstance is destroyed.
        reg.instance->listen([receiver = reg.receiver](Handover h) {
            std::lock_guard lock(receiver->mutex);
            if (receiver->on_handover) {
                receiver->on_handover(std::move(h));
            }
        });
    }
    return Listening(std::move(listener));
}

std::optional<std::filesystem::path> SingleInstance::default_folder() {
    return std::nullopt; // the mutex and pipe live in the system's namespaces, not in a folder
}

} // namespace tovra::platform
