// The PPD's texts as a print dialog gets them: localized by libcups for the
// user's language.
#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The text of `option` (or of its `choice`, or of the group `option` when
// `choice` is "group") in `language`. libcups settles the language once per
// process, so each language is read in a child of its own.
std::string localized(const char* language, const char* option, const char* choice) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", language, 1);
        std::string text = "?";
        if (ppd_file_t* ppd = ppdOpenFile(QVPDF_PPD)) {
            ppdLocalize(ppd);
            if (std::string(choice) == "group") {
                for (int i = 0; i < ppd->num_groups; ++i) {
                    if (std::string(ppd->groups[i].name) == option) text = ppd->groups[i].text;
                }
            } else if (ppd_option_t* found = ppdFindOption(ppd, option)) {
                text = found->text;
                if (choice[0] != '\0') {
                    const ppd_choice_t* row = ppdFindChoice(found, choice);
                    text = row != nullptr ? row->text : "?";
                }
            }
            ppdClose(ppd);
        }
        const ssize_t written = write(pipe_fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

TEST(PpdTranslations, ReadThroughLibcups) {
    struct Case {
        const char* language;
        const char* option;
        const char* choice;
        const char* text;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "QVStaple", "", "Heften"},
        {"de_DE.UTF-8", "QVPunch", "Left", "Links"},
        {"de_DE.UTF-8", "QVLayout", "Booklet", "Broschüre"},
        {"de_DE.UTF-8", "QVFinisher", "BookletUnit", "Hefter mit Broschüreneinheit"},
        {"de_DE.UTF-8", "InstallableOptions", "group", "Installierte Optionen"},
        {"ja_JP.UTF-8", "QVStaple", "UpperLeftSinglePort", "左上"},
        {"ja_JP.UTF-8", "QVSigNature", "LeftSigFold", "左綴じ、二つ折り"},
        {"ja_JP.UTF-8", "QVHolePunchUnit", "", "パンチユニット"},
        {"fr_FR.UTF-8", "QVPunch", "", "Perforation"},
        {"zh_CN.UTF-8", "QVSigVol", "12Sheets", "12 张"},
        {"zh_CN.UTF-8", "MediaType", "", "纸张类型"},
        {"it_IT.UTF-8", "MediaType", "StationeryHeavyweight", "Carta spessa"},
        {"es_ES.UTF-8", "MediaType", "Recycled", "Papel reciclado"},
        {"de_DE.UTF-8", "QVPin", "", "PIN für vertraulichen Druck"},
        {"ja_JP.UTF-8", "QVPin", "None", "暗証番号なし"},
        // Languages without a translation keep the PPD's own English.
        {"C", "QVStaple", "", "Staple"},
        {"pt_BR.UTF-8", "QVTray3", "False", "Not Installed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localized(c.language, c.option, c.choice), c.text) << c.language << " " << c.option << " " << c.choice;
    }
}

// The PIN field as print dialogs read it: a custom choice of QVPin whose one
// parameter is a passcode (shown masked), as long as a hold key may be.
TEST(PpdPinField, CustomOptionWithAPasscode) {
    ppd_file_t* ppd = ppdOpenFile(QVPDF_PPD);
    ASSERT_NE(ppd, nullptr);
    ppd_coption_t* custom = ppdFindCustomOption(ppd, "QVPin");
    ASSERT_NE(custom, nullptr);
    ppd_cparam_t* param = ppdFirstCustomParam(custom);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->type, PPD_CUSTOM_PASSCODE);
    EXPECT_EQ(param->minimum.custom_passcode, 1);
    EXPECT_EQ(param->maximum.custom_passcode, 24);
    EXPECT_EQ(ppdNextCustomParam(custom), nullptr);
    const ppd_option_t* option = ppdFindOption(ppd, "QVPin");
    ASSERT_NE(option, nullptr);
    EXPECT_STREQ(option->defchoice, "None");
    std::string group;
    for (int g = 0; g < ppd->num_groups; ++g) {
        for (int o = 0; o < ppd->groups[g].num_options; ++o) {
            if (&ppd->groups[g].options[o] == option) group = ppd->groups[g].name;
        }
    }
    EXPECT_EQ(group, "HeldJobs");
    // The job gets what the dialog sends, "Custom.<PIN>", as the marked custom choice.
    ppdMarkDefaults(ppd);
    ppdMarkOption(ppd, "QVPin", "Custom.73519");
    const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, "QVPin");
    ASSERT_NE(marked, nullptr);
    EXPECT_STREQ(marked->choice, "Custom");
    EXPECT_STREQ(param->current.custom_passcode, "73519");
    ppdClose(ppd);
}

}  // namespace
