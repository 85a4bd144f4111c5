#include "platform/download_names.hpp"

namespace tovra::platform {

std::string download_file_name(std::string_view suggested) {
    // Only the part after the last separator of either kind counts.
    if (const auto cut = suggested.find_last_of("/\\"); cut != std::string_view::npos) {
        suggested.remove_prefix(cut + 1);
    }
    std::string name;
    for (const char c : suggested) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) {
            name.push_back(c);
        }
    }
    const auto first = name.find_first_not_of(" .");
    name.erase(0, first == std::string::npos ? name.size() : first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) {
        name.pop_back();
    }
    return name.empty() ? "download" : name;
}

std::filesystem::path
free_download_path(const std::filesystem::path& folder, std::string_view name,
                   const std::function<bool(const std::filesystem::path&)>& taken) {
    const std::filesystem::path whole(name);
    auto candidate = folder / whole;
    const std::string stem = whole.stem().string();
    const std::string extension = whole.extension().string();
    // Bounded, so a folder whose entries cannot be checked ends the search; the download then
    // fails rather than replacing anything.
    for (int n = 1; n <= kMaxDownloadSuffix && taken(candidate); ++n) {
        candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    }
    return candidate;
}

} // namespace tovra::platform
