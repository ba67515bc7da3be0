// Counting a raw PDF for the backend's gate, as the filter counts the PDFs
// it sends: the same readers, ceilings, budget and rule for counts that
// cannot finish (the QVPDF_COUNT_* settings), and the same report.
#pragma once

#include <cstdint>
#include <string>

struct RawCharge {
    // The document is not to be sent: it could not be counted and the rule
    // is to stop (QVPDF_COUNT_UNFINISHED=stop), or not read at all.
    bool refused = false;
    // The pages charged, copies included: at most 2^31 - 1.
    std::int64_t pages = 0;
};

// Counts the document open on `fd` (a regular file, read from its start)
// for `copies` copies of it as it is, with no page ranges or layout: the
// printer gets the bytes unchanged. The count's lines for the job log
// (DEBUG, WARNING, ERROR) go to standard error; `job_id` names the job in
// them.
RawCharge count_raw_document(int fd, int copies, const std::string& job_id);
