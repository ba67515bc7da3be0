// The package's backend stands before the real one in a queue's device URI,
// "qvpdf:/socket://printer:9100", so that the job's secret options stay out
// of the process list while the job is sent: the scheduler starts a backend
// with the job's options as an argument, which every local user can read,
// and only the backend itself can hide them. It starts the real backend with
// the options that hold no secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The scheme of the package's backend, and so its file's name in the
// scheduler's backend folder.
inline constexpr std::string_view own_backend_scheme = "qvpdf";

struct RealBackend {
    std::string scheme;      // the name of a file in the scheduler's backend folder
    std::string device_uri;  // the URI it is given, user name and password included
};

// The real backend that `device_uri`, "qvpdf:/" followed by the real
// device URI, names; nothing for any other URI. The real URI's scheme must
// be a backend's plain name (letters, digits, '-', '_' and '+', starting
// with a letter: no folder, no dot), and not this backend's own.
std::optional<RealBackend> real_backend_of(std::string_view device_uri);

// `uri` as the process list and the job log may show it: without a user
// name and password before its host ("socket://user:secret@host" shows as
// "socket://host"), as the scheduler shows device URIs.
std::string uri_without_credentials(std::string_view uri);

// The arguments the real backend is started with, from the backend's own
// (`argv`, the job's id, user, title, copies, options and, with seven, its
// file): the real URI without credentials first, then the same arguments
// with the job's options without their secrets.
std::vector<std::string> real_backend_arguments(const RealBackend& backend, int argc, const char* const argv[]);
