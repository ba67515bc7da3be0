// What the fitted units let a job keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/installed_units.h"

namespace {

// Starts from the default, in which everything counts as fitted, so a test names just the units it
// wants missing or different.
InstalledUnits units_from(std::initializer_list<std::pair<const char*, const char*>> choices) {
    InstalledUnits units;
    for (const auto& [option, choice] : choices) record_installed_unit(option, choice, units);
    return units;
}

// Fitting changes the settings in place, so after this call the caller can check both the warnings
// and what was put back. Each line reads "option=choice: reason -> fallback".
std::vector<std::string> warnings_of(JobSettings& settings, const InstalledUnits& units) {
    std::vector<std::string> lines;
    for (const UnfittedChoice& u : fit_to_installed_units(settings, units)) {
        lines.push_back(std::string(u.option) + "=" + u.choice + ": " + u.reason + " -> " + u.fallback);
    }
    return lines;
}

// Asks something of each unit the tests remove. Tray 3 is wanted twice, as input slot and as back
// cover, so its absence must give two warnings.
JobSettings asking_everything() {
    JobSettings settings = default_job_settings;
    settings.staple = Staple::dual_left;
    settings.punch = Punch::right;
    settings.punch_holes = PunchHoles::three;
    settings.layout = Layout::booklet;
    settings.signature = Signature::right_centre_staple;
    settings.input_slot = InputSlot::tray3;
    settings.front_cover = CoverSource::tray4;
    settings.back_cover = CoverSource::tray3;
    settings.jog = Jog::device_deactivation;
    return settings;
}

TEST(InstalledUnits, EverythingFittedKeepsEverything) {
    JobSettings settings = asking_everything();
    EXPECT_TRUE(warnings_of(settings, InstalledUnits{}).empty());
    // Unknown options and choices leave the units fitted.
    const InstalledUnits units = units_from({{"QVFinisher", "Sideways"}, {"QVTray3", "Maybe"}, {"Other", "None"}});
    // The same settings serve again because the call before, with everything fitted, had nothing
    // to change.
    EXPECT_TRUE(warnings_of(settings, units).empty());
    EXPECT_EQ(settings.staple, Staple::dual_left);
    EXPECT_EQ(settings.signature, Signature::right_centre_staple);
}

TEST(InstalledUnits, MissingUnitsPutChoicesBack) {
    JobSettings settings = asking_everything();
    // The finisher and the punch unit are present but limited: the stapler still allows dual_left
    // yet no booklet staple, and the 2-4Holes unit still punches on the right but not three holes.
    const InstalledUnits units = units_from({{"QVFinisher", "Stapler"},
                                             {"QVHolePunchUnit", "2-4Holes"},
                                             {"QVTray3", "False"},
                                             {"QVTray4", "False"},
                                             {"QVOffsetStacker", "False"}});
    // The vectors are compared element by element, so the order of the warnings is fixed too.
    EXPECT_EQ(warnings_of(settings, units),
              (std::vector<std::string>{
                  "QVSigNature=RightSigCenterStaple: no booklet unit is installed -> RightSig",
                  "QVNumPunchHoles=3Holes: the punch unit cannot punch that many holes -> 2Holes",
                  "InputSlot=Tray3: Tray 3 is not installed -> Auto",
                  "QVIntCoverSheet=4thTray: Tray 4 is not installed -> None",
                  "QVIntBackCoverSheet=3rdTray: Tray 3 is not installed -> None",
                  "Jog=DeviceDeactivation: no offset stacker is installed -> None",
              }));
    EXPECT_EQ(settings.staple, Staple::dual_left);
    // A signature falls back to the plain one of the same side: right_centre_staple loses its
    // staple but stays on the right.
    EXPECT_EQ(settings.signature, Signature::right);
    EXPECT_EQ(settings.punch, Punch::right);
    EXPECT_EQ(settings.punch_holes, PunchHoles::two);
    EXPECT_EQ(settings.input_slot, InputSlot::automatic);
    EXPECT_EQ(settings.front_cover, CoverSource::none);
    EXPECT_EQ(settings.back_cover, CoverSource::none);
    EXPECT_EQ(settings.jog, Jog::none);

    // The first round has altered the settings, so they are built anew. left_fold then covers the
    // other side and a signature that folds.
    settings = asking_everything();
    settings.signature = Signature::left_fold;
    // The trays and the offset stacker are not named and so remain fitted, which is why no warning
    // about them is expected below.
    const InstalledUnits bare = units_from({{"QVFinisher", "None"}, {"QVHolePunchUnit", "None"}});
    EXPECT_EQ(warnings_of(settings, bare), (std::vector<std::string>{
                                               "QVStaple=LeftDoublePort: no stapler is installed -> None",
                                               "QVSigNature=LeftSigFold: no booklet unit is installed -> LeftSig",
                                               "QVPunch=Right: no punch unit is installed -> None",
                                           }));
    EXPECT_EQ(settings.staple, Staple::none);
    EXPECT_EQ(settings.signature, Signature::left);
    EXPECT_EQ(settings.punch, Punch::none);
    // Holes are not punched, so their count is left alone.
    EXPECT_EQ(settings.punch_holes, PunchHoles::three);
}

}  // namespace
