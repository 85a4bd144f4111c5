#pragma once

#include "supervisor/core_state.hpp"
#include "updates/update_service.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovra::updates {

// The update service as the shell runs it: the core is the one in `core`, the installer is
// started with the shell's own arguments, and `exit_app` ends (or restarts) the shell.
std::unique_ptr<UpdateService> make_shell_updates(UpdaterConfig config, supervisor::Core& core,
                                                  std::vector<std::string> shell_args,
                                                  std::function<void(bool restart)> exit_app);

} // namespace tovra::updates
