// Options that IPP clients send: standard attributes and the finishing names
// of a driverless client's generated PPD.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "options/job_arguments.h"
#include "options/standard_attributes.h"

namespace {

// Builds the option list of one table row from name and value pairs, in the order written. The
// pairs hold string literals, which live as long as the program, so the options stay valid even if
// they only view their text.
std::vector<JobOption> options_of(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<JobOption> options;
    for (const auto& [name, value] : pairs) options.push_back({name, value});
    return options;
}

// Each row runs apply_standard_layout on a fresh copy of the defaults, so no row can pass because
// of what an earlier one left behind. The default layout is top_left, so a row that expects
// top_left shows that the option changed nothing.
TEST(StandardAttributes, LayoutFromNumberUpAndScaling) {
    struct Case {
        std::vector<JobOption> options;
        Layout expected;
    };
    // The values are matched as exact text, not as numbers or without regard to case: "2" gives
    // two_up, but "02" and "Fit" leave top_left. A number-up of 2 or 4 settles the layout, while
    // number-up=1 asks for no particular one and lets print-scaling decide, so 1 with "fit" ends
    // as automatic. A count the printer cannot lay out, such as 6, also leaves the default.
    const Case cases[] = {
        {options_of({}), Layout::top_left},
        {options_of({{"number-up", "2"}}), Layout::two_up},
        {options_of({{"number-up", "4"}, {"print-scaling", "none"}}), Layout::four_up},
        {options_of({{"number-up", "1"}, {"print-scaling", "fit"}}), Layout::automatic},
        {options_of({{"number-up", "6"}}), Layout::top_left},
        {options_of({{"number-up", "02"}}), Layout::top_left},
        {options_of({{"print-scaling", "auto-fit"}}), Layout::automatic},
        {options_of({{"print-scaling", "fill"}}), Layout::automatic},
        {options_of({{"print-scaling", "auto"}}), Layout::automatic},
        {options_of({{"print-scaling", "Fit"}}), Layout::top_left},
        // An explicit QVLayout wins, whatever it says.
        {options_of({{"QVLayout", "Booklet"}, {"number-up", "2"}}), Layout::booklet},
        {options_of({{"QVLayout", "Unknown"}, {"print-scaling", "fit"}}), Layout::booklet},
    };
    for (const Case& c : cases) {
        JobSettings settings = default_job_settings;
        // Stands in for the step that reads QVLayout before the standard attributes are applied.
        // The layout is set to booklet even for the value "Unknown", because the point is that the
        // mere presence of QVLayout keeps apply_standard_layout from touching the field. Were it
        // to act, number-up=2 would turn booklet into two_up.
        if (find_job_option(c.options, "QVLayout")) settings.layout = Layout::booklet;
        apply_standard_layout(c.options, settings);
        EXPECT_EQ(settings.layout, c.expected) << c.options.size();
    }
}

// Of the print-color-mode values tried here, bi-level alone changes the colour model. It does so
// even next to an explicit ColorModel=RGB, where monochrome leaves rgb in place. The default is
// rgb, so the rows expecting rgb show that the mode was passed over, and "Bi-Level" shows that the
// match is case-sensitive.
TEST(StandardAttributes, BlackAndWhiteFromPrintColorMode) {
    struct Case {
        std::vector<JobOption> options;
        ColorModel expected;
    };
    const Case cases[] = {
        {options_of({{"print-color-mode", "bi-level"}}), ColorModel::gray},
        // The scheduler maps monochrome itself, and a job's own ColorModel wins.
        {options_of({{"ColorModel", "RGB"}, {"print-color-mode", "monochrome"}}), ColorModel::rgb},
        {options_of({{"ColorModel", "RGB"}, {"print-color-mode", "bi-level"}}), ColorModel::gray},
        {options_of({{"print-color-mode", "color"}}), ColorModel::rgb},
        {options_of({{"print-color-mode", "auto"}}), ColorModel::rgb},
        {options_of({{"print-color-mode", "Bi-Level"}}), ColorModel::rgb},
    };
    for (const Case& c : cases) {
        JobSettings settings = default_job_settings;
        apply_print_color_mode(c.options, settings);
        // The label is the value of the last option, so print-color-mode has to stay last in its
        // row. Calling back() on an empty list is undefined, so a row without options cannot be
        // added here.
        EXPECT_EQ(settings.color_model, c.expected) << c.options.back().value;
    }
}

// All five finishing fields are checked in each row, although most rows set one option. That way a
// staple option that also moved the punch edge, or a punch option that changed the layout, would
// fail the test.
TEST(StandardAttributes, DriverlessClientFinishings) {
    struct Case {
        std::vector<JobOption> options;
        Staple staple;
        Punch punch;
        PunchHoles holes;
        Layout layout;
        Signature signature;
    };
    // The values of a job that is no booklet, named once to keep the rows short. They equal the
    // defaults, so a row carrying them expects layout and signature to be left alone.
    const auto top_left = Layout::top_left;
    const auto left = Signature::left;
    // The suffix names the orientation and so picks the edge or corner: for a single staple
    // Portrait is top left, Landscape top right, RevPortrait bottom right and RevLandscape bottom
    // left. For dual staples and punches Portrait is left, Landscape top, RevPortrait right and
    // RevLandscape bottom. Dual, Triple and Quad in PunchMedia give two, three and four holes, so
    // QuadRevPortrait means four holes on the right. Booklet and FoldType set layout and
    // signature, and leave the staple field at none.
    const Case cases[] = {
        {options_of({{"StapleLocation", "SinglePortrait"}}), Staple::top_left, Punch::none, PunchHoles::two, top_left, left},
        // Plain staple and plain punch, as CUPS 2.4.8 and later name them.
        {options_of({{"StapleLocation", "SingleAuto"}}), Staple::top_left, Punch::none, PunchHoles::two, top_left, left},
        {options_of({{"PunchMedia", "SingleAuto"}}), Staple::none, Punch::left, PunchHoles::two, top_left, left},
        {options_of({{"StapleLocation", "SingleRevLandscape"}}), Staple::bottom_left, Punch::none, PunchHoles::two, top_left, left},
        {options_of({{"StapleLocation", "SingleLandscape"}}), Staple::top_right, Punch::none, PunchHoles::two, top_left, left},
        {options_of({{"StapleLocation", "SingleRevPortrait"}}), Staple::bottom_right, Punch::none, PunchHoles::two, top_left, left},
        {options_of({{"StapleLocation", "DualRevLandscape"}}), Staple::dual_bottom, Punch::none, PunchHoles::two, top_left, left},
        {options_of({{"StapleLocation", "None"}}), Staple::none, Punch::none, PunchHoles::two, top_left, left},
        {options_of({{"PunchMedia", "DualPortrait"}}), Staple::none, Punch::left, PunchHoles::two, top_left, left},
        {options_of({{"PunchMedia", "TripleLandscape"}}), Staple::none, Punch::top, PunchHoles::three, top_left, left},
        {options_of({{"PunchMedia", "QuadRevPortrait"}}), Staple::none, Punch::right, PunchHoles::four, top_left, left},
        {options_of({{"PunchMedia", "QuadRevLandscape"}, {"StapleLocation", "DualPortrait"}}), Staple::dual_left,
         Punch::bottom, PunchHoles::four, top_left, left},
        {options_of({{"Booklet", "True"}}), Staple::none, Punch::none, PunchHoles::two, Layout::booklet,
         Signature::left_centre_staple},
        {options_of({{"Booklet", "true"}}), Staple::none, Punch::none, PunchHoles::two, Layout::booklet,
         Signature::left_centre_staple},
        {options_of({{"FoldType", "Half"}}), Staple::none, Punch::none, PunchHoles::two, Layout::booklet,
         Signature::left_fold},
        {options_of({{"Booklet", "False"}, {"FoldType", "None"}}), Staple::none, Punch::none, PunchHoles::two,
         top_left, left},
        // Our own option names win over the client's.
        {options_of({{"QVStaple", "None"}, {"StapleLocation", "SinglePortrait"}}), Staple::none, Punch::none,
         PunchHoles::two, top_left, left},
        {options_of({{"QVNumPunchHoles", "3Holes"}, {"PunchMedia", "DualPortrait"}}), Staple::none, Punch::none,
         PunchHoles::two, top_left, left},
        {options_of({{"QVLayout", "2up"}, {"Booklet", "True"}}), Staple::none, Punch::none, PunchHoles::two,
         top_left, left},
    };
    for (const Case& c : cases) {
        JobSettings settings = default_job_settings;
        // The function under test steps aside for the QV options but does not read them. So the
        // row with QVNumPunchHoles=3Holes still expects two holes and no punch, which are the
        // defaults, and QVLayout=2up still expects top_left.
        apply_client_finishings(c.options, settings);
        // The label takes the first option, so each row needs at least one.
        const std::string label = std::string(c.options[0].name) + "=" + std::string(c.options[0].value);
        EXPECT_EQ(settings.staple, c.staple) << label;
        EXPECT_EQ(settings.punch, c.punch) << label;
        EXPECT_EQ(settings.punch_holes, c.holes) << label;
        EXPECT_EQ(settings.layout, c.layout) << label;
        EXPECT_EQ(settings.signature, c.signature) << label;
    }
}

// `marked` is what libcups marked in the PPD: the queue's default, or the
// job's MediaType, media or media-col when it names one of the PPD's choices.
TEST(StandardAttributes, PaperType) {
    // One job as apply_paper_type sees it: the choice already marked in the PPD, the options the
    // job named, and the paper type that should come out.
    struct Case {
        const char* marked;
        std::vector<JobOption> options;
        MediaType expected;
        const char* unknown;  // the option reported as naming no paper type
    };
    // The marked choice is the fallback, and an option naming a known type replaces it: with
    // Recycled marked, media-type=stationery gives stationery. The marked choice and the option
    // values are found in any case, as "recycled" and "Stationery-Recycled" show. An empty mark
    // ends as plain stationery.
    const Case cases[] = {
        {"Plain", options_of({}), MediaType::stationery, nullptr},
        {"Recycled", options_of({}), MediaType::recycled, nullptr},
        {"", options_of({}), MediaType::stationery, nullptr},
        {"recycled", options_of({}), MediaType::recycled, nullptr},
        {"Default", options_of({{"MediaType", "Default"}}), MediaType::printer_default, nullptr},
        // media=a4,stationery-recycled: libcups marks Recycled, no MediaType is named.
        {"Recycled", options_of({{"media", "a4,stationery-recycled"}}), MediaType::recycled, nullptr},
        {"Recycled", options_of({{"MediaType", "recycled"}}), MediaType::recycled, nullptr},
        // A driverless client's own names for the types we advertise.
        {"Plain", options_of({{"MediaType", "Auto"}}), MediaType::printer_default, nullptr},
        {"Recycled", options_of({{"MediaType", "Stationery"}}), MediaType::stationery, nullptr},
        {"Plain", options_of({{"MediaType", "StationeryRecycled"}}), MediaType::recycled, nullptr},
        {"Plain", options_of({{"media-type", "auto"}}), MediaType::printer_default, nullptr},
        {"Plain", options_of({{"media-type", "stationery-back"}}), MediaType::stationery_back, nullptr},
        {"Plain", options_of({{"media-type", "Stationery-Recycled"}}), MediaType::recycled, nullptr},
        {"Recycled", options_of({{"media-type", "stationery"}}), MediaType::stationery, nullptr},
        {"Plain", options_of({{"media-type", "stationery-heavyweight"}}), MediaType::thick, nullptr},
        // The scheduler's choice for media-col comes before a bare keyword.
        {"StationeryHeavyweight",
         options_of({{"media-type", "stationery-recycled"}, {"MediaType", "StationeryHeavyweight"}}),
         MediaType::thick, nullptr},
        // Unknown types leave the queue's default, and are reported.
        {"Recycled", options_of({{"media-type", "cardstock"}}), MediaType::recycled, "media-type"},
        {"Plain", options_of({{"MediaType", "ThickPaper"}}), MediaType::stationery, "MediaType"},
        // A valid QVMediaType of the job wins; an invalid one changes nothing.
        {"Recycled", options_of({{"QVMediaType", "ThickPaper"}, {"media-type", "stationery-recycled"}}),
         MediaType::thick, nullptr},
        {"Recycled", options_of({{"QVMediaType", "Bogus"}}), MediaType::recycled, "QVMediaType"},
        {"Plain", options_of({{"QVMediaType", "recyclepaper"}, {"MediaType", "StationeryBack"}}),
         MediaType::stationery_back, "QVMediaType"},
    };
    for (const Case& c : cases) {
        JobSettings settings = default_job_settings;
        // The result is null when no option was at fault. Otherwise it is the option to report,
        // and the paper type may still have been set by another one: QVMediaType=recyclepaper is
        // reported while MediaType=StationeryBack takes effect.
        const JobOption* unknown = apply_paper_type(c.options, c.marked, settings);
        // The first rows have no options, and options[0] would then be out of range, so those rows
        // are labelled with the marked choice.
        const std::string label = c.options.empty() ? c.marked
                                                    : std::string(c.options[0].name) + "=" + std::string(c.options[0].value);
        EXPECT_EQ(settings.media_type, c.expected) << label;
        // Null on either side becomes an empty string, so the two compare as text and "nothing
        // reported" equals an expected null.
        EXPECT_EQ(unknown == nullptr ? std::string() : std::string(unknown->name), c.unknown ? c.unknown : "") << label;
    }
}

// Covers where a PIN may come from, which PINs can be sent, and what becomes of the job in each
// outcome. A held PIN makes a normal or sample job secure. In the other outcomes the job type must
// stay as it was and the hold key empty.
TEST(StandardAttributes, PinHoldsTheJob) {
    struct Case {
        std::vector<JobOption> options;
        JobType job_type_before;
        PinOutcome outcome;
        const char* option;  // where the PIN came from
        JobType job_type;
        std::string hold_key;
    };
    // The options view these strings, which outlive the table.
    const std::string longest(24, '7');
    // One byte past the longest PIN that is held: 24 sevens are kept whole, and 25 characters are
    // refused rather than cut, since a shortened PIN would not be the one the user knows.
    const std::string too_long = longest + "8";
    // The limit must also hold for a PIN that arrives behind the "Custom." prefix of the dialog
    // field.
    const std::string field_too_long = "Custom." + too_long;
    // A double quote, a line feed and the delete character (0x7f) make a PIN unsendable, while
    // UTF-8 letters beyond ASCII are fine. The prefix decides how a word is read: a bare "none"
    // means no PIN, but "Custom.none" is the PIN "none". With outcome none the reported option is
    // empty, and with the refusals it names the option at fault, so that a message can point to
    // it.
    const Case cases[] = {
        {{{"job-password", "1234"}}, JobType::normal, PinOutcome::held, "job-password", JobType::secure, "1234"},
        {{{"job-password", "1234"}}, JobType::sample, PinOutcome::held, "job-password", JobType::secure, "1234"},
        {{{"job-password", longest}}, JobType::normal, PinOutcome::held, "job-password", JobType::secure, longest},
        {{{"job-password", too_long}}, JobType::sample, PinOutcome::too_long, "job-password", JobType::sample, ""},
        {{{"job-password", "12\"34"}}, JobType::normal, PinOutcome::unsendable, "job-password", JobType::normal, ""},
        {{{"job-password", "12\n34"}}, JobType::normal, PinOutcome::unsendable, "job-password", JobType::normal, ""},
        {{{"job-password", "12\x7f"}}, JobType::normal, PinOutcome::unsendable, "job-password", JobType::normal, ""},
        {{{"job-password", ""}}, JobType::normal, PinOutcome::none, "", JobType::normal, ""},
        // The PIN field of print dialogs, as GTK sends it, and typed bare.
        {{{"QVPin", "Custom.73519"}}, JobType::normal, PinOutcome::held, "QVPin", JobType::secure, "73519"},
        {{{"QVPin", "Custom.\xc3\xa9t\xc3\xa9"}}, JobType::normal, PinOutcome::held, "QVPin", JobType::secure,
         "\xc3\xa9t\xc3\xa9"},
        {{{"QVPin", "4321"}}, JobType::sample, PinOutcome::held, "QVPin", JobType::secure, "4321"},
        {{{"QVPin", field_too_long}}, JobType::normal, PinOutcome::too_long, "QVPin", JobType::normal, ""},
        {{{"QVPin", "Custom.1\"2"}}, JobType::normal, PinOutcome::unsendable, "QVPin", JobType::normal, ""},
        {{{"QVPin", "None"}}, JobType::normal, PinOutcome::none, "", JobType::normal, ""},
        // The None choice in any case, and the field's name alone, which
        // libcups reads as true ("QVPin") or false ("noQVPin"): no PIN.
        {{{"QVPin", "none"}}, JobType::sample, PinOutcome::none, "", JobType::sample, ""},
        {{{"qvpin", "NONE"}}, JobType::normal, PinOutcome::none, "", JobType::normal, ""},
        {{{"QVPin", "true"}}, JobType::normal, PinOutcome::none, "", JobType::normal, ""},
        {{{"QVPin", "false"}}, JobType::sample, PinOutcome::none, "", JobType::sample, ""},
        {{{"QVPin", "Custom.none"}}, JobType::normal, PinOutcome::held, "QVPin", JobType::secure, "none"},
        {{{"QVPin", "Custom."}}, JobType::normal, PinOutcome::none, "", JobType::normal, ""},
        // job-password, which IPP clients send, comes first.
        {{{"QVPin", "Custom.1111"}, {"job-password", "2222"}}, JobType::normal, PinOutcome::held, "job-password",
         JobType::secure, "2222"},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.options[0].name) + "=" + std::string(c.options[0].value);
        JobSettings settings = default_job_settings;
        // The type is set before the call because several rows start from a sample job, which must
        // stay a sample job when no PIN is held.
        settings.job_type = c.job_type_before;
        const PinResult result = apply_job_pin(c.options, settings);
        EXPECT_EQ(result.outcome, c.outcome) << label;
        EXPECT_EQ(result.option, c.option) << label;
        EXPECT_EQ(settings.job_type, c.job_type) << label;
        EXPECT_EQ(settings.hold_key, c.hold_key) << label;
        const bool held = c.outcome == PinOutcome::held;
        // A PIN is stored as typed, so its form is verbatim. Without a held PIN the form must
        // still be base85, or a hold key given by other means would be read in the wrong form.
        EXPECT_EQ(settings.hold_key_form, held ? HoldKeyForm::verbatim : HoldKeyForm::base85) << label;
    }

    // The words for no PIN name none, so such a job is not refused for want
    // of one; a field that names a PIN it does not give does.
    for (const char* value : {"None", "none", "NONE", "true", "false", "False"}) {
        const std::vector<JobOption> options = {{"QVPin", value}};
        // Here the bare words are tried in several spellings, "False" among them, because the
        // words must be recognised whatever their case.
        EXPECT_EQ(named_pin(options), nullptr) << value;
    }
    // An empty field gives the outcome none in the table above, just as "None" does. What tells
    // the two apart is named_pin, which returns the option for the empty field and null for the
    // word.
    const std::vector<JobOption> empty_pin = {{"QVPin", "Custom."}};
    // Compares addresses: the result points into the caller's list, so it is valid no longer than
    // that list is.
    EXPECT_EQ(named_pin(empty_pin), &empty_pin[0]);

    // A PIN wins over a QVHoldKey.
    JobSettings settings = default_job_settings;
    // Puts a key in place first, as if QVHoldKey had been read, so that there is something for the
    // PIN to replace.
    std::strcpy(settings.hold_key, "E+*Bj");
    const std::vector<JobOption> options = {{"job-password", "9876"}};
    EXPECT_EQ(apply_job_pin(options, settings).outcome, PinOutcome::held);
    // The new key is one byte shorter than the old one, so this also shows that it is properly
    // ended: without its terminator the text would read "9876j". Both sides are C strings, which
    // EXPECT_EQ would compare by address.
    EXPECT_STREQ(settings.hold_key, "9876");
}

// A held job without a user name goes out under its owner, cut to 40 bytes
// whole; a normal job, or one with a user name, keeps what it had.
TEST(StandardAttributes, HeldJobsCarryTheirOwner) {
    // A plain cut at 40 bytes would keep 0xc3, the first half of a two-byte character, and leave
    // invalid UTF-8. The whole character has to go, so 39 bytes remain.
    const std::string long_user = std::string(39, 'u') + "\xc3\xa9";  // 41 bytes, the last character cut
    const struct {
        JobType job_type;
        const char* user_name;
        std::string owner;
        std::string expected;
    } cases[] = {
        {JobType::secure, "", "alice", "alice"},
        {JobType::sample, "", "alice", "alice"},
        {JobType::secure, "bob", "alice", "bob"},
        {JobType::normal, "", "alice", ""},
        {JobType::secure, "", long_user, std::string(39, 'u')},
    };
    for (const auto& c : cases) {
        JobSettings settings = default_job_settings;
        settings.job_type = c.job_type;
        // The name is set in each row, the empty one included, so the test does not depend on what
        // the defaults hold.
        std::strcpy(settings.user_name, c.user_name);
        apply_job_owner(c.owner, settings);
        EXPECT_EQ(settings.user_name, c.expected) << c.owner;
    }
}

// What the printer cannot honour is said, with what prints instead.
TEST(StandardAttributes, WarningsForNumberUpAndCopies) {
    // Each row gives the options, the layout the job ended up with, and the whole message. An
    // empty string means that no warning is due.
    const struct {
        std::vector<JobOption> options;
        Layout layout;
        std::string expected;
    } number_up_cases[] = {
        {{{"number-up", "1"}}, Layout::top_left, ""},
        {{{"number-up", "2"}}, Layout::two_up, ""},
        {{{"number-up", "4"}}, Layout::four_up, ""},
        {{}, Layout::top_left, ""},
        {{{"number-up", "6"}}, Layout::top_left,
         "WARNING: number-up=6 not applied: the printer lays out 1, 2 or 4 pages per side; this job prints 1 page per side\n"},
        {{{"number-up", "16"}}, Layout::booklet,
         "WARNING: number-up=16 not applied: the printer lays out 1, 2 or 4 pages per side; this job prints a booklet\n"},
        {{{"number-up", "9\nERROR: x"}}, Layout::two_up,
         "WARNING: number-up=... not applied: the printer lays out 1, 2 or 4 pages per side; this job prints 2 pages per side\n"},
    };
    // The layout is set by hand because the warning describes what really prints, which need not
    // follow from number-up: a booklet stays a booklet when number-up=16 is turned down. The value
    // "9\nERROR: x" is shown as "...", since a line feed inside it would end the message early and
    // start a second one with a level of its own.
    for (const auto& c : number_up_cases) {
        JobSettings settings = default_job_settings;
        settings.layout = c.layout;
        EXPECT_EQ(number_up_warning(c.options, settings), c.expected);
    }
    const std::string refused = " not applied: the printer makes 1 to 999 copies; this job prints 1 copy\n";
    // The limits 1 and 999 are both allowed. Text after the number, leading blanks, a plus sign
    // and a leading zero raise no warning, as "12abc" and " +01" show. Numbers out of range such
    // as 0, -3 and 1000 are repeated in the message, while an empty argument and one of 23 digits
    // appear as "...".
    const std::pair<const char*, std::string> copies_cases[] = {
        {"1", ""}, {"999", ""}, {"12abc", ""}, {" +01", ""},
        {"1000", "WARNING: copies=1000" + refused},
        {"0", "WARNING: copies=0" + refused},
        {"-3", "WARNING: copies=-3" + refused},
        {"", "WARNING: copies=..." + refused},
        {"99999999999999999999999", "WARNING: copies=..." + refused},
    };
    for (const auto& [argument, expected] : copies_cases) EXPECT_EQ(copies_warning(argument), expected) << argument;
}

}  // namespace
