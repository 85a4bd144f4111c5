# The shell's Windows build, cross-compiled with mingw-w64 (cmake/toolchains/): tovra.exe (the
# Win32 window with its WebView2 host, the platform-independent part of the shell, the Windows
# platform layer), the stand-in programs the tests start, and the tests.
#
# It stays lean on purpose (it runs in CI beside everything else): no libraries but the system's,
# GoogleTest and the Brotli decoder built from Debian's sources, nlohmann/json's headers. The
# updater and the crash-report client's transport need an HTTPS client and libsodium, which the
# Windows build does not have yet: it is built without an updater (the update commands answer
# that updates are not available) and sends no crash reports.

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

# --- Brotli decoder ---------------------------------------------------------------------------
# The embedded web UI is stored Brotli-compressed. The decoder is built from Debian's brotli source
# package, which scripts/test-windows.sh fetches into the build folder (TOVRA_BROTLI_SOURCE).
set(TOVRA_BROTLI_SOURCE "${CMAKE_BINARY_DIR}/brotli/source" CACHE PATH
    "Unpacked brotli sources (Debian's source package)")
file(GLOB TOVRA_BROTLI_DECODER ${TOVRA_BROTLI_SOURCE}/c/common/*.c ${TOVRA_BROTLI_SOURCE}/c/dec/*.c)
if(NOT TOVRA_BROTLI_DECODER)
  message(FATAL_ERROR "no brotli sources in ${TOVRA_BROTLI_SOURCE}; scripts/test-windows.sh fetches them")
endif()
add_library(tovra_brotlidec STATIC ${TOVRA_BROTLI_DECODER})
target_include_directories(tovra_brotlidec SYSTEM PUBLIC ${TOVRA_BROTLI_SOURCE}/c/include)

# --- Embedded web UI -------------------------------------------------------------------------
# The table generator runs on the build machine, so it is compiled with the machine's own compiler
# and its Brotli encoder, not the cross compiler.
find_program(TOVRA_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(TOVRA_EMBED_TOOL ${CMAKE_CURRENT_BINARY_DIR}/embed_assets_host)
add_custom_command(OUTPUT ${TOVRA_EMBED_TOOL}
    COMMAND ${TOVRA_HOST_CXX} -std=c++20 -O2 ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_assets.cpp
        -o ${TOVRA_EMBED_TOOL} -lbrotlienc
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed_assets.cpp
    COMMENT "Building the web UI embedder for the build machine"
    VERBATIM)
set(TOVRA_EMBEDDED_CPP ${CMAKE_CURRENT_BINARY_DIR}/embedded_files.cpp)
add_custom_target(tovra_embed_ui
    COMMAND ${TOVRA_EMBED_TOOL} ${TOVRA_UI_DIST} ${TOVRA_EMBEDDED_CPP}
    BYPRODUCTS ${TOVRA_EMBEDDED_CPP}
    DEPENDS ${TOVRA_EMBED_TOOL}
    COMMENT "Embedding the web UI from ${TOVRA_UI_DIST}"
    VERBATIM)

# The crash-report client is compiled against the transfer library's headers only: the Windows
# build has no transfer library (platform/windows/transfer_library.cpp says so), so reports are
# never sent. As with json, only that folder goes on the include path.
find_path(TOVRA_CURL_INCLUDE curl/curl.h PATHS /usr/include/x86_64-linux-gnu /usr/include
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT TOVRA_CURL_INCLUDE)
  message(FATAL_ERROR "curl/curl.h not found; install libcurl4-openssl-dev")
endif()
set(TOVRA_CURL_ONLY ${CMAKE_CURRENT_BINARY_DIR}/curl-include)
file(MAKE_DIRECTORY ${TOVRA_CURL_ONLY})
file(CREATE_LINK ${TOVRA_CURL_INCLUDE}/curl ${TOVRA_CURL_ONLY}/curl SYMBOLIC)

# --- Library ---------------------------------------------------------------------------------
set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
file(GLOB TOVRA_WINDOWS_LAYER CONFIGURE_DEPENDS ${src}/platform/windows/*.cpp)
# Named one by one: a new module joins the Windows build once it builds there.
set(TOVRA_PORTABLE
    ${src}/app/command_line.cpp
    ${src}/app/folders.cpp
    ${src}/app/worker_pool.cpp
    ${src}/assets/asset_server.cpp
    ${src}/assets/content_type.cpp
    ${src}/bridge/caller_check.cpp
    ${src}/bridge/command_declarations.cpp
    ${src}/bridge/dispatcher.cpp
    ${src}/bridge/message.cpp
    ${src}/bridge/permissions.cpp
    ${src}/bridge/update_commands.cpp
    ${src}/commands/core_connection.cpp
    ${src}/commands/incident_report_pdf.cpp
    ${src}/commands/open_url.cpp
    ${src}/commands/opener_allowlist.cpp
    ${src}/commands/show_notification.cpp
    ${src}/commands/telemetry.cpp
    ${src}/crash/dsn.cpp
    ${src}/crash/envelope.cpp
    ${src}/crash/redact.cpp
    ${src}/crash/reporter.cpp
    ${src}/crash/settings.cpp
    ${src}/crash/shell_client.cpp
    ${src}/crash/state.cpp
    ${src}/host/app_scheme.cpp
    ${src}/host/bridge_host.cpp
    ${src}/host/navigation.cpp
    ${src}/host/page_script.cpp
    ${src}/host/window_host.cpp)
add_library(tovra_shell STATIC
    ${TOVRA_PORTABLE}
    ${src}/platform/download_names.cpp
    ${src}/supervisor/core_environment.cpp
    ${src}/supervisor/core_locator.cpp
    ${src}/supervisor/health.cpp
    ${src}/supervisor/messages.cpp
    ${src}/supervisor/supervisor.cpp
    ${src}/supervisor/report_to_crash_client.cpp
    ${src}/supervisor/tokens.cpp
    ${src}/updates/installer_kind.cpp
    ${src}/updates/windows/unavailable.cpp
    ${src}/updates/manifest.cpp
    ${src}/updates/pub_date.cpp
    ${src}/updates/semver.cpp
    ${TOVRA_WINDOWS_LAYER}
    ${TOVRA_EMBEDDED_CPP})
add_dependencies(tovra_shell tovra_embed_ui)
# gmtime_r, which mingw-w64's time.h offers only on request.
set_source_files_properties(${src}/crash/envelope.cpp PROPERTIES
    COMPILE_DEFINITIONS _POSIX_THREAD_SAFE_FUNCTIONS)
target_include_directories(tovra_shell PUBLIC ${src} ${TOVRA_GENERATED_INCLUDE})
target_include_directories(tovra_shell SYSTEM PUBLIC ${TOVRA_JSON_ONLY} ${TOVRA_CURL_ONLY})
target_compile_options(tovra_shell PUBLIC ${TOVRA_WARNINGS})
# Windows 10 and later; UNICODE so that no ANSI call slips in unnoticed.
target_compile_definitions(tovra_shell PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
    WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tovra_shell PUBLIC tovra_brotlidec bcrypt advapi32 shell32 ole32 ws2_32
    user32 shlwapi version)

# --- tovra.exe -------------------------------------------------------------------------------
# A GUI program (no console window of its own); the manifest, icon and version information come
# from res/windows/tovra.rc.
set(TOVRA_WINDOWS_RES ${CMAKE_CURRENT_SOURCE_DIR}/res/windows)
include(${TOVRA_WINDOWS_RES}/icon.cmake)
# The version as the shell reports it ("3.1.0-rc3"), read from app/identity.hpp.
file(STRINGS ${src}/app/identity.hpp version_line REGEX "kVersion = ")
string(REGEX REPLACE ".*kVersion = \"([^\"]+)\".*" "\\1" TOVRA_VERSION_TEXT "${version_line}")
configure_file(${TOVRA_WINDOWS_RES}/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/version.rc @ONLY)
add_executable(tovra WIN32 src/main.cpp ${TOVRA_WINDOWS_RES}/tovra.rc
    ${CMAKE_CURRENT_BINARY_DIR}/version.rc)
set_source_files_properties(${TOVRA_WINDOWS_RES}/tovra.rc PROPERTIES
    OBJECT_DEPENDS "${TOVRA_WINDOWS_RES}/tovra.manifest;${TOVRA_ICON}")
target_include_directories(tovra PRIVATE ${TOVRA_WINDOWS_RES} ${TOVRA_ICON_DIR})
add_dependencies(tovra tovra_icon)
target_link_libraries(tovra PRIVATE tovra_shell)

# --- Tests -----------------------------------------------------------------------------------
set(TOVRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${TOVRA_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Stand-ins started by the process tests: a core, a shell that starts one, a single-instance
# probe. All land beside the test program.
set(win_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows)
foreach(helper stand_in_core stand_in_shell stand_in_instance window_probe)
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
    ${win_tests}/web_view_host_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_environment_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/supervisor_start_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/download_names_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/opener_allowlist_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/updates_rules_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/commands_core_connection_test.cpp)
target_include_directories(tovra_windows_tests PRIVATE ${win_tests})
target_link_libraries(tovra_windows_tests PRIVATE tovra_shell GTest::gtest GTest::gtest_main
    GTest::gmock)
add_dependencies(tovra_windows_tests stand_in_core stand_in_shell stand_in_instance window_probe
    stand_in_webview2 tovra)

# The stand-in WebView2 runtime, laid out as a fixed-version runtime folder beside the tests.
add_library(stand_in_webview2 SHARED ${win_tests}/helpers/stand_in_webview2.cpp)
target_link_libraries(stand_in_webview2 PRIVATE tovra_shell)
target_link_options(stand_in_webview2 PRIVATE -static)
set_target_properties(stand_in_webview2 PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stand-in-webview2/EBWebView/x64)
