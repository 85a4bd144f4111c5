#pragma once

#include "app/identity.hpp"
#include "bridge/dispatcher.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tovra::bridge {

enum class ArgType { boolean, string };
enum class RunsOn { ui, worker };

struct ArgSpec {
    std::string name;
    ArgType type;
};

// One shell command, declared once: its name, its arguments (checked before `run` sees them),
// the thread it runs on, and the windows that may call it. The dispatcher's table and the
// windows' permissions are both made from these declarations.
struct CommandDeclaration {
    std::string name;
    std::vector<ArgSpec> args;
    RunsOn runs_on = RunsOn::ui;
    std::function<Outcome(const nlohmann::json& args)> run;
    // Instead of `run`: starts on the UI thread and answers through the reply later, once.
    std::function<void(const nlohmann::json& args, Reply reply)> run_deferred;
    std::vector<std::string> windows{std::string(app::kMainWindowLabel)};
};

// The refusal for missing or wrong-typed arguments; nothing when they fit. Absent (null)
// arguments count as an empty object; extra keys are ignored.
std::optional<std::string> check_arguments(const CommandDeclaration& spec,
                                           const nlohmann::json& args);

} // namespace tovra::bridge
