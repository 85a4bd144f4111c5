#include "net/curl_library.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool transfer_library_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libcurl") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A fresh process (the threadsafe style runs the statement in a newly started test binary), so
// tests that sent something earlier in this one cannot have loaded it already.
TEST(TransferLibrary, IsLoadedOnlyWhenFirstAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (transfer_library_mapped()) {
                std::exit(10); // linked again, or loaded by a start-up path
            }
            const auto* first = tovra::net::curl_library();
            if (first == nullptr || first->easy_init == nullptr) {
                std::exit(11);
            }
            if (!transfer_library_mapped()) {
                std::exit(12);
            }
            std::exit(tovra::net::curl_library() == first ? 0 : 13);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
