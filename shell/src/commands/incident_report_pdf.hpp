#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::commands {

// Incident ids are the core's short keys ("INC-1041"); anything longer or stranger is not one.
inline constexpr std::size_t kMaxReportIdLength = 64;

inline constexpr std::string_view kReportPdfUnavailable =
    "Saving a PDF is not available in this window.";

// What printing a page to a file answers: nothing, or the reason it failed.
using PdfDone = std::function<void(std::expected<void, std::string>)>;
// Prints the window's current page to a PDF file at a path; `done` is called once, on the UI
// thread, when the file is complete or the print failed.
using PrintToPdf = std::function<void(const std::filesystem::path& file, PdfDone done)>;

// "tovra-incident-<id>.pdf", or the sentence refusing an id that cannot name a file: 1 to 64
// ASCII letters, digits, dots, dashes and underscores, beginning with a letter or digit (no
// hidden file, no option-like name, no path).
std::expected<std::string, std::string> incident_report_file_name(std::string_view id);

struct ReportPdfEnv {
    PrintToPdf print;
    // Where downloads go; nothing when this computer has no such folder.
    std::optional<std::filesystem::path> download_dir;
};

using ReportPdfReply = std::function<void(std::expected<nlohmann::ordered_json, std::string>)>;

// `save_incident_report_pdf` with `id` (a text, checked by the bridge): prints the page to
// "tovra-incident-<id>.pdf" in the download folder, never over an existing file (" (1)", " (2)",
// … as downloads do), and answers {"path": <the saved file>} or the failure sentence, once.
void save_incident_report_pdf(const ReportPdfEnv& env, const nlohmann::json& args,
                              ReportPdfReply reply);

} // namespace tovra::commands
