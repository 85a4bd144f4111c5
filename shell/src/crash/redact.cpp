#include "crash/redact.hpp"

#include <array>
#include <cctype>

namespace tovra::crash {

namespace {

bool ends_value(char c) {
    return c == '&' || c == '#' || c == '"' || c == '\'' || c == '\\' ||
           std::isspace(static_cast<unsigned char>(c));
}

// Length of "token=" or "review=" at pos, ignoring case; 0 when neither starts there. The
// optional "tovra-" before the name changes nothing: the name and "=" stay as they are.
std::size_t name_at(std::string_view text, std::size_t pos) {
    static constexpr std::array<std::string_view, 2> names{"token=", "review="};
    for (auto name : names) {
        if (text.size() - pos < name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(text[pos + i])) == name[i];
        }
        if (same) {
            return name.size();
        }
    }
    return 0;
}

} // namespace

std::string redact_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto name = name_at(text, pos);
        if (name == 0) {
            out.push_back(text[pos++]);
            continue;
        }
        out.append(text.substr(pos, name));
        pos += name;
        auto end = pos;
        while (end < text.size() && !ends_value(text[end])) {
            ++end;
        }
        if (end > pos) {
            out.append(kRedacted);
            pos = end;
        }
    }
    return out;
}

nlohmann::json redact(const nlohmann::json& item) {
    // Invalid UTF-8 in a message must not lose the report: it is replaced, not thrown on.
    return nlohmann::json::parse(
        redact_text(item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

} // namespace tovra::crash
