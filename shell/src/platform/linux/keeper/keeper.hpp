#pragma once

// The keeper of a kill-on-close job: the parent and sub-reaper of one started program (the
// "core") and of everything it starts. It runs either as the small `tovra-keeper` program that the
// shell execs right after forking, or, when that program is missing, inside the forked shell
// itself. Both run this same code; it makes only async-signal-safe calls (no allocation, no
// locks, no stdio), which the in-process form needs because it is forked from a multi-threaded
// shell and never execs.

namespace tovra::keeper {

// Descriptors the keeper starts with: the read end of the lifeline (never written; it reaches
// end-of-file when the shell's end closes) and the write end of the events pipe.
inline constexpr int kLifelineFd = 3;
inline constexpr int kEventsFd = 4;

// What the keeper reports through the events pipe. 8 bytes, so each write is atomic and the
// shell never reads half a report.
struct Report {
    enum Kind : int { started = 1, exec_failed = 2, exited = 3 };
    int kind;
    int value; // started: the core's pid; exec_failed: errno; exited: its wait status
};

struct Command {
    const char* program; // absolute
    char* const* argv;   // argv[0] included, null-terminated
    char* const* envp;   // null-terminated
    const char* cwd;     // null: the keeper's own working folder
};

// Starts `command` in its own session and reports `started` (or `exec_failed` with the reason,
// then exits), then reports the core's wait status when it ends. When the lifeline reaches
// end-of-file, SIGKILLs the core's process group and every remaining descendant, reaps them all
// and exits 0.
[[noreturn]] void run(const Command& command);

} // namespace tovra::keeper
