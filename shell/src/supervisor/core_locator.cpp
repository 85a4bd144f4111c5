/*
 * Lists the places where the core executable may be installed and returns the first one that
 * exists on disk. Every candidate is tried in the order core_candidates builds, and the one found
 * is returned as an absolute path.
 */
#include "supervisor/core_locator.hpp"

namespace tovra::supervisor {

namespace fs = std::filesystem;

namespace {
#ifdef _WIN32
constexpr const char* kCoreName = "korun-server.exe";
constexpr const char* kTargetName = "korun-server-x86_64-pc-windows-msvc.exe";
#else
constexpr const char* kCoreName = "korun-server";
constexpr const char* kTargetName = "korun-server-x86_64-unknown-linux-gnu";
#endif
}

std::vector<fs::path> core_candidates(const fs::path& shell_dir,
                                      const std::optional<fs::path>& resource_dir) {
    std::vector<fs::path> c;
    if (resource_dir) {
        c.push_back(*resource_dir / "core" / kCoreName);
    }
    c.push_back(shell_dir / kCoreName);
    c.push_back(shell_dir / "binaries" / kTargetName);
    // The last candidate is relative, so it resolves against the shell's current working folder.
    c.push_back(fs::path("binaries") / kTargetName);
    return c;
}

std::optional<fs::path> find_core(const fs::path& shell_dir,
                                  const std::optional<fs::path>& resource_dir) {
    for (const auto& candidate : core_candidates(shell_dir, resource_dir)) {
        std::error_code ec;
        // With the error_code overload, a failed check counts as "not there" and the next
        // candidate is tried instead of throwing.
        if (fs::exists(candidate, ec)) {
            // The core runs in another working folder, so a relative path must not reach it.
            auto absolute = fs::absolute(candidate, ec);
            // If the path cannot be made absolute, the candidate is returned exactly as it was
            // found.
            return ec ? candidate : absolute;
        }
    }
    return std::nullopt;
}

} // namespace tovra::supervisor
