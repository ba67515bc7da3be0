// The fixed pieces of the job stream the filter writes for each document:
// the PJL header (job_stream_start, "@PJL ..." lines, one of them the
// document's size, and job_stream_enter_pdf last), the ticket (from
// job_ticket_start to job_ticket_end), exactly the announced bytes of the
// document, then job_stream_trailer. The backend checks a job's data
// against them.
#pragma once

#include <string_view>

inline constexpr std::string_view job_stream_start = "\033%-12345X@PJL JOB MODE=PRINTER\n";
// The size line: this, the document's size in bytes in decimal, then "\"\n".
inline constexpr std::string_view job_stream_size_line = "@PJL SET JOBATTR=\"@FSIZ=";
inline constexpr std::string_view job_stream_size_line_end = "\"\n";
inline constexpr std::string_view job_stream_enter_pdf = "@PJL ENTER LANGUAGE=PDF\n";
inline constexpr std::string_view job_ticket_start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
inline constexpr std::string_view job_ticket_root = "PwgPrintJobTicket";
inline constexpr std::string_view job_ticket_end = "</PwgPrintJobTicket>\n";
inline constexpr std::string_view job_stream_trailer = "\033%-12345X@PJL EOJ\n";
