// The inputs kept for the fuzz targets, run under the same rules on every test run: the seeds in
// fuzz/corpus/<target> and every input a fuzzer once broke a rule with, in
// fuzz/regressions/<target>.

#include "../fuzz/properties.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace fs = std::filesystem;

namespace {

class FuzzInputs : public ::testing::TestWithParam<tovra::fuzz::Target> {};

TEST_P(FuzzInputs, KeepEveryRule) {
    const auto& target = GetParam();
    std::size_t seeds = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(TOVRA_FUZZ_DIR) / kind / target.name;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(target.check(bytes), std::nullopt) << entry.path();
            seeds += std::string_view(kind) == "corpus";
        }
    }
    EXPECT_GT(seeds, 0u) << "no seed inputs for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(tovra::fuzz::kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
