/*
 * Checks a call's JSON arguments against a command's declared names and types, answering with the
 * first refusal sentence or nothing; type_words supplies the words each sentence uses for a type.
 */
#include "bridge/command_declarations.hpp"

namespace tovra::bridge {

namespace {

std::string_view type_words(ArgType type) {
    switch (type) {
    case ArgType::boolean:
        return "true or false";
    case ArgType::string:
        return "text";
    }
    return "";
}

bool fits(const nlohmann::json& value, ArgType type) {
    switch (type) {
    case ArgType::boolean:
        return value.is_boolean();
    case ArgType::string:
        return value.is_string();
    }
    return false;
}

} // namespace

std::optional<std::string> check_arguments(const CommandDeclaration& spec, const nlohmann::json& args) {
    // Null passes here so a command with no declared arguments accepts a call without any; with
    // declared arguments, null fails below as missing.
    if (!args.is_null() && !args.is_object()) {
        return "Tovra cannot run \"" + spec.name + "\": its arguments must be an object.";
    }
    // Declaration order decides which refusal is reported when several arguments are wrong.
    for (const auto& arg : spec.args) {
        auto it = args.is_object() ? args.find(arg.name) : args.end();
        if (!args.is_object() || it == args.end()) {
            return "Tovra cannot run \"" + spec.name + "\": the argument \"" + arg.name +
                   "\" is missing.";
        }
        if (!fits(*it, arg.type)) {
            return "Tovra cannot run \"" + spec.name + "\": the argument \"" + arg.name +
                   "\" must be " + std::string(type_words(arg.type)) + ".";
        }
    }
    return std::nullopt;
}

} // namespace tovra::bridge
