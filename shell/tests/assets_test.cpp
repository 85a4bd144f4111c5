/*
 * Tests the embedded UI server and its content-type table. Every file in the built UI folder must
 * be served with its own bytes and the type its extension gives, and only HTML responses carry the
 * page policy. The root path serves the index, while missing or oddly formed paths get a
 * plain-text 404 and a damaged entry gets a 500. content_type_for ignores the case of the
 * extension and falls back to application/octet-stream.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "assets/asset_server.hpp"
#include "assets/content_type.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace tovra;

namespace {

// The exact policy every HTML response must carry; the tests compare whole strings, so any change
// to the served header must be made here as well.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; img-src 'self' data: blob:; connect-src 'self' ipc: "
    "tovra://localhost http://127.0.0.1:* ws://127.0.0.1:* https: wss:";

TEST(EmbeddedUi, EveryBuiltFileIsServedWithItsOwnBytes) {
    const fs::path dist = TOVRA_UI_DIST_DIR;
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (!item.is_regular_file()) {
            continue;
        }
        ++files;
        // Turns the file's place under dist into its request path, e.g. dist/assets/a.js becomes
        // "/assets/a.js"; generic_string keeps forward slashes on every platform.
        const std::string path = (fs::path("/") / fs::relative(item.path(), dist)).generic_string();
        const auto r = assets::serve(path);
        ASSERT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, test::read_text(item.path())) << path;
        EXPECT_EQ(r.content_type, assets::content_type_for(path));
        if (r.content_type == "text/html") {
            EXPECT_EQ(r.content_security_policy, std::string(kPolicy)) << path;
        } else {
            EXPECT_FALSE(r.content_security_policy) << path;
        }
    }
    // Each built file was served above; an equal count also proves the embedded table holds no
    // extra entries.
    EXPECT_EQ(assets::embedded_files().size(), files);
    // Keeps an empty or missing build from passing the loop above with nothing checked.
    EXPECT_GT(files, 0u);
}

TEST(EmbeddedUi, RootIsTheIndexAndUnknownPathsAreAClear404) {
    const auto root = assets::serve("/");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.body, assets::serve("/index.html").body);
    EXPECT_EQ(root.content_security_policy, std::string(kPolicy));

    // A directory, a trailing slash, a parent step and a path without its leading slash are all
    // refused as they stand, not normalized into a file.
    for (const char* path : {"/missing.js", "/assets/", "/index.html/", "/../index.html",
                             "index.html"}) {
        const auto r = assets::serve(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.content_type, "text/plain");
        EXPECT_NE(r.body.find("404 Not Found"), std::string::npos);
        EXPECT_FALSE(r.content_security_policy);
    }
}

TEST(EmbeddedUi, DamagedEntryIsAnErrorNotGarbage) {
    // An entry whose stored bytes cannot be decompressed must give a 500 without a policy, instead
    // of serving whatever decoding left.
    const assets::EmbeddedFile broken[] = {{"/index.html", "not brotli", 100}};
    const auto r = assets::serve("/index.html", broken);
    EXPECT_EQ(r.status, 500);
    EXPECT_FALSE(r.content_security_policy);
}

TEST(ContentType, ByExtension) {
    // The last two cases show that only the final path part's extension counts: a dot in a folder
    // name gives no type.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-ByKbcdxN.js", "text/javascript"},
        {"/assets/index-1.CSS", "text/css"},
        {"/assets/geist-latin-400-normal.woff2", "font/woff2"},
        {"/assets/geist-latin-400-normal.woff", "font/woff"},
        {"/favicon.ico", "image/x-icon"},
        {"/favicon.png", "image/png"},
        {"/favicon.svg", "image/svg+xml"},
        {"/brand.webp", "image/webp"},
        {"/assets/layout.worker-abc.js", "text/javascript"},
        {"/noextension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(assets::content_type_for(path), type) << path;
    }
}

} // namespace
