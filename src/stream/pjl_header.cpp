#include "stream/pjl_header.h"

#include <cstring>
#include <string_view>

#include "options/hold_key.h"
#include "options/option_vocabulary.h"

namespace {

constexpr std::int32_t layout_booklet = 2;
constexpr std::int32_t layout_2up = 3;
constexpr std::int32_t layout_4up = 4;
constexpr std::int32_t job_type_normal = 0;
constexpr std::int32_t job_type_secure = 1;
constexpr std::int32_t job_type_sample = 2;
constexpr std::int32_t color_model_gray = 1;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

void append_quoted_line(std::string& header, std::string_view prefix, std::string_view value) {
    header += prefix;
    header += '"';
    append_pjl_quoted_value(header, value);
    header += "\"\n";
}

// The key to send: the decoded bytes up to the first zero byte, or, when the
// text does not decode, the text as the decoder left it.
std::string hold_key_to_send(JobSettings& settings) {
    unsigned char decoded[256] = {};
    std::int32_t length = 0;
    if (decode_hold_key(settings.hold_key, decoded, &length)) {
        const auto* bytes = reinterpret_cast<const char*>(decoded);
        return std::string(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
    }
    return settings.hold_key;
}

std::string_view text_of(const char (&field)[128]) { return {field, strnlen(field, sizeof field)}; }
std::string_view text_of(const char (&field)[256]) { return {field, strnlen(field, sizeof field)}; }

}  // namespace

void append_pjl_quoted_value(std::string& line, std::string_view value) {
    for (char c : value) {
        if (c != '"' && !is_control(static_cast<unsigned char>(c))) line += c;
    }
}

void build_pjl_header(std::string& header, JobSettings& settings) {
    if (settings.job_type == job_type_sample) settings.collate = 1;

    header += "\033%-12345X@PJL JOB MODE=PRINTER\n";
    header += "@PJL COMMENT begin\n";
    header += "@PJL COMMENT Version:4.00\n";
    if (settings.color_model == color_model_gray) header += "@PJL SET RENDERMODE=GRAYSCALE\n";
    header += "@PJL SET JOBATTR=\"@FSTP=0\"\n";
    header += "@PJL SET JOBATTR=\"@LSTP=0\"\n";
    if (settings.layout != layout_booklet && settings.layout != layout_2up &&
        settings.layout != layout_4up) {
        header += "@PJL SET JOBATTR=\"@LOUT=";
        header += choice_row(vocabulary::layout, settings.layout).pjl_text;
    }
    if (settings.job_type != job_type_normal) {
        header += "@PJL SET HOLD=";
        header += choice_row(vocabulary::job_type, settings.job_type).pjl_text;
    }
    if (settings.job_type == job_type_secure) header += "@PJL SET HOLDTYPE=PRIVATE\n";
    if (settings.job_type == job_type_secure && settings.hold_key[0] != '\0') {
        append_quoted_line(header, "@PJL SET HOLDKEY=", hold_key_to_send(settings));
    }
    if (settings.job_type != job_type_normal) {
        append_quoted_line(header, "@PJL SET USERNAME=", text_of(settings.user_name));
    }
    append_quoted_line(header, "@PJL SET JOBNAME=", text_of(settings.job_name));
    header += "@PJL SET JOBATTR=\"@ANNT=OFF\"\n";
    if (settings.staple == 0 && settings.punch == 0) header += "@PJL SET OUTBIN=MAINTRAY\n";
    header += "@PJL SET JOBATTR=\"@FSIZ=";
    header += std::to_string(settings.file_size);
    header += "\"\n";
    header += "@PJL SET TIMEOUT=0\n";
    header += "@PJL ENTER LANGUAGE=PDF\n";
}
