#include "options/dependent_choices.h"

#include "options/option_vocabulary.h"

std::vector<UnfittedChoice> idle_dependent_choices(const JobSettings& settings, const JobSettings& queue) {
    std::vector<UnfittedChoice> idle;
    // A choice the queue already makes is no request of the job's: a dialog
    // that sends every option at its default is not warned.
    if (settings.layout != Layout::booklet) {
        constexpr const char* no_booklet = "this job is not a booklet (QVLayout=Booklet)";
        if (settings.signature != queue.signature) {
            idle.push_back({"QVSigNature", choice_row(vocabulary::signature, settings.signature).keyword, no_booklet,
                            nullptr});
        }
        if (settings.signature_sheets != queue.signature_sheets) {
            idle.push_back({"QVSigVol", choice_row(vocabulary::signature_sheets, settings.signature_sheets).keyword,
                            no_booklet, nullptr});
        }
    }
    if (settings.punch == Punch::none && settings.punch_holes != queue.punch_holes) {
        idle.push_back({"QVNumPunchHoles", choice_row(vocabulary::punch_holes, settings.punch_holes).keyword,
                        "this job is not punched (QVPunch)", nullptr});
    }
    return idle;
}
