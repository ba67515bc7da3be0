// The printer options the filter understands, their choices, and the texts
// each choice stands for in the PJL header and in the job ticket.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "driver/job_settings.h"

struct ChoiceEntry {
    std::int32_t value;       // stored in JobSettings; equals the row's position
    const char* keyword;      // PPD choice keyword or job option value
    const char* pjl_text;     // appended to a PJL prefix; "" when none
    const char* ticket_text;  // content of a ticket element; "" when none
};

enum class OptionKind : std::int32_t { choice = 1, text = 3 };

// Text fields of JobSettings that a text option can fill.
enum class TextField { none, hold_key, user_name };

struct OptionDescriptor {
    const char* keyword;
    OptionKind kind;
    const ChoiceEntry* choices;  // nullptr for a text option
    std::int32_t row_count;      // 0 for a text option
    std::int32_t JobSettings::*choice_field;  // target of a choice option
    TextField text_field;                     // target of a text option
};

namespace vocabulary {

inline constexpr ChoiceEntry page_size[] = {
    {0, "A4", "", "a4"},         {1, "A3", "", "a3"},
    {2, "A5", "", "a5"},         {3, "B4", "", "b4"},
    {4, "B5", "", "b5"},         {5, "Letter", "", "letter"},
    {6, "Legal", "", "legal"},   {7, "Ledger", "", "ledger"},
};

// The PJL texts close the quoted value that the header's LOUT prefix opens.
inline constexpr ChoiceEntry layout[] = {
    {0, "Auto", "AUTOSCALING\"\n", ""},
    {1, "TopLeft", "NOSCALING\"\n", ""},
    {2, "Booklet", "", ""},
    {3, "2up", "", ""},
    {4, "4up", "", ""},
};

inline constexpr ChoiceEntry output_mode[] = {
    {0, "Standard", "", "Normal"},
    {1, "Quality2", "", "High"},
    {2, "Speed", "", "Draft"},
};

inline constexpr ChoiceEntry duplex[] = {
    {0, "None", "", "OneSided"},
    {1, "DuplexTumble", "", "TwoSidedShortEdge"},
    {2, "DuplexNoTumble", "", "TwoSidedLongEdge"},
};

inline constexpr ChoiceEntry media_type[] = {
    {0, "Default", "", ""},
    {1, "Stationary", "", "stationery"},
    {2, "StationaryBack", "", "Used"},
    {3, "RecyclePaper", "", "Recycled"},
    {4, "ThickPaper", "", "Thick1"},
};

inline constexpr ChoiceEntry input_slot[] = {
    {0, "Auto", "", "AutoSelect"}, {1, "Tray1", "", "Tray1"},
    {2, "Tray2", "", "Tray2"},     {3, "Tray3", "", "Tray3"},
    {4, "Tray4", "", "Tray4"},     {5, "Tray5", "", "ManualTray"},
};

inline constexpr ChoiceEntry color_model[] = {
    {0, "RGB", "", "Color"},
    {1, "Gray", "", "MonochromeGrayscale"},
};

inline constexpr ChoiceEntry collate[] = {
    {0, "False", "", "Uncollated"},
    {1, "True", "", "Collated"},
};

inline constexpr ChoiceEntry staple[] = {
    {0, "None", "", ""},
    {1, "UpperLeftSinglePort", "", "StapleTopLeft"},
    {2, "UpperRightSinglePort", "", "StapleTopRight"},
    {3, "BottomRightSinglePort", "", "StapleBottomRight"},
    {4, "BottomLeftSinglePort", "", "StapleBottomLeft"},
    {5, "LeftDoublePort", "", "StapleDualLeft"},
    {6, "TopDoublePort", "", "StapleDualTop"},
    {7, "RightDoublePort", "", "StapleDualRight"},
    {8, "BottomDoublePort", "", "StapleDualBottom"},
};

inline constexpr ChoiceEntry punch[] = {
    {0, "None", "", ""}, {1, "Left", "", ""},   {2, "Top", "", ""},
    {3, "Right", "", ""}, {4, "Bottom", "", ""},
};

inline constexpr ChoiceEntry punch_holes[] = {
    {0, "2Holes", "", ""}, {1, "3Holes", "", ""}, {2, "4Holes", "", ""},
};

inline constexpr ChoiceEntry job_type[] = {
    {0, "Normal", "", ""},
    {1, "Secure", "STORE\n", ""},
    {2, "Sample", "PROOF\n", ""},
};

inline constexpr ChoiceEntry signature[] = {
    {0, "LeftSig", "", "BindLeftPortrait"},
    {1, "RightSig", "", "BindRightPortrait"},
    {2, "LeftSigCenterStaple", "", "BindLeftPortrait"},
    {3, "RightSigCenterStaple", "", "BindRightPortrait"},
    {4, "LeftSigFold", "", "BindLeftPortrait"},
    {5, "RightSigFold", "", "BindRightPortrait"},
};

inline constexpr ChoiceEntry signature_sheets[] = {
    {0, "None", "", ""},       {1, "1Sheet", "", ""},     {2, "2Sheets", "", ""},
    {3, "3Sheets", "", ""},    {4, "4Sheets", "", ""},    {5, "5Sheets", "", ""},
    {6, "6Sheets", "", ""},    {7, "7Sheets", "", ""},    {8, "8Sheets", "", ""},
    {9, "9Sheets", "", ""},    {10, "10Sheets", "", ""},  {11, "11Sheets", "", ""},
    {12, "12Sheets", "", ""},  {13, "13Sheets", "", ""},  {14, "14Sheets", "", ""},
    {15, "15Sheets", "", ""},  {16, "16Sheets", "", ""},  {17, "17Sheets", "", ""},
    {18, "18Sheets", "", ""},  {19, "19Sheets", "", ""},  {20, "20Sheets", "", ""},
    {21, "21Sheets", "", ""},  {22, "22Sheets", "", ""},  {23, "23Sheets", "", ""},
    {24, "24Sheets", "", ""},  {25, "25Sheets", "", ""},
};

inline constexpr ChoiceEntry front_cover[] = {
    {0, "None", "", ""},          {1, "1stTray", "", "Tray1"},
    {2, "2ndTray", "", "Tray2"},  {3, "3rdTray", "", "Tray3"},
    {4, "4thTray", "", "Tray4"},  {5, "MSI", "", "ManualTray"},
    {6, "Auto", "", "AutoSelect"},
};

// The back cover offers the same sources as the front cover.
inline constexpr const auto& back_cover = front_cover;

inline constexpr ChoiceEntry jog[] = {
    {0, "None", "", ""},
    {1, "EndOfSet", "", "OffsetSet"},
    {2, "DeviceDeactivation", "", "OffsetJob"},
};

template <std::size_t rows>
constexpr OptionDescriptor choice_option(const char* keyword, const ChoiceEntry (&table)[rows],
                                         std::int32_t JobSettings::*field) {
    return {keyword, OptionKind::choice, table, static_cast<std::int32_t>(rows), field,
            TextField::none};
}

constexpr OptionDescriptor text_option(const char* keyword, TextField field) {
    return {keyword, OptionKind::text, nullptr, 0, nullptr, field};
}

// Resolved in this order.
inline constexpr OptionDescriptor descriptors[] = {
    choice_option("PageSize", page_size, &JobSettings::page_size),
    choice_option("QVLayout", layout, &JobSettings::layout),
    choice_option("QVOutputMode", output_mode, &JobSettings::print_quality),
    choice_option("Duplex", duplex, &JobSettings::duplex),
    choice_option("QVMediaType", media_type, &JobSettings::media_type),
    choice_option("InputSlot", input_slot, &JobSettings::input_slot),
    choice_option("ColorModel", color_model, &JobSettings::color_model),
    choice_option("Collate", collate, &JobSettings::collate),
    choice_option("QVStaple", staple, &JobSettings::staple),
    choice_option("QVPunch", punch, &JobSettings::punch),
    choice_option("QVNumPunchHoles", punch_holes, &JobSettings::punch_holes),
    choice_option("QVJobType", job_type, &JobSettings::job_type),
    choice_option("QVSigNature", signature, &JobSettings::signature),
    choice_option("QVSigVol", signature_sheets, &JobSettings::signature_sheets),
    choice_option("QVIntCoverSheet", front_cover, &JobSettings::front_cover),
    choice_option("QVIntBackCoverSheet", back_cover, &JobSettings::back_cover),
    choice_option("Jog", jog, &JobSettings::jog),
    text_option("QVHoldKey", TextField::hold_key),
    text_option("QVUserName", TextField::user_name),
};

}  // namespace vocabulary

inline std::span<const ChoiceEntry> choice_table(const OptionDescriptor& option) {
    return {option.choices, static_cast<std::size_t>(option.row_count)};
}

// The row whose choice keyword equals `keyword` exactly, or nullptr.
const ChoiceEntry* find_choice(std::span<const ChoiceEntry> table, std::string_view keyword);

// The row at position `value`. A value outside the table gives a row whose
// texts are all empty, so no caller ever reads outside a table.
const ChoiceEntry& choice_row(std::span<const ChoiceEntry> table, std::int32_t value);
