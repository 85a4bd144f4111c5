#include "platform/windows/job.hpp"

#include "platform/windows/wide.hpp"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <utility>

namespace tovra::platform::win {

namespace {

// Jobs of processes let go of by release(): never closed, so they end with the shell.
std::mutex kept_mutex;
std::vector<Handle>& kept_jobs() {
    static auto* jobs = new std::vector<Handle>(); // never destroyed: the handles must stay open
    return *jobs;
}

Handle make_kill_on_close_job() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        return {};
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        return {};
    }
    return job;
}

std::wstring upper_name(std::wstring_view entry) {
    // "=C:=C:\dir" keeps a drive's working folder: its name starts after the leading '='.
    const auto eq = entry.find(L'=', 1);
    std::wstring name(entry.substr(0, eq));
    std::ranges::transform(name, name.begin(), [](wchar_t c) { return std::towupper(c); });
    return name;
}

std::wstring system_tool(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // The full path, so that a taskkill.exe in the working folder is never the one that runs.
    return (n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring(L"C:\\Windows\\System32")) +
           L"\\" + name;
}

} // namespace

std::wstring quote_argument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(arg);
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there they double, and the quote is escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Before the closing quote they double too, or the last one would escape it.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
    // The program name is read by other rules (no escapes); a quote cannot occur in a path.
    std::wstring line = L"\"" + std::wstring(program) + L"\"";
    for (const auto& a : args) {
        line += L' ';
        line += quote_argument(a);
    }
    return line;
}

std::optional<std::wstring> environment_block(const std::vector<std::string>& env) {
    std::vector<std::wstring> entries;
    entries.reserve(env.size());
    for (const auto& e : env) {
        auto wide = widen(e);
        if (!wide || wide->find(L'=', 1) == std::wstring::npos ||
            wide->find(L'\0') != std::wstring::npos) {
            return std::nullopt;
        }
        entries.push_back(std::move(*wide));
    }
    std::ranges::stable_sort(entries, {}, upper_name);
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block.push_back(L'\0');
    }
    // An empty block still needs its two nulls.
    block.push_back(L'\0');
    if (entries.empty()) {
        block.push_back(L'\0');
    }
    return block;
}

std::expected<JobProcess, std::string> JobProcess::launch(const LaunchSpec& spec) {
    const std::wstring program = spec.program.wstring();
    std::vector<std::wstring> args;
    for (const auto& a : spec.args) {
        auto wide = widen(a);
        if (!wide || wide->find(L'\0') != std::wstring::npos) {
            return std::unexpected("an argument is not valid text");
        }
        args.push_back(std::move(*wide));
    }
    auto env = environment_block(spec.env);
    if (!env) {
        return std::unexpected("an environment variable is not valid text");
    }
    std::wstring line = command_line(program, args);
    const std::wstring cwd = spec.cwd ? spec.cwd->wstring() : std::wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    constexpr DWORD kFlags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP |
                             CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, kFlags, env->data(),
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &info)) {
        return std::unexpected(last_error_message());
    }
    JobProcess p;
    p.process_.reset(info.hProcess);
    p.thread_.reset(info.hThread);
    p.pid_ = info.dwProcessId;
    // Without a job the process still runs, only not tied to the shell.
    p.job_ = make_kill_on_close_job();
    if (p.job_ && !AssignProcessToJobObject(p.job_.get(), p.process_.get())) {
        p.job_.reset();
    }
    if (ResumeThread(p.thread_.get()) == static_cast<DWORD>(-1)) {
        const std::string why = last_error_message();
        p.stop();
        return std::unexpected(why);
    }
    return p;
}

std::optional<unsigned> JobProcess::exit_code() const {
    // STILL_ACTIVE (259) is also a code a process may exit with: ask whether it has ended first.
    if (!process_ || WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) {
        return std::nullopt;
    }
    return static_cast<unsigned>(code);
}

void JobProcess::release() && {
    if (job_) {
        std::lock_guard lock(kept_mutex);
        kept_jobs().push_back(std::move(job_));
    }
    process_.reset();
    thread_.reset();
}

void JobProcess::stop() {
    if (!process_) {
        return;
    }
    std::wstring tool = system_tool(L"taskkill.exe");
    std::wstring line = command_line(tool, {L"/PID", std::to_wstring(pid_), L"/T", L"/F"});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &info)) {
        Handle killer(info.hProcess), killer_thread(info.hThread);
        // Bounded, so that a hung tool cannot keep the shell from exiting; the job ends the rest.
        WaitForSingleObject(killer.get(), 10'000);
    }
    // taskkill /T follows parent links only: a grandchild whose parent has gone is found through
    // the job.
    if (job_) {
        TerminateJobObject(job_.get(), 1);
    }
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), INFINITE);
    job_.reset();
    thread_.reset();
    process_.reset();
}

} // namespace tovra::platform::win
