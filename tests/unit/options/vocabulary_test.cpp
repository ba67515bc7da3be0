/*
 * Checks the option tables in both directions: find_choice goes from a keyword to its row,
 * choice_row from a stored value to its row. The two differ on a miss, as find_choice gives a null
 * pointer and choice_row a row of empty texts that can be used without a check.
 */
#include <gtest/gtest.h>

#include <string>

#include "options/option_vocabulary.h"

namespace {

const OptionDescriptor& descriptor(const std::string& keyword) {
    for (const OptionDescriptor& option : vocabulary::descriptors) {
        if (keyword == option.keyword) return option;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so a valid reference must still
    // be returned; the first descriptor serves for that.
    ADD_FAILURE() << "no descriptor " << keyword;
    return vocabulary::descriptors[0];
}

TEST(Vocabulary, KeywordLookupIsExactAndCaseSensitive) {
    struct Case {
        const char* option;
        const char* keyword;
        int expected;  // -1: no row
    };
    const Case cases[] = {
        {"PageSize", "A4", 0},           {"PageSize", "a4", -1},
        {"PageSize", "Ledger", 7},       {"QVSigVol", "1Sheet", 1},
        {"QVSigVol", "1Sheets", -1},     {"QVSigVol", "25Sheets", 25},
        {"QVSigVol", "5sheets", -1},     {"QVSigVol", "12Sheets", 12},
        {"QVStaple", "UpperLeftSinglePort", 1},
        {"Jog", "DeviceDeactivation", 2}, {"InputSlot", "Tray5", 5},
        {"QVMediaType", "Stationary", 1}, {"QVMediaType", "", -1},
    };
    for (const Case& c : cases) {
        const ChoiceEntry* row = find_choice(choice_table(descriptor(c.option)), c.keyword);
        // A null row is turned into -1 so that hits and misses fit in one column.
        EXPECT_EQ(row ? row->value : -1, c.expected) << c.option << "=" << c.keyword;
    }
}

TEST(Vocabulary, DefaultsNameTheirRows) {
    EXPECT_STREQ(choice_row(vocabulary::layout, default_job_settings.layout).keyword, "TopLeft");
    EXPECT_STREQ(choice_row(vocabulary::media_type, default_job_settings.media_type).keyword, "Stationary");
    EXPECT_STREQ(choice_row(vocabulary::page_size, default_job_settings.page_size).keyword, "A4");
    EXPECT_STREQ(choice_row(vocabulary::signature_sheets, 25).keyword, "25Sheets");
}

TEST(Vocabulary, ValueOutsideTableGivesEmptyRow) {
    // One value below the table, one just after DeviceDeactivation at 2, and one far beyond.
    for (int value : {-1, 3, 1 << 30}) {
        const ChoiceEntry& row = choice_row(vocabulary::jog, value);
        EXPECT_STREQ(row.keyword, "") << value;
        EXPECT_STREQ(row.ticket_text, "") << value;
        EXPECT_STREQ(row.pjl_text, "") << value;
    }
}

}  // namespace
