// The renderer's command is written once, in the code; the accounting guide
// (doc/accounting.md) and the manual give it as the filter runs it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "document/renderer_count.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(RendererCommand, TheAccountingGuideGivesItAsRun) {
    const std::string guide = read_text(QVPDF_SOURCE_DIR "/doc/accounting.md");
    ASSERT_FALSE(guide.empty());
    EXPECT_NE(guide.find(renderer_command()), std::string::npos) << renderer_command();
    // The program reads the document on descriptor 3 and may read nothing
    // else; it draws on a device that makes no output.
    EXPECT_EQ(renderer_command().rfind("gs -q -dSAFER -sDEVICE=nullpage -dNOPAUSE -dBATCH --permit-file-read=/dev/fd/3 -c '", 0),
              0u);
}

}  // namespace
