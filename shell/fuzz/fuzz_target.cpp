// One libFuzzer target: TOVRA_FUZZ_CHECK names the rule set of properties.hpp it runs.

#include "properties.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const auto broken = tovra::fuzz::TOVRA_FUZZ_CHECK({data, size})) {
        std::fprintf(stderr, "broken rule: %s\n", broken->c_str());
        std::abort();
    }
    return 0;
}
