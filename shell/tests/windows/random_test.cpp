/*
 * Checks the Windows random sources. Each system generator and fill_random must fill a whole
 * megabyte. fill_random gives a different result on each draw and accepts an empty span.
 * win::fill_random_from tries its first source before its second and joins both errors when both
 * fail. Plain functions with the source signature act as failing or constant generators, so the
 * fallback order can be seen. Tokens from supervisor::make_token are checked for 64 lowercase hex
 * characters and for differing between calls.
 */
#include "platform/random.hpp"
#include "platform/windows/random_sources.hpp"
#include "supervisor/tokens.hpp"

#include <array>
#include <bitset>
#include <gtest/gtest.h>
#include <vector>

namespace tovra::platform {
namespace {

// Every byte value shows up in a megabyte of random bytes (missing one has odds near e^-4096),
// and no 16-byte run is left zero, as an unfilled stretch of the buffer would be.
void expect_random_fill(win::RandomSource source) {
    std::vector<std::byte> buffer(1 << 20);
    ASSERT_TRUE(source(buffer));
    std::bitset<256> seen;
    for (const std::byte b : buffer) {
        seen.set(std::to_integer<unsigned>(b));
    }
    EXPECT_TRUE(seen.all());
    for (std::size_t i = 0; i < buffer.size(); i += 16) {
        bool all_zero = true;
        // The buffer length of 1 << 20 is a multiple of 16, so k never runs past the end: the last
        // run starts at 1048560 and ends at 1048575.
        for (std::size_t k = i; k < i + 16; ++k) {
            all_zero = all_zero && buffer[k] == std::byte{0};
        }
        ASSERT_FALSE(all_zero) << "zero run at " << i;
    }
}

TEST(RandomSource, BothSystemGeneratorsFillTheWholeBuffer) {
    expect_random_fill(win::bcrypt_random);
    expect_random_fill(win::rtl_random);
    expect_random_fill(fill_random);
}

TEST(RandomSource, DrawsDifferAndEmptyRequestsSucceed) {
    std::array<std::byte, 32> a{}, b{};
    ASSERT_TRUE(fill_random(a));
    ASSERT_TRUE(fill_random(b));
    EXPECT_NE(a, b);
    EXPECT_TRUE(fill_random(std::span<std::byte>()));
}

std::expected<void, std::string> failing(std::span<std::byte>) {
    return std::unexpected(std::string("no entropy"));
}
std::expected<void, std::string> failing_too(std::span<std::byte>) {
    return std::unexpected(std::string("still none"));
}
std::expected<void, std::string> sevens(std::span<std::byte> out) {
    std::ranges::fill(out, std::byte{7});
    return {};
}

TEST(RandomSource, FallsBackOnlyWhenThePreferredGeneratorFails) {
    std::array<std::byte, 8> out{};
    // The first source returns an error, so the sevens in the result show that the second source
    // filled the buffer.
    ASSERT_TRUE(win::fill_random_from(out, failing, sevens));
    EXPECT_EQ(out[0], std::byte{7});

    out.fill(std::byte{0});
    // The preferred source succeeds here, so the failing fallback must not turn the result into an
    // error.
    ASSERT_TRUE(win::fill_random_from(out, win::bcrypt_random, failing));

    const auto both = win::fill_random_from(out, failing, failing_too);
    ASSERT_FALSE(both);
    // Both errors appear in the order the sources were tried, joined by a semicolon and a space.
    EXPECT_EQ(both.error(), "no entropy; still none");
}

TEST(RandomSource, TokensAre64LowerHexAndIndependent) {
    const auto a = supervisor::make_token();
    const auto b = supervisor::make_token();
    ASSERT_TRUE(a && b);
    for (const auto& t : {*a, *b}) {
        EXPECT_EQ(t.size(), 64u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    }
    EXPECT_NE(*a, *b);
}

} // namespace
} // namespace tovra::platform
