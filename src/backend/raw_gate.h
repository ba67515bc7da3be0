// The gate every job passes on its way to the real backend. A job that no
// filter converted (a raw one: "lp -o raw", or a type the queue has no
// filter for) reaches the printer as it is, uncounted by the filter: the
// administrator's QVPDF_RAW decides whether it is sent as it is, refused,
// or counted as the filter counts a PDF. Pure: the backend reads the facts
// and carries the verdict out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/universal_exit.h"

inline constexpr const char* raw_setting_variable = "QVPDF_RAW";
// What the scheduler names the type of a job sent with "-o raw".
inline constexpr std::string_view raw_content_type = "application/vnd.cups-raw";

enum class RawSetting : std::int32_t {
    allow,    // sent as it is, with a warning that it was not counted (the default)
    refuse,   // not sent
    count,    // a PDF counted as the filter counts one; any other language not sent
    unknown,  // a value that is none of these: refused, so that a typing error never lets jobs pass uncounted
};

// The setting as the scheduler's environment gives it: unset or empty is
// the default, allow; case and surrounding blanks do not matter.
RawSetting raw_setting_of(const char* value);

// Whether the job reaching the backend went through no filter: the
// scheduler names its type application/vnd.cups-raw ("-o raw"), or hands
// the backend the document's file, which it gives only to the first
// program of a job (a type that goes to the printer without a filter keeps
// its own name, application/octet-stream say).
bool is_unfiltered_job(const char* content_type, bool file_given);

// What a raw document is, for the count rule: a PDF from its first byte,
// or anything else. A document that holds a printer-language escape (the
// universal exit, ESC %-12345X) is not a PDF however it starts: the printer
// would end the PDF there and read what follows as a job of its own. A raw
// job on standard input has come through the scheduler's gziptoany, which
// unpacks a compressed document and joins the documents of a job of
// several into one stream: one document cannot be told from several there.
enum class RawLanguage : std::int32_t { pdf, other, joined_input };
RawLanguage raw_language_of(std::string_view first_bytes, bool holds_universal_exit);

// Whether a job's options ask the printer to hold it: a PIN (job-password,
// QVPin other than None), a hold key, or the job type Secure or Sample
// (names and values in any case). A raw job carries no PJL header, so the
// printer would print such a job openly at once.
bool asks_for_hold(std::string_view option_text);

enum class RawAction : std::int32_t {
    send,            // not raw: the real backend takes it as ever
    send_uncounted,  // raw, allowed: sent as it is, with the warning
    refuse,          // not sent; the job ends with the error, the queue goes on
    count,           // counted first; sent as it is, and charged once the real backend is done
};

struct RawVerdict {
    RawAction action;
    std::string message;  // a whole line for the job log (WARNING, ERROR or DEBUG), or empty
};

// The verdict on a job. `language` matters only under count, where only a
// PDF is counted (reads_document() says when the backend must find out).
RawVerdict raw_verdict(bool unfiltered, RawSetting setting, RawLanguage language, std::string_view job_id);

// The verdict on a raw job that asks to be held, whatever the setting: not
// sent, as a held job is never printed openly.
RawVerdict held_raw_job_verdict(std::string_view job_id);

// Whether the verdict needs the document's language.
inline bool reads_document(bool unfiltered, RawSetting setting) { return unfiltered && setting == RawSetting::count; }

// Whether a job the filter converted reaches the real backend only through
// the check that its data is the filter's job streams and nothing else: the
// scheduler sends a job's later documents, raw ones too, into the backend
// it started for the first. Under allow the real backend takes the data
// directly.
inline bool checks_job_streams(RawSetting setting) { return setting != RawSetting::allow; }

// The copies the real backend makes of the document it is handed as a
// file: those of the job's copies argument, as the scheduler's backends do.
int real_backend_copies(const char* copies_argument);

// The scheduler's page line for a raw job counted `pages` pages, copies
// included: a running total, so that the scheduler keeps the larger of it
// and what the real backend counted before it ("PAGE: 1 1" a copy, or the
// printer's own counter), charging the job once.
std::string raw_page_line(std::int64_t pages);
