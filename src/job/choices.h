// The choices of each printer option, as the job's settings hold them. Each
// enumerator's value is the position of its row in the option's vocabulary
// table, which the vocabulary proves at compile time.
#pragma once

#include <cstdint>

enum class PageSize : std::int32_t { a4, a3, a5, b4, b5, letter, legal, ledger };

enum class Layout : std::int32_t { automatic, top_left, booklet, two_up, four_up };

enum class OutputMode : std::int32_t { standard, quality2, speed };

enum class Duplex : std::int32_t { none, tumble, no_tumble };

enum class MediaType : std::int32_t { printer_default, stationery, stationery_back, recycled, thick };

enum class InputSlot : std::int32_t { automatic, tray1, tray2, tray3, tray4, manual_feed };

enum class ColorModel : std::int32_t { rgb, gray };

enum class Collate : std::int32_t { off, on };

enum class Staple : std::int32_t {
    none,
    top_left,
    top_right,
    bottom_right,
    bottom_left,
    dual_left,
    dual_top,
    dual_right,
    dual_bottom,
};

enum class Punch : std::int32_t { none, left, top, right, bottom };

enum class PunchHoles : std::int32_t { two, three, four };

enum class JobType : std::int32_t { normal, secure, sample };

enum class Signature : std::int32_t {
    left,
    right,
    left_centre_staple,
    right_centre_staple,
    left_fold,
    right_fold,
};

// Sheets per booklet subset: the value is the number of sheets, 0 for the
// whole document in one booklet.
enum class SignatureSheets : std::int32_t { whole_document = 0, most = 25 };

// Where a front or back cover sheet is fed from.
enum class CoverSource : std::int32_t { none, tray1, tray2, tray3, tray4, manual_feed, automatic };

enum class Jog : std::int32_t { none, end_of_set, device_deactivation };

// The row position a choice stands for.
template <typename Choice>
constexpr std::int32_t value_of(Choice choice) {
    return static_cast<std::int32_t>(choice);
}
