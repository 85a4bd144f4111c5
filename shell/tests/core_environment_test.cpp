#include "supervisor/core_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using tovra::supervisor::Environment;

namespace {

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
// The test's own variables are ASCII, so the narrow call sets the same name and value.
void set_variable(const char* name, const char* value) {
    SetEnvironmentVariableA(name, value);
}
void unset_variable(const char* name) {
    SetEnvironmentVariableA(name, nullptr);
}
#else
constexpr bool kNamesIgnoreCase = false;
void set_variable(const char* name, const char* value) {
    setenv(name, value, 1);
}
void unset_variable(const char* name) {
    unsetenv(name);
}
#endif

using Entries = std::vector<std::string>;

// The rules for names, with what each system makes of them: Windows has one variable per name
// whatever its case, Linux one per exact spelling.
TEST(CoreEnvironment, NamesFollowTheSystemsRules) {
    struct Case {
        const char* what;
        Entries before;
        void (*change)(Environment&);
        Entries on_linux;
        Entries on_windows;
    };
    const Case cases[] = {
        {"setting a name in other case replaces it once",
         {"Path=C:\\bin", "HOME=h"},
         [](Environment& e) { e.set("PATH", "C:\\tools"); },
         {"Path=C:\\bin", "HOME=h", "PATH=C:\\tools"},
         {"HOME=h", "PATH=C:\\tools"}},
        {"every spelling of a name goes with one remove",
         {"sentry_dsn=a", "SENTRY_DSN=b", "Sentry_Dsn=c", "OTHER=d"},
         [](Environment& e) { e.remove("SENTRY_DSN"); },
         {"sentry_dsn=a", "Sentry_Dsn=c", "OTHER=d"},
         {"OTHER=d"}},
        {"a name that only begins like another is another",
         {"TOVRA_TELEMETRY_X=1", "TOVRA_TELEMETRY=on"},
         [](Environment& e) { e.set("TOVRA_TELEMETRY", "off"); },
         {"TOVRA_TELEMETRY_X=1", "TOVRA_TELEMETRY=off"},
         {"TOVRA_TELEMETRY_X=1", "TOVRA_TELEMETRY=off"}},
        {"a value holding '=' keeps it",
         {"A=b=c"},
         [](Environment& e) { e.set("B", "x=y"); },
         {"A=b=c", "B=x=y"},
         {"A=b=c", "B=x=y"}},
        {"per-drive folders stay and are no variable named empty",
         {"=C:=C:\\work", "A=1"},
         [](Environment& e) { e.remove("A"); },
         {"=C:=C:\\work"},
         {"=C:=C:\\work"}},
    };
    for (const Case& c : cases) {
        Environment env(c.before);
        c.change(env);
        EXPECT_EQ(env.entries(), kNamesIgnoreCase ? c.on_windows : c.on_linux) << c.what;
    }

    const Environment env({"Path=C:\\bin", "=C:=C:\\work"});
    EXPECT_EQ(env.get("PATH"), kNamesIgnoreCase ? std::optional<std::string>("C:\\bin")
                                                : std::nullopt);
    EXPECT_EQ(env.get("Path"), "C:\\bin");
    EXPECT_EQ(env.get("=C:"), "C:\\work");
    EXPECT_EQ(env.get("P"), std::nullopt);
}

TEST(CoreEnvironment, InheritsTheProcesssOwnVariables) {
    set_variable("TOVRA_ENV_PROBE", "a=b c");
    const auto env = Environment::inherited();
    unset_variable("TOVRA_ENV_PROBE");
    EXPECT_EQ(env.get("TOVRA_ENV_PROBE"), "a=b c");
    EXPECT_EQ(std::ranges::count(env.entries(), std::string("TOVRA_ENV_PROBE=a=b c")), 1);
    EXPECT_FALSE(Environment::inherited().get("TOVRA_ENV_PROBE"));
}

} // namespace
