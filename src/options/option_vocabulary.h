// The printer options the filter understands, their choices, and the texts
// each choice stands for in the PJL header and in the job ticket.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "job/job_settings.h"

// One row ties a stored number to its spellings: the keyword "DuplexTumble" is stored as 1, and
// row 1 then gives "TwoSidedShortEdge" for the ticket. Unused texts are "" and not null, so they
// can be appended without a test.
struct ChoiceEntry {
    std::int32_t value;       // stored in JobSettings; equals the row's position
    const char* keyword;      // PPD choice keyword or job option value
    const char* pjl_text;     // appended to a PJL prefix; "" when none
    const char* ticket_text;  // content of a ticket element; "" when none
};

// A row that names the choice it stands for.
template <typename Choice>
constexpr ChoiceEntry row(Choice choice, const char* keyword, const char* pjl_text = "",
                          const char* ticket_text = "") {
    return {value_of(choice), keyword, pjl_text, ticket_text};
}

// Fills the PJL column with "", so the third argument lands in the ticket column. The same three
// arguments given to row() would become PJL text.
template <typename Choice>
constexpr ChoiceEntry ticket_row(Choice choice, const char* keyword, const char* ticket_text) {
    return row(choice, keyword, "", ticket_text);
}

// The kind tells which part of an OptionDescriptor may be used: `choices`, `load` and `store` for
// a choice, `text_field` for a text.
enum class OptionKind : std::int32_t { choice = 1, text = 3 };

// Text fields of JobSettings that a text option can fill.
enum class TextField { none, hold_key, user_name };

// The settings fields have different enum types, so each descriptor reaches its field through two
// function pointers that deal in plain numbers. That lets one array hold all the options and one
// loop handle them. For a text option both pointers are null, so test `kind` before calling them.
struct OptionDescriptor {
    const char* keyword;
    OptionKind kind;
    const ChoiceEntry* choices;  // nullptr for a text option
    std::int32_t row_count;      // 0 for a text option
    // The target of a choice option, read and written by row position; the
    // value stored is always the value of a row of `choices`.
    std::int32_t (*load)(const JobSettings&);
    // Does no range check of its own; the caller must pass the value of a row of `choices`.
    void (*store)(JobSettings&, std::int32_t);
    TextField text_field;  // target of a text option
};

namespace vocabulary {

// Row order is fixed by the values of PageSize, as in the other tables here: a new size needs its
// enumerator and its row at the same position, or the build stops.
inline constexpr ChoiceEntry page_size[] = {
    ticket_row(PageSize::a4, "A4", "a4"),
    ticket_row(PageSize::a3, "A3", "a3"),
    ticket_row(PageSize::a5, "A5", "a5"),
    ticket_row(PageSize::b4, "B4", "b4"),
    ticket_row(PageSize::b5, "B5", "b5"),
    ticket_row(PageSize::letter, "Letter", "letter"),
    ticket_row(PageSize::legal, "Legal", "legal"),
    ticket_row(PageSize::ledger, "Ledger", "ledger"),
};

// The PJL texts close the quoted value that the header's LOUT prefix opens.
inline constexpr ChoiceEntry layout[] = {
    row(Layout::automatic, "Auto", "AUTOSCALING\"\n"),
    row(Layout::top_left, "TopLeft", "NOSCALING\"\n"),
    row(Layout::booklet, "Booklet"),
    row(Layout::two_up, "2up"),
    row(Layout::four_up, "4up"),
};

// Keyword and ticket text are separate vocabularies: "Quality2" is looked up, "High" is written.
// One cannot stand in for the other.
inline constexpr ChoiceEntry output_mode[] = {
    ticket_row(OutputMode::standard, "Standard", "Normal"),
    ticket_row(OutputMode::quality2, "Quality2", "High"),
    ticket_row(OutputMode::speed, "Speed", "Draft"),
};

// Tumble turns the sheet over its short edge, no-tumble over its long edge. Swapping the two
// ticket texts would turn the back sides upside down.
inline constexpr ChoiceEntry duplex[] = {
    ticket_row(Duplex::none, "None", "OneSided"),
    ticket_row(Duplex::tumble, "DuplexTumble", "TwoSidedShortEdge"),
    ticket_row(Duplex::no_tumble, "DuplexNoTumble", "TwoSidedLongEdge"),
};

// Keywords are matched exactly, so "Stationary" in the keyword column and "stationery" in the
// ticket column are not interchangeable. The default row has no ticket text, so a caller gets ""
// for it.
inline constexpr ChoiceEntry media_type[] = {
    row(MediaType::printer_default, "Default"),
    ticket_row(MediaType::stationery, "Stationary", "stationery"),
    ticket_row(MediaType::stationery_back, "StationaryBack", "Used"),
    ticket_row(MediaType::recycled, "RecyclePaper", "Recycled"),
    ticket_row(MediaType::thick, "ThickPaper", "Thick1"),
};

// The manual feed is known to the PPD as "Tray5" and is row 5, but its ticket text is
// "ManualTray", unlike the four trays above it, which use one name for both.
inline constexpr ChoiceEntry input_slot[] = {
    ticket_row(InputSlot::automatic, "Auto", "AutoSelect"),
    ticket_row(InputSlot::tray1, "Tray1", "Tray1"),
    ticket_row(InputSlot::tray2, "Tray2", "Tray2"),
    ticket_row(InputSlot::tray3, "Tray3", "Tray3"),
    ticket_row(InputSlot::tray4, "Tray4", "Tray4"),
    ticket_row(InputSlot::manual_feed, "Tray5", "ManualTray"),
};

// RGB is row 0 and Gray is row 1, so the stored number is not a count of colours.
inline constexpr ChoiceEntry color_model[] = {
    ticket_row(ColorModel::rgb, "RGB", "Color"),
    ticket_row(ColorModel::gray, "Gray", "MonochromeGrayscale"),
};

// The keywords are matched as text, "True" and "False" with a capital, and stored as 1 and 0.
inline constexpr ChoiceEntry collate[] = {
    ticket_row(Collate::off, "False", "Uncollated"),
    ticket_row(Collate::on, "True", "Collated"),
};

// "None" is row 0 and has no ticket text; each of the eight stapling positions has one. Test for
// an empty text before writing an element from it.
inline constexpr ChoiceEntry staple[] = {
    row(Staple::none, "None"),
    ticket_row(Staple::top_left, "UpperLeftSinglePort", "StapleTopLeft"),
    ticket_row(Staple::top_right, "UpperRightSinglePort", "StapleTopRight"),
    ticket_row(Staple::bottom_right, "BottomRightSinglePort", "StapleBottomRight"),
    ticket_row(Staple::bottom_left, "BottomLeftSinglePort", "StapleBottomLeft"),
    ticket_row(Staple::dual_left, "LeftDoublePort", "StapleDualLeft"),
    ticket_row(Staple::dual_top, "TopDoublePort", "StapleDualTop"),
    ticket_row(Staple::dual_right, "RightDoublePort", "StapleDualRight"),
    ticket_row(Staple::dual_bottom, "BottomDoublePort", "StapleDualBottom"),
};

// These rows carry neither PJL nor ticket text, so the table only turns a keyword into a value.
// The edge is kept apart from the number of holes, which is an option of its own.
inline constexpr ChoiceEntry punch[] = {
    row(Punch::none, "None"), row(Punch::left, "Left"),     row(Punch::top, "Top"),
    row(Punch::right, "Right"), row(Punch::bottom, "Bottom"),
};

// The stored value is a position, not the number of holes: "2Holes" is 0 and "4Holes" is 2.
inline constexpr ChoiceEntry punch_holes[] = {
    row(PunchHoles::two, "2Holes"),
    row(PunchHoles::three, "3Holes"),
    row(PunchHoles::four, "4Holes"),
};

// The PJL texts bring their own newline and so end the line they are appended to. A normal job has
// none, and appending its "" adds nothing, not even a line end.
inline constexpr ChoiceEntry job_type[] = {
    row(JobType::normal, "Normal"),
    row(JobType::secure, "Secure", "STORE\n"),
    row(JobType::sample, "Sample", "PROOF\n"),
};

// The ticket text gives only the binding side: "LeftSig", "LeftSigCenterStaple" and "LeftSigFold"
// share "BindLeftPortrait". Code that needs to know about the staple or the fold must look at the
// stored value. Left rows are even, right rows odd.
inline constexpr ChoiceEntry signature[] = {
    ticket_row(Signature::left, "LeftSig", "BindLeftPortrait"),
    ticket_row(Signature::right, "RightSig", "BindRightPortrait"),
    ticket_row(Signature::left_centre_staple, "LeftSigCenterStaple", "BindLeftPortrait"),
    ticket_row(Signature::right_centre_staple, "RightSigCenterStaple", "BindRightPortrait"),
    ticket_row(Signature::left_fold, "LeftSigFold", "BindLeftPortrait"),
    ticket_row(Signature::right_fold, "RightSigFold", "BindRightPortrait"),
};

// The value of a row is its number of sheets.
inline constexpr ChoiceEntry signature_sheets[] = {
    row(SignatureSheets::whole_document, "None"),
    row(SignatureSheets{1}, "1Sheet"),     row(SignatureSheets{2}, "2Sheets"),
    row(SignatureSheets{3}, "3Sheets"),    row(SignatureSheets{4}, "4Sheets"),
    row(SignatureSheets{5}, "5Sheets"),    row(SignatureSheets{6}, "6Sheets"),
    row(SignatureSheets{7}, "7Sheets"),    row(SignatureSheets{8}, "8Sheets"),
    row(SignatureSheets{9}, "9Sheets"),    row(SignatureSheets{10}, "10Sheets"),
    row(SignatureSheets{11}, "11Sheets"),  row(SignatureSheets{12}, "12Sheets"),
    row(SignatureSheets{13}, "13Sheets"),  row(SignatureSheets{14}, "14Sheets"),
    row(SignatureSheets{15}, "15Sheets"),  row(SignatureSheets{16}, "16Sheets"),
    row(SignatureSheets{17}, "17Sheets"),  row(SignatureSheets{18}, "18Sheets"),
    row(SignatureSheets{19}, "19Sheets"),  row(SignatureSheets{20}, "20Sheets"),
    row(SignatureSheets{21}, "21Sheets"),  row(SignatureSheets{22}, "22Sheets"),
    row(SignatureSheets{23}, "23Sheets"),  row(SignatureSheets{24}, "24Sheets"),
    row(SignatureSheets::most, "25Sheets"),
};

// Automatic is the last row here, value 6, but row 0 in input_slot. The two tables must not be
// mixed: looking up 6 in input_slot gives the empty row.
inline constexpr ChoiceEntry front_cover[] = {
    row(CoverSource::none, "None"),
    ticket_row(CoverSource::tray1, "1stTray", "Tray1"),
    ticket_row(CoverSource::tray2, "2ndTray", "Tray2"),
    ticket_row(CoverSource::tray3, "3rdTray", "Tray3"),
    ticket_row(CoverSource::tray4, "4thTray", "Tray4"),
    ticket_row(CoverSource::manual_feed, "MSI", "ManualTray"),
    ticket_row(CoverSource::automatic, "Auto", "AutoSelect"),
};

// The back cover offers the same sources as the front cover.
inline constexpr const auto& back_cover = front_cover;

// Both offsets have a ticket text; "None" gives "".
inline constexpr ChoiceEntry jog[] = {
    row(Jog::none, "None"),
    ticket_row(Jog::end_of_set, "EndOfSet", "OffsetSet"),
    ticket_row(Jog::device_deactivation, "DeviceDeactivation", "OffsetJob"),
};

// The member pointer is a template argument, so each field gets its own plain function that fits
// `load`. Being constexpr, it can also be called by the compile-time check of the defaults.
template <auto field>
constexpr std::int32_t load_choice(const JobSettings& settings) {
    return value_of(settings.*field);
}

template <auto field>
constexpr void store_choice(JobSettings& settings, std::int32_t value) {
    using Choice = std::remove_cvref_t<decltype(settings.*field)>;
    // decltype of a `.*` expression on an lvalue is a reference type, so it is stripped above to
    // get the enum itself. The cast accepts any number, in the table or not.
    settings.*field = static_cast<Choice>(value);
}

// Taking the array by reference lets the compiler count its rows, so row_count cannot differ from
// the table. Neither the field nor the table is checked against the other's enum type, so pair
// them with care.
template <auto field, std::size_t rows>
constexpr OptionDescriptor choice_option(const char* keyword, const ChoiceEntry (&table)[rows]) {
    return {keyword,           OptionKind::choice,  table, static_cast<std::int32_t>(rows),
            load_choice<field>, store_choice<field>, TextField::none};
}

// The null table with 0 rows becomes an empty span in choice_table.
constexpr OptionDescriptor text_option(const char* keyword, TextField field) {
    return {keyword, OptionKind::text, nullptr, 0, nullptr, nullptr, field};
}

// Resolved in this order.
inline constexpr OptionDescriptor descriptors[] = {
    choice_option<&JobSettings::page_size>("PageSize", page_size),
    choice_option<&JobSettings::layout>("QVLayout", layout),
    choice_option<&JobSettings::print_quality>("QVOutputMode", output_mode),
    choice_option<&JobSettings::duplex>("Duplex", duplex),
    choice_option<&JobSettings::media_type>("QVMediaType", media_type),
    choice_option<&JobSettings::input_slot>("InputSlot", input_slot),
    choice_option<&JobSettings::color_model>("ColorModel", color_model),
    choice_option<&JobSettings::collate>("Collate", collate),
    choice_option<&JobSettings::staple>("QVStaple", staple),
    choice_option<&JobSettings::punch>("QVPunch", punch),
    choice_option<&JobSettings::punch_holes>("QVNumPunchHoles", punch_holes),
    choice_option<&JobSettings::job_type>("QVJobType", job_type),
    choice_option<&JobSettings::signature>("QVSigNature", signature),
    choice_option<&JobSettings::signature_sheets>("QVSigVol", signature_sheets),
    choice_option<&JobSettings::front_cover>("QVIntCoverSheet", front_cover),
    choice_option<&JobSettings::back_cover>("QVIntBackCoverSheet", back_cover),
    choice_option<&JobSettings::jog>("Jog", jog),
    text_option("QVHoldKey", TextField::hold_key),
    text_option("QVUserName", TextField::user_name),
};

}  // namespace vocabulary

// The span only borrows the table. A text option gives an empty one, in which find_choice finds
// nothing.
inline std::span<const ChoiceEntry> choice_table(const OptionDescriptor& option) {
    return {option.choices, static_cast<std::size_t>(option.row_count)};
}

// The row whose choice keyword equals `keyword` exactly, or nullptr.
const ChoiceEntry* find_choice(std::span<const ChoiceEntry> table, std::string_view keyword);

// The row at position `value`. A value outside the table gives a row whose
// texts are all empty, so no caller ever reads outside a table.
const ChoiceEntry& choice_row(std::span<const ChoiceEntry> table, std::int32_t value);

// Lets callers pass an enumerator: choice_row(vocabulary::duplex, Duplex::tumble) gives the row
// with "TwoSidedShortEdge". The range check is left to the overload above. Nothing ties the enum
// to the table, so a Staple looked up in punch compiles and gives a wrong or empty row.
template <typename Choice>
const ChoiceEntry& choice_row(std::span<const ChoiceEntry> table, Choice choice) {
    return choice_row(table, value_of(choice));
}
