// Choices that need another: what a job changes that then takes no effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/dependent_choices.h"

namespace {

std::vector<std::string> idle_of(const JobSettings& settings, const JobSettings& queue = default_job_settings) {
    std::vector<std::string> lines;
    for (const UnfittedChoice& idle : idle_dependent_choices(settings, queue)) {
        EXPECT_EQ(idle.fallback, nullptr);
        lines.push_back(std::string(idle.option) + "=" + idle.choice + ": " + idle.reason);
    }
    return lines;
}

TEST(DependentChoices, IdleWithoutTheChoiceTheyNeed) {
    JobSettings settings = default_job_settings;
    settings.signature = Signature::right_centre_staple;
    settings.signature_sheets = SignatureSheets{5};
    settings.punch_holes = PunchHoles::four;
    EXPECT_EQ(idle_of(settings), (std::vector<std::string>{
                                     "QVSigNature=RightSigCenterStaple: this job is not a booklet (QVLayout=Booklet)",
                                     "QVSigVol=5Sheets: this job is not a booklet (QVLayout=Booklet)",
                                     "QVNumPunchHoles=4Holes: this job is not punched (QVPunch)",
                                 }));

    // With the booklet and the punch, everything takes effect.
    settings.layout = Layout::booklet;
    settings.punch = Punch::top;
    EXPECT_EQ(idle_of(settings), std::vector<std::string>{});

    // What the queue itself sets is no request of the job's.
    JobSettings plain = default_job_settings;
    plain.signature_sheets = SignatureSheets{5};
    plain.punch_holes = PunchHoles::three;
    EXPECT_EQ(idle_of(plain, plain), std::vector<std::string>{});
}

}  // namespace
