#pragma once

#include "crash/dsn.hpp"

#include <string_view>

// The crash-report DSN is a build setting. Release builds carry none, so crash reports are
// unavailable on every installation; a build that wants them passes -DTOVRA_CRASH_DSN="...".
#ifndef TOVRA_CRASH_DSN
#define TOVRA_CRASH_DSN ""
#endif

namespace tovra::crash {

inline constexpr std::string_view kBuildDsn = TOVRA_CRASH_DSN;

static_assert(kBuildDsn.empty() || split_dsn(kBuildDsn, false).has_value(),
              "TOVRA_CRASH_DSN must be a valid https DSN: https://<key>@<host>/<project>");

} // namespace tovra::crash
