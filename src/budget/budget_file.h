// Opening the count budget's lock file (budget_share.h) so that the
// scheduler's user can always use it, whoever made it. The file belongs to
// the owner of its folder (/run/qvpdf is the scheduler's user's), mode 0600:
// a filter run by root, an administrator trying the filter by hand, gives
// the file to that owner rather than keep it, and the folder's owner
// replaces a file it cannot use.
#pragma once

#include <string>

struct BudgetFileOpening {
    int fd = -1;         // open read and write; -1 when it could not be
    std::string reason;  // why not, for the job log
};

// Opens the lock file at `path`, making it when there is none; never
// through a symbolic link. The caller owns the descriptor.
BudgetFileOpening open_count_budget_file(const std::string& path);
