#pragma once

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

// One shell command: its arguments are checked against `args` before `run` sees them.
struct CommandSpec {
    std::string name;
    std::vector<ArgSpec> args;
    RunsOn runs_on = RunsOn::ui;
    std::function<Outcome(const nlohmann::json& args)> run;
    // Instead of `run`: starts on the UI thread and answers through the reply later, once.
    std::function<void(const nlohmann::json& args, Reply reply)> run_deferred;
};

// The refusal for missing or wrong-typed arguments; nothing when they fit. Absent (null)
// arguments count as an empty object; extra keys are ignored.
std::optional<std::string> check_arguments(const CommandSpec& spec, const nlohmann::json& args);

} // namespace tovra::bridge
