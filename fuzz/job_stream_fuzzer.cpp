// Any title, copy count and option string, resolved against our PPD: the
// header stays a clean PJL block, quoted values stay inside their quotes,
// the ticket is well-formed, and the pages accounted for stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "document/output_pages.h"
#include "document/page_count.h"
#include "job/job_settings.h"
#include "options/option_resolution.h"
#include "options/option_vocabulary.h"
#include "stream/job_ticket.h"
#include "stream/pjl_header.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        require(end != std::string_view::npos);  // every line ends with a line feed
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

void check_quoted(std::string_view line, std::string_view prefix) {
    if (line.substr(0, prefix.size()) != prefix) return;
    require(line.size() >= prefix.size() + 2 && line[prefix.size()] == '"' && line.back() == '"');
    for (char c : line.substr(prefix.size() + 1, line.size() - prefix.size() - 2)) {
        const auto byte = static_cast<unsigned char>(c);
        require(c != '"' && byte >= 0x20 && byte != 0x7f);
    }
}

void check_header(std::string_view header) {
    const auto lines = lines_of(header);
    require(lines.size() >= 10 && lines.front() == "\033%-12345X@PJL JOB MODE=PRINTER");
    require(lines.back() == "@PJL ENTER LANGUAGE=PDF");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        require(lines[i].substr(0, 5) == "@PJL ");
        require(lines[i].find('\033') == std::string_view::npos);
        check_quoted(lines[i], "@PJL SET HOLDKEY=");
        check_quoted(lines[i], "@PJL SET USERNAME=");
        check_quoted(lines[i], "@PJL SET JOBNAME=");
    }
}

// Each line after the declaration is a start tag, an end tag, or an
// element with text; tags must nest.
void check_ticket(std::string_view ticket) {
    const auto lines = lines_of(ticket);
    require(!lines.empty() && lines.front() == "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    require(lines.back() == "</PwgPrintJobTicket>");
    std::vector<std::string_view> open;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        const auto tabs = line.find_first_not_of('\t');
        require(tabs != std::string_view::npos && line[tabs] == '<' && line.back() == '>');
        line.remove_prefix(tabs);
        if (line[1] == '/') {
            require(!open.empty() && line.substr(2, line.size() - 3) == open.back());
            open.pop_back();
            continue;
        }
        const auto name_end = line.find('>');
        const std::string_view name = line.substr(1, name_end - 1);
        require(name.find_first_of("<>&/ \"") == std::string_view::npos && !name.empty());
        if (name_end == line.size() - 1) {
            open.push_back(name);
            continue;
        }
        const std::string_view rest = line.substr(name_end + 1);
        const auto close = rest.find('<');
        require(close != std::string_view::npos && rest.find_first_of("&>") == close + 1 + name.size() + 1);
        require(rest.substr(close) == std::string("</") + std::string(name) + ">");
    }
    require(open.empty());
}

void check_settings(const JobSettings& settings) {
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        if (option.kind != OptionKind::choice) continue;
        const std::int32_t value = option.load(settings);
        require(value >= 0 && value < option.row_count);
    }
    require(settings.copies >= 1 && settings.copies <= 999);
    require(std::strlen(settings.job_name) <= job_name_max_bytes);
    require(std::strlen(settings.hold_key) <= option_text_max_chars);
    require(std::strlen(settings.user_name) <= option_text_max_chars);
}

std::string next_field(std::string_view& input) {
    const auto end = input.find('\0');
    std::string field(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return field;
}

// The pages a job is accounted for: never negative, never more than its
// pages padded to a booklet's sheet, and growing with the document.
void check_output_pages(const JobState& job, std::int64_t document_pages) {
    const std::int64_t pages = output_pages(document_pages, job);
    require(pages >= 0 && pages <= (document_pages + 3) * job.settings.copies);
    require(output_pages(document_pages + 1, job) >= pages);
}

std::int64_t sample_pages = 0;

}  // namespace

// libcups 2.4 leaks part of the PPD cache that cupsMarkOptions builds for
// standard options (media, sides). Allocation stacks stop inside libcups,
// which has no frame pointers, so its option arrays are suppressed as a
// whole here; the sanitizer build of the filter, which unwinds the slow
// way, names the culprit exactly and still sees our own option lists.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_ppdCacheCreateWithPPD\nleak:cupsAddOption\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PPD", QVPDF_FUZZ_PPD, 1);
    const int sample = open(QVPDF_FUZZ_SAMPLE_PDF, O_RDONLY);
    CountPlan plan;
    plan.limits = default_count_limits(0);
    const PageCount counted = PageCounter(sample, plan).result();
    close(sample);
    require(counted.failure == PageCountFailure::none && counted.pages > 0);
    sample_pages = counted.pages;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string title = next_field(input);
    std::string copies = next_field(input);
    std::string options(input);
    char program[] = "qvpdf";
    char job_id[] = "1";
    char user[] = "fuzz";
    char* argv[] = {program, job_id, user, title.data(), copies.data(), options.data(), nullptr};

    JobState job;
    resolve_job_options(argv, job);
    check_settings(job.settings);
    job.settings.file_size = static_cast<std::uint32_t>(size);

    std::string header;
    build_pjl_header(header, job.settings);
    check_header(header);
    std::string ticket;
    build_job_ticket(ticket, job);
    check_ticket(ticket);
    for (const std::int64_t pages : {std::int64_t{0}, sample_pages, static_cast<std::int64_t>(size)}) {
        check_output_pages(job, pages);
    }
    return 0;
}
