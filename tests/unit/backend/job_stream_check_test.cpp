// The check that a job's data is nothing but the filter's job streams:
// what passes on to the printer, for data as the filter writes it and for
// data with anything else in it, however the data is split into chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/job_stream_check.h"
#include "job/job_settings.h"
#include "stream/job_ticket.h"
#include "stream/pjl_header.h"

namespace {

// A stream as the filter writes it, for a secure job with a hold key.
std::string filter_stream(const std::string& document, std::int64_t announced) {
    JobState job;
    job.settings.job_type = JobType::secure;
    job.settings.hold_key_form = HoldKeyForm::verbatim;
    std::strcpy(job.settings.hold_key, "1234");
    std::strcpy(job.settings.user_name, "ann");
    std::strcpy(job.settings.job_name, "report");
    job.settings.file_size = static_cast<std::uint32_t>(announced);
    std::string header;
    build_pjl_header(header, job.settings);
    std::string ticket;
    build_job_ticket(ticket, job);
    return header + ticket + document + "\033%-12345X@PJL EOJ\n";
}

std::string filter_stream(const std::string& document) {
    return filter_stream(document, static_cast<std::int64_t>(document.size()));
}

// A document whose bytes look like commands: they pass unread.
const std::string document = "%PDF-1.7\n\033%-12345X@PJL ENTER LANGUAGE=PCL\n\033E\014\n%%EOF\n";
const std::string pcl = "\033%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=PCL\n\033E page one \014\033E\033%-12345X";

struct Outcome {
    std::string passed;
    bool accepted = true;  // no foreign byte
    bool complete = false;
};

Outcome check_chunks(const std::vector<std::string>& chunks) {
    StreamCheck check;
    Outcome outcome;
    for (const std::string& chunk : chunks) {
        const std::size_t before = outcome.passed.size();
        const bool accepted = check_stream_chunk(check, chunk, outcome.passed);
        if (!outcome.accepted) {
            EXPECT_EQ(outcome.passed.size(), before) << "passed bytes after a foreign byte";
        }
        outcome.accepted = outcome.accepted && accepted;
    }
    outcome.complete = stream_check_complete(check);
    return outcome;
}

std::size_t document_start(const std::string& stream) {
    const std::string ticket_end = "</PwgPrintJobTicket>\n";
    return stream.find(ticket_end) + ticket_end.size();
}

Outcome check_data(const std::string& data) { return check_chunks({data}); }

TEST(JobStreamCheck, StreamsPassWholeHoweverSplit) {
    const std::string one = filter_stream(document);
    const std::string two = one + filter_stream("%PDF-1.4\n%%EOF\n");
    for (const std::string& data : {one, two, filter_stream(""), std::string()}) {
        for (std::size_t split = 0; split <= data.size(); ++split) {
            const Outcome outcome = check_chunks({data.substr(0, split), data.substr(split)});
            ASSERT_TRUE(outcome.accepted) << "split at " << split;
            ASSERT_TRUE(outcome.complete) << "split at " << split;
            ASSERT_EQ(outcome.passed, data) << "split at " << split;
        }
        std::vector<std::string> bytes;
        for (char c : data) bytes.emplace_back(1, c);
        EXPECT_EQ(check_chunks(bytes).passed, data);
    }
}

// Data with bytes that are no part of a stream: what came before them
// passes, nothing from them on, and the check says so.
TEST(JobStreamCheck, NothingPassesFromTheFirstForeignByte) {
    const std::string stream = filter_stream(document);
    const std::string header_end = "@PJL ENTER LANGUAGE=PDF\n";
    const std::size_t ticket_at = stream.find("<?xml");
    const std::string header = stream.substr(0, ticket_at);
    const std::string rest = stream.substr(ticket_at);
    // A forged size: the announced bytes pass, and the trailer is not found.
    const auto forged = [&](std::size_t announced) {
        const std::string data = filter_stream(document, static_cast<std::int64_t>(announced));
        return data.substr(0, document_start(data) + announced);
    };
    const std::string size_line = "@PJL SET JOBATTR=\"@FSIZ=" + std::to_string(document.size()) + "\"\n";
    const auto with_line = [&](const std::string& line, const std::string& in_place_of) {
        std::string changed = header;
        changed.replace(changed.find(in_place_of), in_place_of.size(), line);
        return changed + rest;
    };
    const struct {
        const char* label;
        std::string data;
        std::string passed;
    } cases[] = {
        {"a raw job", pcl, ""},
        {"a raw PDF", document, ""},
        {"a stream and a raw job", stream + pcl, stream},
        {"two streams and a byte", stream + stream + "\n", stream + stream},
        {"a size too large", filter_stream(document, document.size() + 1) + pcl, forged(document.size() + 1)},
        {"a size too small", filter_stream(document, document.size() - 1), forged(document.size() - 1)},
        {"another language", with_line("@PJL ENTER LANGUAGE=PCL\n", header_end), ""},
        {"no size", with_line("", size_line), ""},
        {"two sizes", with_line(size_line + size_line, size_line), ""},
        {"a size beyond 32 bits", with_line("@PJL SET JOBATTR=\"@FSIZ=4294967296\"\n", size_line), ""},
        {"a size with a sign", with_line("@PJL SET JOBATTR=\"@FSIZ=+" + std::to_string(document.size()) + "\"\n",
                                         size_line), ""},
        {"a command of another kind", with_line("@PJL RDYMSG DISPLAY=\"x\"\n" + header_end, header_end), ""},
        {"an escape in a line", with_line("@PJL COMMENT \033E\n" + header_end, header_end), ""},
        {"an escape in the ticket", header + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\033E\n", ""},
        {"a ticket that never ends", header + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                                         std::string(70000, 'x'), ""},
        {"a header that never ends", "\033%-12345X@PJL JOB MODE=PRINTER\n" + std::string(3000, '@'), ""},
    };
    for (const auto& c : cases) {
        const Outcome outcome = check_data(c.data);
        EXPECT_FALSE(outcome.accepted) << c.label;
        EXPECT_FALSE(outcome.complete) << c.label;
        EXPECT_EQ(outcome.passed, c.passed) << c.label;
    }
}

// Data that ends inside a stream: the header is never passed unless whole
// with its ticket, nor the trailer unless whole.
TEST(JobStreamCheck, DataEndingInsideAStreamIsIncomplete) {
    const std::string stream = filter_stream(document);
    const std::size_t document_at = document_start(stream);
    for (std::size_t length = 1; length < stream.size(); ++length) {
        const Outcome outcome = check_data(stream.substr(0, length));
        ASSERT_TRUE(outcome.accepted) << length;
        ASSERT_FALSE(outcome.complete) << length;
        const std::size_t passed = length < document_at ? 0 : std::min(length, document_at + document.size());
        ASSERT_EQ(outcome.passed, stream.substr(0, passed)) << length;
    }
}

}  // namespace
