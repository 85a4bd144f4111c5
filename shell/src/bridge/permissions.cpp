/*
 * Stores deny and allow lists per window and answers whether a window may call a command; an
 * unknown window is refused everything.
 */
#include "bridge/permissions.hpp"

#include <algorithm>

namespace tovra::bridge {

namespace {

bool matches(std::string_view entry, std::string_view command) {
    // "plugin:updater|*" matches "plugin:updater|check" and also "plugin:updater|" itself; a lone
    // "*" matches every command.
    if (entry.ends_with('*')) {
        return command.starts_with(entry.substr(0, entry.size() - 1));
    }
    return entry == command;
}

} // namespace

void PermissionTable::set(std::string window, WindowPermissions permissions) {
    // Replaces any earlier permissions for that window.
    windows_.insert_or_assign(std::move(window), std::move(permissions));
}

bool PermissionTable::permits(std::string_view window, std::string_view command) const {
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        return false;
    }
    auto match = [&](const std::string& entry) { return matches(entry, command); };
    if (std::ranges::any_of(it->second.deny, match)) {
        return false;
    }
    return std::ranges::any_of(it->second.allow, match);
}

} // namespace tovra::bridge
