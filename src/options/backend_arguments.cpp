#include "options/backend_arguments.h"

#include "options/keyword_lookup.h"
#include "options/secret_options.h"

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A name that can only be a file right in the backend folder.
bool is_backend_name(std::string_view name) {
    if (name.empty() || name.size() > 63 || !is_letter(name.front())) return false;
    for (char c : name) {
        if (!is_letter(c) && !is_digit(c) && c != '-' && c != '_' && c != '+') return false;
    }
    return true;
}

}  // namespace

std::optional<RealBackend> real_backend_of(std::string_view device_uri) {
    const std::string prefix = std::string(own_backend_scheme) + ":/";
    if (device_uri.size() <= prefix.size() || !same_ignoring_case(device_uri.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    const std::string_view real_uri = device_uri.substr(prefix.size());
    const std::size_t colon = real_uri.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = real_uri.substr(0, colon);
    if (!is_backend_name(scheme) || same_ignoring_case(scheme, own_backend_scheme)) return std::nullopt;
    return RealBackend{std::string(scheme), std::string(real_uri)};
}

std::string uri_without_credentials(std::string_view uri) {
    const std::size_t authority = uri.find("://");
    if (authority == std::string_view::npos) return std::string(uri);
    const std::size_t host_start = authority + 3;
    const std::size_t authority_end = uri.find_first_of("/?#", host_start);
    const std::string_view host_part = uri.substr(host_start, authority_end - host_start);
    const std::size_t at = host_part.rfind('@');
    if (at == std::string_view::npos) return std::string(uri);
    return std::string(uri.substr(0, host_start)) + std::string(uri.substr(host_start + at + 1));
}

std::vector<std::string> real_backend_arguments(const RealBackend& backend, int argc, const char* const argv[]) {
    std::vector<std::string> arguments{uri_without_credentials(backend.device_uri)};
    for (int i = 1; i < argc; ++i) arguments.emplace_back(i == 5 ? option_text_without_secrets(argv[i]) : argv[i]);
    return arguments;
}
