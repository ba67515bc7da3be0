// The job's resolved settings and the job-wide state beside them.
#pragma once

#include <cstdint>

#include "options/page_ranges.h"

struct JobSettings {
    std::uint32_t file_size;
    std::int32_t page_size;
    std::int32_t layout;
    std::int32_t print_quality;
    std::int32_t duplex;
    std::int32_t media_type;
    std::int32_t input_slot;
    std::int32_t color_model;
    std::int32_t copies;
    std::int32_t collate;
    std::int32_t job_type;
    std::int32_t staple;
    std::int32_t punch;
    std::int32_t punch_holes;
    std::int32_t signature;
    std::int32_t signature_sheets;
    std::int32_t front_cover;
    std::int32_t back_cover;
    std::int32_t jog;
    char job_name[128];
    char hold_key[128];
    char user_name[256];
};

// Longest job name kept from the title; with it the JOBNAME line is 63 bytes.
inline constexpr int job_name_max_bytes = 43;
// Longest hold key or user name taken from the PPD or the job's options.
inline constexpr int option_text_max_chars = 40;

inline constexpr JobSettings default_job_settings = {
    .file_size = 0,
    .page_size = 0,         // A4
    .layout = 1,            // TopLeft
    .print_quality = 0,     // Standard
    .duplex = 0,            // None
    .media_type = 1,        // Stationary
    .input_slot = 0,        // Auto
    .color_model = 0,       // RGB
    .copies = 1,
    .collate = 0,           // False
    .job_type = 0,          // Normal
    .staple = 0,            // None
    .punch = 0,             // None
    .punch_holes = 0,       // 2Holes
    .signature = 0,         // LeftSig
    .signature_sheets = 0,  // None
    .front_cover = 0,       // None
    .back_cover = 0,        // None
    .jog = 0,               // None
    .job_name = "(unknown)",
    .hold_key = "",
    .user_name = "",
};

// Everything one job carries from resolution to the builders. Exists once
// per run; passing it explicitly keeps the builders free of globals.
struct JobState {
    JobSettings settings = default_job_settings;
    PageRangeList page_ranges;
    std::int32_t no_landscape = 0;
};
