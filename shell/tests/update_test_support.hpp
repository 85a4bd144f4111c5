#pragma once

// What the update tests share: fixtures made fresh by the real openssl and minisign, and a local
// HTTPS release server with the tests' own certificate authority.

#include "test_support.hpp"
#include "updates/https.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tovra::updates {

// The only way to trust another certificate authority: test code alone defines it.
struct DangerousTestTrust {
    static TlsTrust authority(std::string pem_file) {
        TlsTrust trust;
        trust.authority_file_ = std::move(pem_file);
        return trust;
    }
};

} // namespace tovra::updates

namespace tovra::test {

namespace fs = std::filesystem;

// Runs a shell command line; its exit status.
inline int run_command(const std::string& line) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string shell_quoted(const std::string& s) {
    return "'" + s + "'";
}
inline std::string shell_quoted(const fs::path& p) {
    return shell_quoted(p.string());
}

inline void write_file(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Keys, certificates and signatures of one test program's run.
class UpdateFixtures {
  public:
    // Made once per test program; an error message when the tools are missing.
    static UpdateFixtures& get() {
        static UpdateFixtures fixtures;
        return fixtures;
    }
    const fs::path& dir() const { return dir_.path(); }
    const std::string& error() const { return error_; }

    fs::path ca() const { return dir() / "ca.pem"; }
    // The build setting's form of a public key: its key file's text in base64.
    std::string public_key_setting(const std::string& name = "release") const {
        const auto out = dir() / (name + ".pub.b64");
        run_command("base64 -w0 " + shell_quoted(dir() / (name + ".pub")) + " > " +
                    shell_quoted(out));
        return read_text(out);
    }
    // Signs `file` with minisign into `file.minisig` (or `into`); extra options such as "-l"
    // for the legacy form. The signature file's text.
    std::string sign(const fs::path& file, const std::string& key = "release",
                     const std::string& options = "", const std::string& comment = "") const {
        const fs::path sig = file.string() + ".minisig";
        std::string line = "minisign -S -s " + shell_quoted(dir() / (key + ".key")) + " -m " +
                           shell_quoted(file) + " -x " + shell_quoted(sig) + " " + options;
        if (!comment.empty()) {
            line += " -t " + shell_quoted(comment);
        }
        EXPECT_EQ(run_command(line + " >/dev/null 2>&1"), 0) << line;
        return read_text(sig);
    }

  private:
    UpdateFixtures() {
        if (run_command("bash " + shell_quoted(std::string(TOVRA_UPDATE_FIXTURES_SCRIPT)) + " " +
                        shell_quoted(dir()) + " >/dev/null") != 0) {
            error_ = "could not make the update fixtures (are openssl and minisign installed? "
                     "scripts/setup.sh installs them)";
        }
    }
    TempDir dir_;
    std::string error_;
};

// The local release server. Routes are served from a JSON file that it reads on every request.
class ReleaseServer {
  public:
    explicit ReleaseServer(const fs::path& dir) : routes_file_(dir / "routes.json") {
        write_routes();
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const auto& fx = UpdateFixtures::get();
        std::vector<std::string> args{"node",     TOVRA_UPDATE_SERVER_SCRIPT,
                                      "--cert",   (fx.dir() / "server.pem").string(),
                                      "--key",    (fx.dir() / "server.key").string(),
                                      "--routes", routes_file_.string()};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(out[0]);
        port_ = line.empty() ? 0 : std::atoi(line.c_str());
    }
    ~ReleaseServer() {
        if (stdin_ >= 0) {
            close(stdin_); // it ends when its input closes
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Serves `route` (see update_server.mjs) at `path` from the next request on.
    void serve(const std::string& path, nlohmann::json route) {
        routes_[path] = std::move(route);
        write_routes();
    }

  private:
    void write_routes() {
        const fs::path tmp = routes_file_.string() + ".tmp";
        write_file(tmp, routes_.dump());
        fs::rename(tmp, routes_file_); // never read half-written
    }
    fs::path routes_file_;
    nlohmann::json routes_ = nlohmann::json::object();
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

} // namespace tovra::test
