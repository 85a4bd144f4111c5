#include "updates/shell_updates.hpp"

#include "platform/installer.hpp"
#include "supervisor/supervisor.hpp"

namespace tovra::updates {

std::unique_ptr<UpdateService> make_shell_updates(UpdaterConfig config, supervisor::Core& core,
                                                  std::vector<std::string> shell_args,
                                                  std::function<void(bool restart)> exit_app) {
    InstallSteps steps{
        // Under the process slot's lock, as the exit path does, so the core is stopped once.
        .stop_core =
            [&core] {
                if (auto process = core.take_process()) {
                    supervisor::stop(std::move(*process));
                }
            },
        .start_installer = [args = std::move(shell_args)](const std::filesystem::path& installer,
                                                           HandOver hand_over)
            -> std::expected<void, std::string> {
            // Should the installation fail, the installer starts this shell again.
            if (const auto self = platform::executable_path()) {
                hand_over.previous = self->string();
            }
            return platform::start_installer(
                installer, installer_arguments(platform::installer_kind(), args, hand_over));
        },
        .exit_app = std::move(exit_app),
    };
    return std::make_unique<UpdateService>(std::move(config), std::move(steps));
}

} // namespace tovra::updates
