#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::bridge {

// What one window may call. An entry ending in "*" names every command with that prefix.
// Denials are looked at first and win.
struct WindowPermissions {
    std::vector<std::string> deny;
    std::vector<std::string> allow;
};

class PermissionTable {
  public:
    void set(std::string window, WindowPermissions permissions);
    bool permits(std::string_view window, std::string_view command) const;

  private:
    std::map<std::string, WindowPermissions, std::less<>> windows_;
};

} // namespace tovra::bridge
