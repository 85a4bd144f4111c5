#include "supervisor/core_environment.hpp"

#include "platform/environment.hpp"

#include <algorithm>

namespace tovra::supervisor {

namespace {
// The name part of "NAME=value". Windows keeps per-drive folders under names that begin with
// '=' ("=C:=C:\work"), so the separator is looked for after the first character.
std::string_view name_of(std::string_view entry) {
    const auto eq = entry.find('=', 1);
    return eq == std::string_view::npos ? std::string_view() : entry.substr(0, eq);
}

bool names(std::string_view entry, std::string_view name) {
    const auto own = name_of(entry);
    return !own.empty() && platform::same_variable_name(own, name);
}
} // namespace

Environment Environment::inherited() {
    return Environment(platform::process_environment());
}

void Environment::set(std::string_view name, std::string_view value) {
    remove(name);
    entries_.push_back(std::string(name) + "=" + std::string(value));
}

void Environment::remove(std::string_view name) {
    std::erase_if(entries_, [name](const std::string& e) { return names(e, name); });
}

std::optional<std::string> Environment::get(std::string_view name) const {
    const auto it =
        std::ranges::find_if(entries_, [name](const std::string& e) { return names(e, name); });
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->substr(name_of(*it).size() + 1);
}

} // namespace tovra::supervisor
