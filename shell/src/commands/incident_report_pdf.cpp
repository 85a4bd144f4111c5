/*
 * Saves an incident's report as a PDF in the download folder. The id must form a plain file name;
 * then a free name is found and the file is created empty to reserve it. Only then does printing
 * start. Its completion either removes the reserved file and reports the failure, or replies with
 * the saved path.
 */
#include "commands/incident_report_pdf.hpp"

#include "platform/download_names.hpp"
#include "platform/files.hpp"

#include <memory>
#include <system_error>
#include <utility>

namespace tovra::commands {

namespace {

namespace fs = std::filesystem;

bool id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string could_not_save(std::string_view why) {
    return "Could not save the report: " + std::string(why);
}

// symlink_status looks at a link itself, so a dangling link counts as taken; other errors give
// file_type::none and count as taken too.
bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Creates the file only when nothing has that name yet, so a second save that starts before
// the first has finished picks the next name instead of printing over it.
std::expected<void, std::string> reserve(const fs::path& file) {
    if (auto created = platform::create_new_file(file); !created) {
        return std::unexpected(created.error().text);
    }
    return {};
}

} // namespace

std::expected<std::string, std::string> incident_report_file_name(std::string_view id) {
    // "INC-42.a" passes and becomes "tovra-incident-INC-42.a.pdf"; ".hidden" fails on its first
    // character and "a/b" on the slash, so the name stays inside the download folder.
    const bool fits = !id.empty() && id.size() <= kMaxReportIdLength && alnum(id.front());
    bool clean = fits;
    for (const char c : id) {
        clean = clean && id_char(c);
    }
    if (!clean) {
        return std::unexpected(
            std::string("This incident's id cannot name a file, so its report was not saved."));
    }
    return "tovra-incident-" + std::string(id) + ".pdf";
}

void save_incident_report_pdf(const ReportPdfEnv& env, const nlohmann::json& args,
                              ReportPdfReply reply) {
    auto name = incident_report_file_name(args.at("id").get<std::string>());
    if (!name) {
        reply(std::unexpected(name.error()));
        return;
    }
    // Checked after the name, so a bad id is reported even where printing is unavailable.
    if (!env.print) {
        reply(std::unexpected(std::string(kReportPdfUnavailable)));
        return;
    }
    if (!env.download_dir) {
        reply(std::unexpected(std::string("Tovra has no download folder on this computer.")));
        return;
    }
    std::error_code ec;
    fs::create_directories(*env.download_dir, ec);
    if (ec) {
        reply(std::unexpected(could_not_save(ec.message())));
        return;
    }
    const fs::path file = platform::free_download_path(*env.download_dir, *name, taken);
    if (auto reserved = reserve(file); !reserved) {
        reply(std::unexpected(could_not_save(reserved.error())));
        return;
    }
    // file is captured by value so the callback can remove or report it after this function
    // returns; reply moves into the callback, the only place left that answers.
    env.print(file, [file, reply = std::move(reply)](std::expected<void, std::string> printed) {
        if (!printed) {
            // The reserved name is freed; a file the print left half-written goes with it.
            std::error_code ignored;
            fs::remove(file, ignored);
            reply(std::unexpected(could_not_save(printed.error())));
            return;
        }
        nlohmann::ordered_json result;
        // u8string gives the path as UTF-8 char8_t units, copied byte for byte into a std::string
        // for the JSON.
        const auto utf8 = file.u8string();
        result["path"] = std::string(utf8.begin(), utf8.end());
        reply(std::move(result));
    });
}

} // namespace tovra::commands
