#include "platform/windows/instance.hpp"

#include "platform/windows/wide.hpp"

#include <nlohmann/json.hpp>

#include <sddl.h>

namespace tovra::platform::win {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kClientWaitMs = 10'000;

// The SID of the user a process runs as, in its text form ("S-1-5-21-…").
std::optional<std::wstring> process_user_sid(HANDLE process) {
    HANDLE raw = nullptr;
    if (!process || !OpenProcessToken(process, TOKEN_QUERY, &raw)) {
        return std::nullopt;
    }
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    LocalPtr<wchar_t> text;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                text.out())) {
        return std::nullopt;
    }
    return std::wstring(text.get());
}

std::optional<std::wstring> user_sid() { return process_user_sid(GetCurrentProcess()); }

std::optional<std::wstring> process_user_sid(DWORD pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process ? process_user_sid(process.get()) : std::nullopt;
}

// "<name>-<SID>": the objects of this user.
std::optional<std::wstring> object_name(const std::string& name) {
    const auto sid = user_sid();
    const auto wide = widen(name);
    if (!sid || !wide) {
        return std::nullopt;
    }
    return *wide + L"-" + *sid;
}

// Full access for this user alone; no inherited entries.
struct OwnerOnly {
    LocalPtr<void> descriptor;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    bool make(const std::wstring& sid) {
        const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                sddl.c_str(), SDDL_REVISION_1, descriptor.out(), nullptr)) {
            return false;
        }
        attributes.lpSecurityDescriptor = descriptor.get();
        return true;
    }
};

Handle make_pipe(const std::wstring& name, SECURITY_ATTRIBUTES* sa, bool first) {
    // FIRST_PIPE_INSTANCE: should anyone already own the name, fail rather than share it.
    const DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                       (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return Handle(CreateNamedPipeW(name.c_str(), open,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                       PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, 4096,
                                   static_cast<DWORD>(Instance::kMaxMessage), 0, sa));
}

// Waits for an overlapped call on `pipe` to finish, for `stop`, or for `limit`; true when it
// finished. An unfinished call is cancelled before returning, so `ov` may go.
bool finish(HANDLE pipe, OVERLAPPED& ov, HANDLE stop, DWORD limit, DWORD& bytes) {
    const HANDLE events[] = {ov.hEvent, stop};
    const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, limit);
    if (woke != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
        GetOverlappedResult(pipe, &ov, &bytes, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, &ov, &bytes, FALSE) != 0;
}

// A later start's side: connect, check who serves the pipe, send, wait for the answer.
bool hand_over(const std::wstring& pipe_name, const std::wstring& sid, const std::string& message,
               Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        Handle pipe(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (!pipe) {
            // Busy with another start, or not made yet: try again shortly.
            if (GetLastError() == ERROR_PIPE_BUSY) {
                WaitNamedPipeW(pipe_name.c_str(), 200);
            } else {
                Sleep(50);
            }
            continue;
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        ULONG server = 0;
        if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr) ||
            !GetNamedPipeServerProcessId(pipe.get(), &server)) {
            // The first instance dropped this connection (it was clearing an earlier start's):
            // nothing was sent yet, so connecting again is safe.
            Sleep(50);
            continue;
        }
        if (process_user_sid(server) != sid) {
            return false; // not ours to talk to
        }
        // The first instance may raise its window over this start's.
        AllowSetForegroundWindow(server);
        Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        const auto left = [&] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   Clock::now());
            return static_cast<DWORD>(std::max<long long>(ms.count(), 0));
        };
        DWORD bytes = 0;
        if (!WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), nullptr,
                       &ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            Sleep(50);
            continue;
        }
        if (!finish(pipe.get(), ov, nullptr, left(), bytes) || bytes != message.size()) {
            // Not taken whole, so not passed on (the first instance acts only on a message it
            // could answer): try again while there is time.
            Sleep(50);
            continue;
        }
        char answer = 0;
        ResetEvent(event.get());
        if (!ReadFile(pipe.get(), &answer, 1, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        return finish(pipe.get(), ov, nullptr, left(), bytes) && bytes == 1 && answer == 'k';
    }
    return false;
}

} // namespace

std::string encode_handover(const Handover& h) {
    return nlohmann::json{{"cwd", h.cwd}, {"args", h.args}}.dump();
}

std::optional<Handover> decode_handover(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("cwd") || !j["cwd"].is_string() || !j.contains("args") ||
        !j["args"].is_array()) {
        return std::nullopt;
    }
    Handover h;
    h.cwd = j["cwd"].get<std::string>();
    for (const auto& a : j["args"]) {
        if (!a.is_string()) {
            return std::nullopt;
        }
        h.args.push_back(a.get<std::string>());
    }
    return h;
}

std::optional<std::wstring> Instance::pipe_path(const std::string& name) {
    const auto base = object_name(name);
    return base ? std::optional(L"\\\\.\\pipe\\" + *base) : std::nullopt;
}

std::unique_ptr<Instance> Instance::acquire(const std::string& name, const Handover& mine,
                                            std::chrono::milliseconds answer_wait) {
    std::unique_ptr<Instance> self(new Instance());
    const auto sid = user_sid();
    const auto base = object_name(name);
    OwnerOnly security;
    if (!sid || !base || !security.make(*sid)) {
        return self;
    }
    self->pipe_name_ = *pipe_path(name);
    // Local\: this session's objects; the SID keeps users of one session apart.
    self->mutex_.reset(CreateMutexW(&security.attributes, FALSE, (L"Local\\" + *base).c_str()));
    const DWORD created = GetLastError();
    if (!self->mutex_) {
        return self; // held under another account's rights: run without hand-overs
    }
    if (created == ERROR_ALREADY_EXISTS) {
        self->mutex_.reset();
        const auto deadline = Clock::now() + answer_wait;
        self->role_ = hand_over(self->pipe_name_, *sid, encode_handover(mine), deadline)
                          ? Role::handed_over
                          : Role::not_answering;
        return self;
    }
    self->pipe_ = make_pipe(self->pipe_name_, &security.attributes, true);
    if (!self->pipe_) {
        self->mutex_.reset(); // someone else owns the pipe's name
        return self;
    }
    self->role_ = Role::first;
    return self;
}

Instance::~Instance() {
    if (stop_) {
        SetEvent(stop_.get());
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

void Instance::listen(std::function<void(Handover)> on_handover) {
    if (role_ != Role::first || listener_.joinable()) {
        return;
    }
    stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_) {
        return;
    }
    listener_ = std::jthread([this, cb = std::move(on_handover)]() mutable { serve(std::move(cb)); });
}

void Instance::serve(std::function<void(Handover)> on_handover) {
    const auto sid = user_sid();
    OwnerOnly security;
    if (!sid || !security.make(*sid)) {
        return;
    }
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle pipe = std::move(pipe_);
    for (;;) {
        if (!pipe) {
            pipe = make_pipe(pipe_name_, &security.attributes, false);
            if (!pipe) {
                return;
            }
        }
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        ResetEvent(event.get());
        DWORD bytes = 0;
        bool connected = ConnectNamedPipe(pipe.get(), &ov) != 0;
        if (!connected) {
            const DWORD e = GetLastError();
            connected = e == ERROR_PIPE_CONNECTED ||
                        (e == ERROR_IO_PENDING && finish(pipe.get(), ov, stop_.get(), INFINITE, bytes));
        }
        if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) {
            return;
        }
        if (connected) {
            // A start that sends nothing, or too much, is dropped after a wait: long enough for a
            // start on a busy machine (it checks who serves the pipe before it writes), short
            // enough that a stuck one blocks later starts only briefly.
            std::string message(kMaxMessage, '\0');
            ResetEvent(event.get());
            const bool read = (ReadFile(pipe.get(), message.data(), kMaxMessage, nullptr, &ov) ||
                               GetLastError() == ERROR_IO_PENDING) &&
                              finish(pipe.get(), ov, stop_.get(), kClientWaitMs, bytes);
            message.resize(read ? bytes : 0);
            if (auto h = decode_handover(message)) {
                // Taken only when the answer reaches a start still waiting for it: one that gave
                // up has gone its own way, and its old message must not surface later.
                ResetEvent(event.get());
                const char ok = 'k';
                const bool answered =
                    (WriteFile(pipe.get(), &ok, 1, nullptr, &ov) ||
                     GetLastError() == ERROR_IO_PENDING) &&
                    finish(pipe.get(), ov, stop_.get(), kClientWaitMs, bytes) && bytes == 1;
                if (answered) {
                    on_handover(std::move(*h));
                }
            }
        }
        DisconnectNamedPipe(pipe.get());
        if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) {
            return;
        }
    }
}

} // namespace tovra::platform::win
