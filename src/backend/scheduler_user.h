// The account the scheduler starts unprivileged backends as, for the
// package's backend, which the scheduler starts as root, to start such a
// real backend as the scheduler would.
#pragma once

#include <string>
#include <string_view>

// The account of the last User line of `cups_files_conf` (the text of
// cups-files.conf): a name or a number. "lp", the scheduler's own default,
// without one.
std::string scheduler_user_of(std::string_view cups_files_conf);
