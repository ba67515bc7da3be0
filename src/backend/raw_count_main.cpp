// The backend's counter of raw PDFs: qvpdf-raw-count JOB_ID COPIES, with
// the document on standard input (a regular file). Writes the pages
// charged, copies included, as one line on standard output and ends with 0;
// ends with 3 when the document is not to be sent. Its lines for the job
// log go to standard error. A program of its own so that the backend, which
// hides the job's secrets as its first step, loads no PDF library first.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend/raw_count.h"
#include "process/process_setup.h"

int main(int argc, char* argv[]) {
    open_standard_descriptors();
    prepare_signals();
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (argc != 3) {
        std::fputs("Usage: qvpdf-raw-count job-id copies < document\n", stderr);
        return 1;
    }
    const long copies = std::strtol(argv[2], nullptr, 10);
    if (copies < 1 || copies > 1000000) {
        std::fprintf(stderr, "ERROR: job %s: %s copies cannot be counted\n", argv[1], argv[2]);
        return 1;
    }
    const RawCharge charge = count_raw_document(0, static_cast<int>(copies), argv[1]);
    if (charge.refused) return 3;
    std::printf("%lld\n", static_cast<long long>(charge.pages));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
