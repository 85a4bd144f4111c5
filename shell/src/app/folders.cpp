#include "app/folders.hpp"

#include "app/identity.hpp"
#include "platform/folders.hpp"

namespace tovra::app {

namespace fs = std::filesystem;

namespace {
std::optional<fs::path> join(std::optional<fs::path> base, const fs::path& tail) {
    if (!base) {
        return std::nullopt;
    }
    return *base / tail;
}
} // namespace

Folders Folders::of_this_user() {
    const fs::path id{std::string(kIdentifier)};
    Folders f;
    f.shell = platform::executable_dir();
    // Installed resource files lie beside the executable, as the release installer puts them.
    f.resources = f.shell;
    f.config = join(platform::user_config_dir(), id);
    f.local_data = join(platform::user_data_dir(), id);
    f.web_storage = join(f.local_data, "webview");
    f.web_cache = join(platform::user_cache_dir(), id / "webview");
    return f;
}

} // namespace tovra::app
