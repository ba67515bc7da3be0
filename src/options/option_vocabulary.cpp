/*
 * Checks the option tables while compiling and looks up their rows at run time. The constexpr
 * helpers walk vocabulary::descriptors for the static_asserts, so a table whose values, keywords,
 * row count or default no longer fit stops the build. The lookups lean on those checks: choice_row
 * can index by value because a value equals its row's position, and find_choice can stop at its
 * first match because keywords are distinct.
 */
#include "options/option_vocabulary.h"

#include <cstring>

namespace {

// choice_row returns this by reference, so it must outlive the call. The texts are empty strings
// rather than null, and -1 is the value of no row.
constexpr ChoiceEntry no_choice{-1, "", "", ""};

// Rows valued 0, 1, 3 fail at i = 2. An empty table passes.
constexpr bool values_are_positions(std::span<const ChoiceEntry> table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].value != static_cast<std::int32_t>(i)) return false;
    }
    return true;
}

constexpr bool keywords_are_distinct(std::span<const ChoiceEntry> table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            // The string_view makes this compare characters; two const char* would compare
            // addresses.
            if (std::string_view(table[i].keyword) == table[j].keyword) return false;
        }
    }
    return true;
}

constexpr bool tables_are_sound() {
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        if (option.kind == OptionKind::text) {
            // choice_table builds its span from these two fields, so a text option must leave both
            // empty.
            if (option.choices != nullptr || option.row_count != 0) return false;
            continue;
        }
        const std::span<const ChoiceEntry> table{option.choices,
                                                 static_cast<std::size_t>(option.row_count)};
        if (!values_are_positions(table) || !keywords_are_distinct(table)) return false;
    }
    return true;
}

// -1 keeps an unknown keyword apart from a text option, which has 0 rows.
constexpr std::int32_t rows_of(std::string_view keyword) {
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        if (keyword == option.keyword) return option.row_count;
    }
    return -1;
}

constexpr bool default_is_a_row(const OptionDescriptor& option) {
    // A text option has a null `load`, so this return must come before the call below.
    if (option.kind == OptionKind::text) return true;
    const std::int32_t value = option.load(default_job_settings);
    return value >= 0 && value < option.row_count;
}

constexpr bool defaults_are_rows() {
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        if (!default_is_a_row(option)) return false;
    }
    return true;
}

// The last choice of each option names the table's last row, so with values
// equal to positions every enumerator is the position of its own row.
template <typename Choice, std::size_t rows>
constexpr bool ends_with(const ChoiceEntry (&table)[rows], Choice last) {
    return table[rows - 1].value == value_of(last);
}

// page_size has 8 rows, so this compares ledger with the value in row 7. Together with
// tables_are_sound it pins ledger to 7.
static_assert(ends_with(vocabulary::page_size, PageSize::ledger));
static_assert(ends_with(vocabulary::layout, Layout::four_up));
static_assert(ends_with(vocabulary::output_mode, OutputMode::speed));
static_assert(ends_with(vocabulary::duplex, Duplex::no_tumble));
static_assert(ends_with(vocabulary::media_type, MediaType::thick));
static_assert(ends_with(vocabulary::input_slot, InputSlot::manual_feed));
static_assert(ends_with(vocabulary::color_model, ColorModel::gray));
static_assert(ends_with(vocabulary::collate, Collate::on));
static_assert(ends_with(vocabulary::staple, Staple::dual_bottom));
static_assert(ends_with(vocabulary::punch, Punch::bottom));
static_assert(ends_with(vocabulary::punch_holes, PunchHoles::four));
static_assert(ends_with(vocabulary::job_type, JobType::sample));
static_assert(ends_with(vocabulary::signature, Signature::right_fold));
static_assert(ends_with(vocabulary::signature_sheets, SignatureSheets::most));
// back_cover is a reference to this same table, so one check serves both covers.
static_assert(ends_with(vocabulary::front_cover, CoverSource::automatic));
static_assert(ends_with(vocabulary::jog, Jog::device_deactivation));

static_assert(std::size(vocabulary::descriptors) == 19);
static_assert(tables_are_sound(), "choice values must equal positions, keywords be distinct");
static_assert(defaults_are_rows(), "every default must name a row of its table");
// The counts are written out by hand, so adding or dropping a row must be repeated here. A
// misspelt keyword gives -1 and fails too.
static_assert(rows_of("PageSize") == 8 && rows_of("QVLayout") == 5 && rows_of("QVOutputMode") == 3 &&
              rows_of("Duplex") == 3 && rows_of("QVMediaType") == 5 && rows_of("InputSlot") == 6 &&
              rows_of("ColorModel") == 2 && rows_of("Collate") == 2 && rows_of("QVStaple") == 9 &&
              rows_of("QVPunch") == 5 && rows_of("QVNumPunchHoles") == 3 &&
              rows_of("QVJobType") == 3 && rows_of("QVSigNature") == 6 &&
              rows_of("QVSigVol") == 26 && rows_of("QVIntCoverSheet") == 7 &&
              rows_of("QVIntBackCoverSheet") == 7 && rows_of("Jog") == 3 &&
              rows_of("QVHoldKey") == 0 && rows_of("QVUserName") == 0);

}  // namespace

// The match is exact, including case. The pointer leads into the caller's table, and an empty
// table gives nullptr.
const ChoiceEntry* find_choice(std::span<const ChoiceEntry> table, std::string_view keyword) {
    for (const ChoiceEntry& row : table) {
        if (keyword == row.keyword) return &row;
    }
    return nullptr;
}

const ChoiceEntry& choice_row(std::span<const ChoiceEntry> table, std::int32_t value) {
    // For the five rows of layout, 4 gives the "4up" row and 5 gives no_choice. An empty table
    // gives no_choice for every value.
    if (value < 0 || static_cast<std::size_t>(value) >= table.size()) return no_choice;
    return table[static_cast<std::size_t>(value)];
}
