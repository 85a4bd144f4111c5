#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::supervisor {

// An environment block, "NAME=value" entries in their original order. Names compare as the
// system compares them (ignoring case on Windows), so setting a name leaves exactly one entry.
class Environment {
  public:
    static Environment inherited(); // the shell's own environment
    explicit Environment(std::vector<std::string> entries = {}) : entries_(std::move(entries)) {}

    void set(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    std::optional<std::string> get(std::string_view name) const;
    const std::vector<std::string>& entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
};

} // namespace tovra::supervisor
