// The PIN's one limit: what the PPD lets clients send is what the filter
// holds a job under.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cstring>

#include "options/hold_key.h"

namespace {

TEST(PpdPinLimit, ClientsAreOfferedWhatTheFilterTakes) {
    ppd_file_t* ppd = ppdOpenFile(QVPDF_PPD);
    ASSERT_NE(ppd, nullptr);
    // The scheduler advertises job-password-supported as the pattern's length.
    const ppd_attr_t* pattern = ppdFindAttr(ppd, "cupsJobPassword", nullptr);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(std::strlen(pattern->value), static_cast<std::size_t>(hold_key_max_bytes));
    // The PIN field of print dialogs.
    ppd_coption_t* field = ppdFindCustomOption(ppd, "QVPin");
    ASSERT_NE(field, nullptr);
    const ppd_cparam_t* pin = ppdFindCustomParam(field, "Pin");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->type, PPD_CUSTOM_PASSCODE);
    EXPECT_EQ(pin->minimum.custom_passcode, 1);
    EXPECT_EQ(pin->maximum.custom_passcode, hold_key_max_bytes);
    ppdClose(ppd);
}

}  // namespace
