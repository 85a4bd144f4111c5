// tovra-keeper: the keeper of the shell's kill-on-close job as a program of its own, so that it
// costs a few hundred KiB instead of a copy of the shell's GTK and WebKit memory.
//
//   tovra-keeper [--cwd DIR] -- PROGRAM [ARG...]
//
// The shell starts it with the lifeline's read end as descriptor 3 and the events pipe's write
// end as descriptor 4, and with the environment meant for PROGRAM, which PROGRAM receives
// unchanged as its own. See platform/linux/keeper/keeper.hpp for what the keeper reports and
// guarantees.

#include "platform/linux/keeper/keeper.hpp"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

namespace {

int usage() {
    static constexpr char text[] = "usage: tovra-keeper [--cwd DIR] -- PROGRAM [ARG...]\n"
                                   "(started by the Tovra shell with descriptors 3 and 4 open)\n";
    (void)!write(2, text, sizeof text - 1);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tovra::keeper;
    const char* cwd = nullptr;
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--cwd") == 0) {
        cwd = argv[i + 1];
        i += 2;
    }
    if (i >= argc || strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
        return usage();
    }
    if (fcntl(kLifelineFd, F_GETFD) < 0 || fcntl(kEventsFd, F_GETFD) < 0) {
        return usage();
    }
    char** core_argv = argv + i + 1;
    run({.program = core_argv[0], .argv = core_argv, .envp = environ, .cwd = cwd});
}
