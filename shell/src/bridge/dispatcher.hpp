#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovra {
struct ShellContext;
}

namespace tovra::bridge {

// Who is calling, as the web view reports it.
struct Caller {
    std::string window_label; // "main"
    std::string page_uri;     // the web view's current address, e.g. "tovra://localhost/index.html"
    bool main_frame = false;
};

// A command's answer: its JSON result, or the plain sentence the page's promise rejects with.
using Outcome = std::expected<nlohmann::ordered_json, std::string>;
using Reply = std::function<void(Outcome)>;

class Dispatcher {
  public:
    virtual ~Dispatcher() = default;
    // Checks the window's permissions, the caller's origin and the arguments, then runs the
    // command. `reply` is called exactly once, always on the UI thread.
    virtual void dispatch(const Caller& caller, std::string_view command,
                          const nlohmann::json& args, Reply reply) = 0;
};

// The shell's command bridge with every command registered.
std::unique_ptr<Dispatcher> make_dispatcher(ShellContext& ctx);

} // namespace tovra::bridge
