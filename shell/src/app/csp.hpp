#pragma once

// kContentSecurityPolicy, sent with every HTML document of the embedded web UI. It is written
// once, in content_security_policy.txt beside this header, which the development core's browser
// view reads too; the build generates this declaration from it.
#include "app/csp_policy.hpp"
