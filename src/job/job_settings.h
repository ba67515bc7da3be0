// The job's resolved settings and the job-wide state beside them: the record
// that every other part of the filter reads or fills.
#pragma once

#include <cstdint>

#include "job/choices.h"
#include "job/page_range_list.h"

// How the hold key text is to be read: the base-85 form that QVHoldKey
// carries, or the bytes of a PIN that an IPP client sent as job-password.
enum class HoldKeyForm : std::int32_t { base85, verbatim };

struct JobSettings {
    std::uint32_t file_size;
    PageSize page_size;
    Layout layout;
    OutputMode print_quality;
    Duplex duplex;
    MediaType media_type;
    InputSlot input_slot;
    ColorModel color_model;
    std::int32_t copies;
    Collate collate;
    JobType job_type;
    Staple staple;
    Punch punch;
    PunchHoles punch_holes;
    Signature signature;
    SignatureSheets signature_sheets;
    CoverSource front_cover;
    CoverSource back_cover;
    Jog jog;
    char job_name[128];
    char hold_key[128];
    char user_name[256];
    HoldKeyForm hold_key_form;
};

// Longest job name kept from the title; with it the JOBNAME line is 63 bytes.
inline constexpr int job_name_max_bytes = 43;
// Longest hold key or user name taken from the PPD or the job's options.
inline constexpr int option_text_max_chars = 40;

inline constexpr JobSettings default_job_settings = {
    .file_size = 0,
    .page_size = PageSize::a4,
    .layout = Layout::top_left,
    .print_quality = OutputMode::standard,
    .duplex = Duplex::none,
    .media_type = MediaType::stationery,
    .input_slot = InputSlot::automatic,
    .color_model = ColorModel::rgb,
    .copies = 1,
    .collate = Collate::off,
    .job_type = JobType::normal,
    .staple = Staple::none,
    .punch = Punch::none,
    .punch_holes = PunchHoles::two,
    .signature = Signature::left,
    .signature_sheets = SignatureSheets::whole_document,
    .front_cover = CoverSource::none,
    .back_cover = CoverSource::none,
    .jog = Jog::none,
    .job_name = "(unknown)",
    .hold_key = "",
    .user_name = "",
    .hold_key_form = HoldKeyForm::base85,
};

// Everything one job carries from resolution to the builders. Exists once
// per run; passing it explicitly keeps the builders free of globals.
struct JobState {
    JobSettings settings = default_job_settings;
    PageRangeList page_ranges;
    std::int32_t no_landscape = 0;
};
