#pragma once

#include <filesystem>
#include <optional>

namespace tovra::platform {

// The keeper program exec'd for every job: `tovra-keeper` beside the running executable, unless
// set otherwise. When it is missing or cannot run, the forked shell keeps the job itself.
std::filesystem::path keeper_program();

// Sets the keeper program for the jobs started from now on; nothing gives back the default.
void use_keeper_program(std::optional<std::filesystem::path> program);

} // namespace tovra::platform
