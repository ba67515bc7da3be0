// Options that IPP clients send: standard attributes and the finishing names
// of a driverless client's generated PPD.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "options/standard_attributes.h"

namespace {

// Checks how job options sent by IPP and driverless clients change a job's settings. Each test is
// a table: options_of turns literal pairs into the option list of a row, the loop copies
// default_job_settings, calls one function on the copy and compares the fields that function may
// change. Because each row starts from a fresh copy, a field still at its default shows that the
// function left it alone. Where a job's own QV option matters, some tests first put a marker value
// in the settings, so that a preserved value can be told from a computed one.
std::vector<JobOption> options_of(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<JobOption> options;
    // The pairs stay in the order written, which the failure labels rely on when they take the
    // first or the last option of a row.
    for (const auto& [name, value] : pairs) options.push_back({name, value});
    return options;
}

// Values match exactly: "02" is not 2 and "Fit" is not fit, so both leave top_left, as does 6,
// which names no layout here. A number-up of 2 or 4 decides the layout by itself, while 1 leaves
// it to print-scaling, so 1 with fit gives automatic.
TEST(StandardAttributes, LayoutFromNumberUpAndScaling) {
    struct Case {
        std::vector<JobOption> options;
        Layout expected;
    };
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
        // Plays the part of the earlier step that resolves QVLayout. Booklet is a value that
        // neither number-up nor print-scaling gives in this table, so finding it afterwards proves
        // the layout was not touched. Only the option's presence counts: the row with the value
        // Unknown expects booklet too.
        if (find_job_option(c.options, "QVLayout")) settings.layout = Layout::booklet;
        apply_standard_layout(c.options, settings);
        EXPECT_EQ(settings.layout, c.expected) << c.options.size();
    }
}

// Only the exact keyword bi-level turns the job gray, and it does so even beside ColorModel=RGB.
// The other values, "Bi-Level" among them, leave the color model at rgb. Nothing here resolves the
// ColorModel option, so rgb in those rows is the starting value.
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
        // The label takes the last option because rows with two options put print-color-mode
        // second. A row needs at least one option, since back() on an empty vector is undefined.
        EXPECT_EQ(settings.color_model, c.expected) << c.options.back().value;
    }
}

// The client's names combine a count with an orientation. Portrait means the left edge, Landscape
// the top, RevPortrait the right and RevLandscape the bottom; a single staple goes to a corner
// instead, top left, top right, bottom right and bottom left in the same order. So
// PunchMedia=QuadRevLandscape gives four holes at the bottom, and StapleLocation=DualPortrait
// gives two staples at the left.
TEST(StandardAttributes, DriverlessClientFinishings) {
    struct Case {
        std::vector<JobOption> options;
        Staple staple;
        Punch punch;
        // Compared even where no holes are punched: two is the default, so those rows check that
        // the count stays as it was.
        PunchHoles holes;
        Layout layout;
        // Tells the two ways to a booklet apart. Booklet=True staples at the centre, FoldType=Half
        // only folds, and both set the booklet layout; the rows without a booklet keep left.
        Signature signature;
    };
    // The default layout, expected wherever no booklet is asked for. It is unrelated to
    // Staple::top_left, which is a corner of the sheet.
    const auto top_left = Layout::top_left;
    const auto left = Signature::left;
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
        // The QV options are not resolved beforehand, so the rows holding one expect plain
        // defaults. QVLayout=2up with Booklet=True leaves top_left, neither two_up nor booklet:
        // the function only steps aside for the QV name and does not apply its value. Likewise
        // QVNumPunchHoles alone is enough to make it ignore PunchMedia.
        apply_client_finishings(c.options, settings);
        // Names the row by its first option, so a row must have one. Where two are given, the
        // second does not show in the message.
        const std::string label = std::string(c.options[0].name) + "=" + std::string(c.options[0].value);
        EXPECT_EQ(settings.staple, c.staple) << label;
        EXPECT_EQ(settings.punch, c.punch) << label;
        EXPECT_EQ(settings.punch_holes, c.holes) << label;
        EXPECT_EQ(settings.layout, c.layout) << label;
        EXPECT_EQ(settings.signature, c.signature) << label;
    }
}

// The two spellings have separate vocabularies: MediaType takes names such as Stationery,
// media-type takes lower-case keywords, and "Stationery" under media-type is reported as unknown.
// When both options are present MediaType decides, even though it stands second in the row. An
// unknown value falls back to the queue's default, so cardstock on a Recycled queue gives
// recycled.
TEST(StandardAttributes, PaperTypeFromClients) {
    struct Case {
        // The queue's own paper type by name, used when the job names none or an unknown one. An
        // empty name gives stationery, as Plain does.
        const char* queue_default;
        std::vector<JobOption> options;
        MediaType expected;
        const char* unknown;  // the option reported as naming no paper type
    };
    const Case cases[] = {
        {"Plain", options_of({}), MediaType::stationery, nullptr},
        {"Recycled", options_of({}), MediaType::recycled, nullptr},
        {"", options_of({}), MediaType::stationery, nullptr},
        {"Plain", options_of({{"MediaType", "Default"}}), MediaType::printer_default, nullptr},
        {"Plain", options_of({{"MediaType", "StationeryBack"}}), MediaType::stationery_back, nullptr},
        {"Plain", options_of({{"MediaType", "StationeryHeavyweight"}}), MediaType::thick, nullptr},
        // A driverless client's own names for the types we advertise.
        {"Plain", options_of({{"MediaType", "Auto"}}), MediaType::printer_default, nullptr},
        {"Recycled", options_of({{"MediaType", "Stationery"}}), MediaType::stationery, nullptr},
        {"Plain", options_of({{"MediaType", "StationeryRecycled"}}), MediaType::recycled, nullptr},
        {"Plain", options_of({{"media-type", "auto"}}), MediaType::printer_default, nullptr},
        {"Plain", options_of({{"media-type", "stationery-back"}}), MediaType::stationery_back, nullptr},
        {"Plain", options_of({{"media-type", "stationery-recycled"}}), MediaType::recycled, nullptr},
        {"Recycled", options_of({{"media-type", "stationery"}}), MediaType::stationery, nullptr},
        {"Plain", options_of({{"media-type", "stationery-heavyweight"}}), MediaType::thick, nullptr},
        // The scheduler's choice for media-col comes before a bare keyword.
        {"Plain", options_of({{"media-type", "stationery-recycled"}, {"MediaType", "StationeryHeavyweight"}}),
         MediaType::thick, nullptr},
        // Unknown types leave the queue's default, and are reported.
        {"Recycled", options_of({{"media-type", "cardstock"}}), MediaType::recycled, "media-type"},
        {"Plain", options_of({{"media-type", "Stationery"}}), MediaType::stationery, "media-type"},
        {"Plain", options_of({{"MediaType", "ThickPaper"}}), MediaType::stationery, "MediaType"},
        // A job's own QVMediaType always wins: nothing here changes it.
        {"Recycled", options_of({{"QVMediaType", "ThickPaper"}, {"media-type", "stationery-recycled"}}),
         MediaType::stationery_back, nullptr},
        {"Recycled", options_of({{"QVMediaType", "Bogus"}, {"MediaType", "Bogus"}}), MediaType::stationery_back,
         nullptr},
    };
    for (const Case& c : cases) {
        JobSettings settings = default_job_settings;
        settings.media_type = MediaType::stationery_back;  // as resolution left it
        // Without a QVMediaType the marker is replaced by stationery, so that the rows expecting
        // stationery_back can pass only if the function sets it. With one, the marker stays and
        // must survive the call, even when the value is Bogus.
        if (!find_job_option(c.options, "QVMediaType")) settings.media_type = MediaType::stationery;
        const JobOption* unknown = apply_client_media_type(c.options, c.queue_default, settings);
        // A job without options is labelled by the queue's default, since there is no first option
        // to read.
        const std::string label = c.options.empty() ? c.queue_default
                                                    : std::string(c.options[0].name) + "=" + std::string(c.options[0].value);
        EXPECT_EQ(settings.media_type, c.expected) << label;
        // Null on either side becomes an empty string, so "nothing reported" compares equal and no
        // std::string is built from a null pointer.
        EXPECT_EQ(unknown == nullptr ? std::string() : std::string(unknown->name), c.unknown ? c.unknown : "") << label;
    }
}

// A PIN that is accepted makes the job secure whatever its type was, and fills in the user only
// where none is set: bob stays, an empty name becomes alice. A refused or empty PIN leaves job
// type, hold key and user as they were.
TEST(StandardAttributes, JobPasswordHoldsTheJob) {
    struct Case {
        std::string pin;
        JobType job_type_before;
        const char* user_name_before;
        PinOutcome outcome;
        JobType job_type;
        std::string hold_key;
        std::string user_name;
    };
    // The longest PIN accepted has 24 characters. The row that adds an "8" has 25 and must be
    // refused whole, not cut to fit.
    const std::string longest(24, '7');
    const std::string long_user = std::string(39, 'u') + "\xc3\xa9";  // 41 bytes, the last character cut
    const Case cases[] = {
        {"1234", JobType::normal, "", PinOutcome::held, JobType::secure, "1234", "alice"},
        {"1234", JobType::sample, "bob", PinOutcome::held, JobType::secure, "1234", "bob"},
        {longest, JobType::normal, "", PinOutcome::held, JobType::secure, longest, "alice"},
        {longest + "8", JobType::sample, "", PinOutcome::too_long, JobType::sample, "", ""},
        {"", JobType::normal, "", PinOutcome::none, JobType::normal, "", ""},
    };
    for (const Case& c : cases) {
        JobSettings settings = default_job_settings;
        settings.job_type = c.job_type_before;
        std::strcpy(settings.user_name, c.user_name_before);
        const std::vector<JobOption> options = {{"job-password", c.pin}};
        EXPECT_EQ(apply_job_password(options, "alice", settings), c.outcome) << c.pin;
        EXPECT_EQ(settings.job_type, c.job_type) << c.pin;
        EXPECT_EQ(settings.hold_key, c.hold_key) << c.pin;
        EXPECT_EQ(settings.user_name, c.user_name) << c.pin;
        const bool held = c.outcome == PinOutcome::held;
        // An accepted PIN is stored as typed and must be marked verbatim. In the other rows the
        // form stays at base85, which is how the settings start.
        EXPECT_EQ(settings.hold_key_form, held ? HoldKeyForm::verbatim : HoldKeyForm::base85) << c.pin;
    }

    // A PIN wins over a QVHoldKey; the job's user is cut to 40 bytes whole.
    JobSettings settings = default_job_settings;
    std::strcpy(settings.hold_key, "E+*Bj");
    const std::vector<JobOption> options = {{"job-password", "9876"}};
    EXPECT_EQ(apply_job_password(options, long_user, settings), PinOutcome::held);
    EXPECT_STREQ(settings.hold_key, "9876");
    // Forty bytes would end between the two bytes of the last character and leave a broken UTF-8
    // sequence, so the name stops after 39.
    EXPECT_EQ(settings.user_name, std::string(39, 'u'));

    // A job with no job-password option at all ends like one with an empty value: outcome none and
    // the type unchanged.
    JobSettings untouched = default_job_settings;
    EXPECT_EQ(apply_job_password({}, "alice", untouched), PinOutcome::none);
    EXPECT_EQ(untouched.job_type, JobType::normal);
}

}  // namespace
