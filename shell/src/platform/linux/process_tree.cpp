/*
 * Finds and kills what a job left behind by scanning /proc: read_entry parses one stat file,
 * all_processes snapshots every process, and end_orphaned_tree rescans, stopping each newcomer,
 * until no new member appears, then kills them all.
 */
#include "platform/linux/process_tree.hpp"

#include "platform/linux/fd.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tovra::platform {

namespace {

struct ProcEntry {
    pid_t pid, parent, group, session;
};

// pid, parent, group and session from /proc/<pid>/stat; nothing when the process is gone.
std::optional<ProcEntry> read_entry(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    char buf[1024];
    // Only fields up to the session are used, so one read of at most 1023 bytes is taken.
    const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    const std::string_view stat(buf, static_cast<std::size_t>(n));
    // "pid (comm) S ppid pgrp session ...": comm may hold anything, so start after the last ')'.
    const auto paren = stat.rfind(')');
    if (paren == std::string_view::npos) {
        return std::nullopt;
    }
    ProcEntry e{pid, 0, 0, 0};
    char state = 0;
    // Copied out because sscanf needs a NUL-terminated string; the state letter is read only to
    // skip it.
    const std::string rest(stat.substr(paren + 1));
    if (std::sscanf(rest.c_str(), " %c %d %d %d", &state, &e.parent, &e.group, &e.session) != 4) {
        return std::nullopt;
    }
    return e;
}

std::vector<ProcEntry> all_processes() {
    std::vector<ProcEntry> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process that ended between listing and reading is skipped.
        if (auto e = read_entry(static_cast<pid_t>(std::stol(name)))) {
            out.push_back(*e);
        }
    }
    return out;
}

} // namespace

void end_orphaned_tree(pid_t leader) {
    // Zero, negative ids and init are never treated as a leader.
    if (leader <= 1) {
        return;
    }
    const pid_t self = getpid();
    std::set<pid_t> found;
    for (;;) {
        const auto procs = all_processes();
        // Starting from those already found keeps stopped members in the tree, so their children
        // are still traced through them.
        std::set<pid_t> tree = found;
        for (const auto& p : procs) {
            if (p.pid == leader || p.group == leader || p.session == leader) {
                tree.insert(p.pid);
            }
        }
        // Repeated until a pass adds nothing, since a child may be listed before its parent: it
        // then joins on the next pass.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& p : procs) {
                if (!tree.contains(p.pid) && tree.contains(p.parent)) {
                    tree.insert(p.pid);
                    grew = true;
                }
            }
        }
        tree.erase(self);
        tree.erase(1);
        bool fresh = false;
        for (const pid_t pid : tree) {
            // Only a newly found process is stopped, and finding one forces another scan, since it
            // may have forked before the stop.
            if (found.insert(pid).second) {
                ::kill(pid, SIGSTOP);
                fresh = true;
            }
        }
        if (!fresh) {
            break;
        }
    }
    // SIGKILL ends a stopped process too.
    for (const pid_t pid : found) {
        ::kill(pid, SIGKILL);
    }
}

} // namespace tovra::platform
