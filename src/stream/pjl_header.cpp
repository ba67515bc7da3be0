#include "stream/pjl_header.h"

#include <cstring>
#include <string_view>

#include "job/pjl_text.h"
#include "options/hold_key.h"
#include "options/option_vocabulary.h"
#include "options/secret_options.h"
#include "stream/job_stream_layout.h"

namespace {

void append_quoted_line(std::string& header, std::string_view prefix, std::string_view value) {
    header += prefix;
    header += '"';
    append_pjl_quoted_value(header, value);
    header += "\"\n";
}

// The HOLDKEY line, as SentHoldKey reads the key; the decoded key is wiped
// once it is in the header.
void append_hold_key_line(std::string& header, JobSettings& settings) {
    const SentHoldKey key(settings.hold_key, settings.hold_key_form);
    append_quoted_line(header, "@PJL SET HOLDKEY=", key.bytes());
}

template <std::size_t capacity>
std::string_view text_of(const char (&field)[capacity]) {
    return {field, strnlen(field, capacity)};
}

// Booklets and n-up sheets are laid out by the ticket; only the other
// layouts say how a page is scaled.
bool has_scaling_line(Layout layout) {
    return layout != Layout::booklet && layout != Layout::two_up && layout != Layout::four_up;
}

}  // namespace

void append_pjl_quoted_value(std::string& line, std::string_view value) {
    for (char c : value) {
        if (pjl_quoted_value_carries(c)) line += c;
    }
}

void build_pjl_header(std::string& header, JobSettings& settings) {
    if (settings.job_type == JobType::sample) settings.collate = Collate::on;
    // Room for the longest header up front: the string is never moved, so a
    // hold key in it exists once, where the caller can wipe it.
    header.reserve(header.size() + pjl_header_capacity);

    header += job_stream_start;
    header += "@PJL COMMENT begin\n";
    header += "@PJL COMMENT Version:4.00\n";
    if (settings.color_model == ColorModel::gray) header += "@PJL SET RENDERMODE=GRAYSCALE\n";
    header += "@PJL SET JOBATTR=\"@FSTP=0\"\n";
    header += "@PJL SET JOBATTR=\"@LSTP=0\"\n";
    if (has_scaling_line(settings.layout)) {
        header += "@PJL SET JOBATTR=\"@LOUT=";
        header += choice_row(vocabulary::layout, settings.layout).pjl_text;
    }
    if (settings.job_type != JobType::normal) {
        header += "@PJL SET HOLD=";
        header += choice_row(vocabulary::job_type, settings.job_type).pjl_text;
    }
    if (settings.job_type == JobType::secure) header += "@PJL SET HOLDTYPE=PRIVATE\n";
    if (settings.job_type == JobType::secure && settings.hold_key[0] != '\0') {
        append_hold_key_line(header, settings);
    }
    if (settings.job_type != JobType::normal) {
        append_quoted_line(header, "@PJL SET USERNAME=", text_of(settings.user_name));
    }
    append_quoted_line(header, "@PJL SET JOBNAME=", text_of(settings.job_name));
    header += "@PJL SET JOBATTR=\"@ANNT=OFF\"\n";
    if (settings.staple == Staple::none && settings.punch == Punch::none) header += "@PJL SET OUTBIN=MAINTRAY\n";
    header += job_stream_size_line;
    header += std::to_string(settings.file_size);
    header += job_stream_size_line_end;
    header += "@PJL SET TIMEOUT=0\n";
    header += job_stream_enter_pdf;
}
