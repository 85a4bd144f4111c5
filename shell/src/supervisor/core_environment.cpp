#include "supervisor/core_environment.hpp"

#include <algorithm>

#include <unistd.h>

namespace tovra::supervisor {

namespace {
bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}
} // namespace

Environment Environment::inherited() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        entries.emplace_back(*e);
    }
    return Environment(std::move(entries));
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
    return it->substr(name.size() + 1);
}

} // namespace tovra::supervisor
