#include "options/installed_units.h"

#include "options/keyword_lookup.h"
#include "options/option_vocabulary.h"

namespace {

constexpr KeywordValue<Finisher> finishers[] = {
    {"None", Finisher::none}, {"Stapler", Finisher::stapler}, {"BookletUnit", Finisher::booklet_unit},
};

constexpr KeywordValue<HolePunchUnit> hole_punch_units[] = {
    {"None", HolePunchUnit::none},
    {"2-3Holes", HolePunchUnit::two_and_three},
    {"2-4Holes", HolePunchUnit::two_and_four},
    {"2-3-4Holes", HolePunchUnit::two_three_and_four},
};

template <typename Value, std::size_t rows>
void set_from(const KeywordValue<Value> (&table)[rows], std::string_view choice, Value& target) {
    if (const Value* value = find_keyword(table, choice)) target = *value;
}

void set_installed(std::string_view choice, bool& target) {
    if (choice == "True") target = true;
    if (choice == "False") target = false;
}

bool punches(HolePunchUnit unit, PunchHoles holes) {
    switch (unit) {
    case HolePunchUnit::none: return false;
    case HolePunchUnit::two_and_three: return holes != PunchHoles::four;
    case HolePunchUnit::two_and_four: return holes != PunchHoles::three;
    case HolePunchUnit::two_three_and_four: return true;
    }
    return false;
}

// The binding edge of a signature, without centre staple or fold.
Signature plain_binding(Signature signature) {
    switch (signature) {
    case Signature::right:
    case Signature::right_centre_staple:
    case Signature::right_fold:
        return Signature::right;
    case Signature::left:
    case Signature::left_centre_staple:
    case Signature::left_fold:
        break;
    }
    return Signature::left;
}

// Puts `field` back to its default when `fits` is false, and notes it.
template <typename Choice, std::size_t rows>
void fall_back(Choice& field, Choice fallback, bool fits, const char* option, const ChoiceEntry (&table)[rows],
               const char* reason, std::vector<UnfittedChoice>& unfitted) {
    if (fits || field == fallback) return;
    unfitted.push_back({option, choice_row(table, field).keyword, reason, choice_row(table, fallback).keyword});
    field = fallback;
}

// Why a choice that feeds from tray 3 or tray 4 cannot be had, or nullptr.
const char* missing_tray(const InstalledUnits& units, bool uses_tray3, bool uses_tray4) {
    if (uses_tray3 && !units.tray3) return "Tray 3 is not installed";
    if (uses_tray4 && !units.tray4) return "Tray 4 is not installed";
    return nullptr;
}

const char* missing_tray(const InstalledUnits& units, InputSlot slot) {
    return missing_tray(units, slot == InputSlot::tray3, slot == InputSlot::tray4);
}

const char* missing_tray(const InstalledUnits& units, CoverSource cover) {
    return missing_tray(units, cover == CoverSource::tray3, cover == CoverSource::tray4);
}

// The queue's choice where the printer can feed from its tray, else the
// built-in one.
template <typename Source>
Source fitting_default(const InstalledUnits& units, Source queue_choice, Source builtin_choice) {
    return missing_tray(units, queue_choice) == nullptr ? queue_choice : builtin_choice;
}

void fit_cover(CoverSource& cover, CoverSource fallback, const char* option, const InstalledUnits& units,
               std::vector<UnfittedChoice>& unfitted) {
    const char* missing = missing_tray(units, cover);
    fall_back(cover, fallback, missing == nullptr, option, vocabulary::front_cover, missing, unfitted);
}

}  // namespace

void record_installed_unit(std::string_view option, std::string_view choice, InstalledUnits& units) {
    if (option == "QVFinisher") set_from(finishers, choice, units.finisher);
    if (option == "QVHolePunchUnit") set_from(hole_punch_units, choice, units.hole_punch_unit);
    if (option == "QVTray3") set_installed(choice, units.tray3);
    if (option == "QVTray4") set_installed(choice, units.tray4);
    if (option == "QVOffsetStacker") set_installed(choice, units.offset_stacker);
}

std::vector<UnfittedChoice> fit_to_installed_units(JobSettings& settings, const InstalledUnits& units,
                                                   const JobSettings& queue) {
    const JobSettings& builtin = default_job_settings;
    std::vector<UnfittedChoice> unfitted;
    // Without the unit, no choice of the queue's can use it either.
    fall_back(settings.staple, builtin.staple, units.finisher != Finisher::none, "QVStaple", vocabulary::staple,
              "no stapler is installed", unfitted);
    // A booklet without the booklet unit keeps its binding edge.
    fall_back(settings.signature, plain_binding(settings.signature), units.finisher == Finisher::booklet_unit,
              "QVSigNature", vocabulary::signature, "no booklet unit is installed", unfitted);
    fall_back(settings.punch, builtin.punch, units.hole_punch_unit != HolePunchUnit::none, "QVPunch",
              vocabulary::punch, "no punch unit is installed", unfitted);
    if (settings.punch != Punch::none) {
        const PunchHoles holes_default =
            punches(units.hole_punch_unit, queue.punch_holes) ? queue.punch_holes : builtin.punch_holes;
        fall_back(settings.punch_holes, holes_default, punches(units.hole_punch_unit, settings.punch_holes),
                  "QVNumPunchHoles", vocabulary::punch_holes, "the punch unit cannot punch that many holes",
                  unfitted);
    }
    const char* slot_missing = missing_tray(units, settings.input_slot);
    fall_back(settings.input_slot, fitting_default(units, queue.input_slot, builtin.input_slot),
              slot_missing == nullptr, "InputSlot", vocabulary::input_slot, slot_missing, unfitted);
    fit_cover(settings.front_cover, fitting_default(units, queue.front_cover, builtin.front_cover),
              "QVIntCoverSheet", units, unfitted);
    fit_cover(settings.back_cover, fitting_default(units, queue.back_cover, builtin.back_cover),
              "QVIntBackCoverSheet", units, unfitted);
    fall_back(settings.jog, builtin.jog, units.offset_stacker, "Jog", vocabulary::jog,
              "no offset stacker is installed", unfitted);
    return unfitted;
}
