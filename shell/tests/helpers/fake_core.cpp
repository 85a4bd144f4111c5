// A stand-in for the Tovra core in the supervisor's process tests.
//
//   fake_core --port <port>
//
// FAKE_CORE_RECORD   file to write its arguments, working folder and environment to
// FAKE_CORE_MODE     healthy (default) | keep_open | unavailable | exit:<code> | signal:<n> |
//                    trickle:<ms> (an unending 503 answer, one byte every <ms>)
// FAKE_CORE_CHILDREN file to write the pids of two children it starts: one in its process
//                    group and one that left it (setsid), both sleeping until killed
// FAKE_CORE_STARTS   file to which every start appends its pid, one line each

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace {

void record(int argc, char** argv, const char* path) {
    FILE* f = std::fopen(path, "w");
    if (!f) {
        return;
    }
    for (int i = 0; i < argc; ++i) {
        std::fprintf(f, "arg=%s\n", argv[i]);
    }
    char cwd[4096];
    std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "");
    std::fprintf(f, "pgid=%d pid=%d sid=%d\n", getpgrp(), getpid(), getsid(0));
    for (char** e = environ; *e; ++e) {
        std::fprintf(f, "env=%s\n", *e);
    }
    std::fclose(f);
}

pid_t sleeper(bool leave_group) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (leave_group) {
            setsid();
        }
        for (;;) {
            pause();
        }
    }
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0) {
            port = std::atoi(argv[i + 1]);
        }
    }
    if (const char* path = std::getenv("FAKE_CORE_STARTS")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%d\n", getpid());
            std::fclose(f);
        }
    }
    if (const char* path = std::getenv("FAKE_CORE_RECORD")) {
        record(argc, argv, path);
    }
    if (const char* path = std::getenv("FAKE_CORE_CHILDREN")) {
        const pid_t a = sleeper(false);
        const pid_t b = sleeper(true);
        if (FILE* f = std::fopen(path, "w")) {
            std::fprintf(f, "%d %d\n", a, b);
            std::fclose(f);
        }
    }
    const std::string mode = std::getenv("FAKE_CORE_MODE") ? std::getenv("FAKE_CORE_MODE") : "";
    if (mode.starts_with("exit:")) {
        return std::atoi(mode.c_str() + 5);
    }
    if (mode.starts_with("signal:")) {
        std::signal(std::atoi(mode.c_str() + 7), SIG_DFL);
        raise(std::atoi(mode.c_str() + 7));
    }

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        std::perror("fake_core: listen");
        return 3;
    }
    for (;;) {
        const int conn = accept(fd, nullptr, nullptr);
        if (conn < 0) {
            continue;
        }
        char buf[256];
        (void)!recv(conn, buf, sizeof buf, 0);
        if (mode.starts_with("trickle:")) {
            // Each byte comes well within the receive time-out, so only a limit on the whole
            // attempt ends it; the connection is left when the shell hangs up.
            const useconds_t pause_us = static_cast<useconds_t>(std::atoi(mode.c_str() + 8)) * 1000;
            const std::string endless = "HTTP/1.1 503 Service Unavailable\r\nX-Padding: ";
            for (std::size_t i = 0;; ++i) {
                const char c = i < endless.size() ? endless[i] : 'x';
                if (send(conn, &c, 1, MSG_NOSIGNAL) != 1) {
                    break;
                }
                usleep(pause_us);
            }
            close(conn);
            continue;
        }
        const char* answer = mode == "unavailable"
                                 ? "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"
                                 : "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{}";
        (void)!send(conn, answer, std::strlen(answer), MSG_NOSIGNAL);
        if (mode == "keep_open") {
            continue; // never closes: the shell must give up reading after its time-out
        }
        close(conn);
    }
}
