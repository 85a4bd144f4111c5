// How the running copy was installed, read from where its executable is.

#include "platform/installer.hpp"
#include "updates/installer_kind.hpp"
#include "test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;
using platform::InstallKind;

TEST(InstallKinds, FollowWhereTheExecutableIs) {
    test::TempDir home;
    const fs::path user_dir = home.path() / ".local/lib/com.halvik.tovra";
    fs::create_directories(user_dir);
    // The user installer's folder counts as its copy only when it holds this list of installed
    // files, which names the executable inside that same folder.
    std::ofstream(user_dir / "installed-files") << "f " << (user_dir / "tovra").string() << "\n";
    // bare_home has the same folder layout but no list of installed files, so a copy inside it
    // must not count as user-installed.
    const fs::path bare_home = home.path() / "other";
    fs::create_directories(bare_home / ".local/lib/com.halvik.tovra");

    struct Case {
        fs::path exe;
        fs::path home;
        InstallKind kind;
    };
    // The table expects system folders such as /usr/lib/... and /opt to mean a system package, and
    // a path inside the given home's folder with its list to mean the user installer, even when
    // spelled with "..". Every other path falls back to build_folder, including one under another
    // home, an empty home and "/usrlocal", which only starts with the letters of "/usr".
    const std::vector<Case> cases{
        {"/usr/lib/com.halvik.tovra/tovra", home.path(), InstallKind::system_package},
        {"/opt/tovra/tovra", home.path(), InstallKind::system_package},
        {user_dir / "tovra", home.path(), InstallKind::user_installer},
        {home.path() / ".local/lib/com.halvik.tovra/../com.halvik.tovra/tovra", home.path(),
         InstallKind::user_installer},
        // The user installer's place without its list of installed files is not its copy.
        {bare_home / ".local/lib/com.halvik.tovra/tovra", bare_home, InstallKind::build_folder},
        // Another user's copy, or no home at all.
        {user_dir / "tovra", bare_home, InstallKind::build_folder},
        {user_dir / "tovra", fs::path(), InstallKind::build_folder},
        {"/work/main/build/tovra", home.path(), InstallKind::build_folder},
        {"/usrlocal/tovra", home.path(), InstallKind::build_folder},
    };
    for (const auto& c : cases) {
        // The streamed exe and home name the failing case in the message.
        EXPECT_EQ(install_kind_of(c.exe, c.home), c.kind) << c.exe << " home " << c.home;
    }
    // These short names are what the page receives as installKind, as the dispatcher test in the
    // service tests shows with "user".
    EXPECT_EQ(updates::install_kind_name(InstallKind::system_package), "system");
    EXPECT_EQ(updates::install_kind_name(InstallKind::user_installer), "user");
    EXPECT_EQ(updates::install_kind_name(InstallKind::build_folder), "build");
}

} // namespace
} // namespace tovra::platform
