#include "options/banner_sheet.h"

void print_as_banner_sheet(JobSettings& settings) {
    const JobSettings& plain = default_job_settings;
    settings.copies = 1;
    settings.staple = plain.staple;
    settings.punch = plain.punch;
    settings.punch_holes = plain.punch_holes;
    if (settings.layout == Layout::booklet || settings.layout == Layout::two_up || settings.layout == Layout::four_up) {
        settings.layout = plain.layout;
    }
    settings.signature = plain.signature;
    settings.signature_sheets = plain.signature_sheets;
    settings.front_cover = plain.front_cover;
    settings.back_cover = plain.back_cover;
}
