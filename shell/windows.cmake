# The shell's Windows build, cross-compiled with mingw-w64 (cmake/toolchains/): the
# platform-independent part of the shell, the Windows platform layer and their tests. The window
# and its web view host come later; until then the build is the test programs.
#
# It stays lean on purpose (it runs in CI beside everything else): no libraries but the system's,
# GoogleTest built from Debian's sources, and only the code that runs on Windows today.

set(TOVRA_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# GCC 12 reports -Wrestrict on plain std::string work once inlined (fixed in GCC 13).
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TOVRA_WARNINGS -Wno-restrict)
endif()

# nlohmann/json is header-only, so the host's copy serves. Only its own folder is put on the
# include path: the host's /usr/include would shadow the Windows C library's headers.
find_path(TOVRA_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT TOVRA_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found; install nlohmann-json3-dev")
endif()
set(TOVRA_JSON_ONLY ${CMAKE_CURRENT_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${TOVRA_JSON_ONLY})
file(CREATE_LINK ${TOVRA_JSON_INCLUDE}/nlohmann ${TOVRA_JSON_ONLY}/nlohmann SYMBOLIC)

# --- Library ---------------------------------------------------------------------------------
# The shell's modules that need nothing but the standard library and the platform layer. The
# crash-report client, the updater and the embedded web UI need an HTTPS client, libsodium and
# Brotli, which come with the web view host; so does the supervisor's form of `run` that reports
# to the crash-report client (supervisor/report_to_crash_client.cpp).
set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
file(GLOB TOVRA_WINDOWS_LAYER CONFIGURE_DEPENDS ${src}/platform/windows/*.cpp)
add_library(tovra_shell STATIC
    ${src}/app/command_line.cpp
    ${src}/app/folders.cpp
    ${src}/app/worker_pool.cpp
    ${src}/commands/core_connection.cpp
    ${src}/commands/open_url.cpp
    ${src}/commands/opener_allowlist.cpp
    ${src}/crash/settings.cpp
    ${src}/platform/download_names.cpp
    ${src}/supervisor/core_environment.cpp
    ${src}/supervisor/core_locator.cpp
    ${src}/supervisor/health.cpp
    ${src}/supervisor/messages.cpp
    ${src}/supervisor/supervisor.cpp
    ${src}/supervisor/tokens.cpp
    ${src}/updates/installer_kind.cpp
    ${src}/updates/manifest.cpp
    ${src}/updates/pub_date.cpp
    ${src}/updates/semver.cpp
    ${TOVRA_WINDOWS_LAYER})
target_include_directories(tovra_shell PUBLIC ${src})
target_include_directories(tovra_shell SYSTEM PUBLIC ${TOVRA_JSON_ONLY})
target_compile_options(tovra_shell PUBLIC ${TOVRA_WARNINGS})
# Windows 10 and later; UNICODE so that no ANSI call slips in unnoticed.
target_compile_definitions(tovra_shell PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
    WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tovra_shell PUBLIC bcrypt advapi32 shell32 ole32 ws2_32)

# --- Tests -----------------------------------------------------------------------------------
set(TOVRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${TOVRA_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Stand-ins started by the process tests: a core, a shell that starts one, a single-instance
# probe. All land beside the test program.
set(win_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows)
foreach(helper stand_in_core stand_in_shell stand_in_instance)
  add_executable(${helper} ${win_tests}/helpers/${helper}.cpp)
  target_link_libraries(${helper} PRIVATE tovra_shell)
endforeach()

add_executable(tovra_windows_tests
    ${win_tests}/folders_test.cpp
    ${win_tests}/random_test.cpp
    ${win_tests}/text_edge_test.cpp
    ${win_tests}/opener_test.cpp
    ${win_tests}/job_test.cpp
    ${win_tests}/instance_test.cpp
    ${win_tests}/health_test.cpp
    ${win_tests}/settings_file_test.cpp
    ${win_tests}/com_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_environment_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/supervisor_start_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/download_names_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/opener_allowlist_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/updates_rules_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/commands_core_connection_test.cpp)
target_include_directories(tovra_windows_tests PRIVATE ${win_tests})
target_link_libraries(tovra_windows_tests PRIVATE tovra_shell GTest::gtest GTest::gtest_main
    GTest::gmock)
add_dependencies(tovra_windows_tests stand_in_core stand_in_shell stand_in_instance)
