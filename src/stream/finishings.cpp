#include "stream/finishings.h"

#include "options/option_vocabulary.h"
#include "stream/ticket_lines.h"

namespace {

constexpr std::int32_t layout_booklet = 2;
constexpr std::int32_t layout_2up = 3;

// Staple words of a turned job, by staple value 1 to 8.
constexpr const char* turned_staple_words[] = {
    "StapleBottomLeft", "StapleTopLeft",    "StapleTopRight", "StapleBottomRight",
    "StapleDualBottom", "StapleDualLeft",   "StapleDualTop",  "StapleDualRight",
};

// Edge names by punch value 1 to 4, and the edge each one turns to.
constexpr const char* punch_edges[] = {"Left", "Top", "Right", "Bottom"};
constexpr int turned_punch_edge[] = {3, 0, 1, 2};  // Left->Bottom, Top->Left, ...

std::string staple_word(std::int32_t staple, bool turned) {
    if (!turned) return choice_row(vocabulary::staple, staple).ticket_text;
    if (staple < 1 || staple > 8) return "";
    return turned_staple_words[staple - 1];
}

std::string punch_word(std::int32_t punch, std::int32_t punch_holes, bool turned) {
    int edge = punch - 1;
    if (turned) edge = turned_punch_edge[edge];
    return "Punch" + std::to_string(punch_holes + 2) + "Hole" + punch_edges[edge];
}

}  // namespace

void append_finishings(std::string& ticket, const JobSettings& settings, std::int32_t no_landscape) {
    const bool booklet = settings.layout == layout_booklet;
    if (settings.staple == 0 && settings.punch == 0 && !booklet) return;
    const bool turned = settings.layout == layout_2up && no_landscape == 0;

    ticket_lines::open(ticket, 2, "Finishings");
    if (settings.staple != 0) {
        ticket_lines::element(ticket, 3, "Finishing", staple_word(settings.staple, turned));
    }
    if (settings.punch >= 1 && settings.punch <= 4 && settings.punch_holes >= 0 &&
        settings.punch_holes <= 2) {
        ticket_lines::element(ticket, 3, "Finishing",
                              punch_word(settings.punch, settings.punch_holes, turned));
    }
    if (booklet) {
        if (settings.signature == 2 || settings.signature == 3) {
            ticket_lines::element(ticket, 3, "Finishing", "BookletMaker");
        } else if (settings.signature == 4 || settings.signature == 5) {
            ticket_lines::element(ticket, 3, "Finishing", "BookletFold");
        }
        ticket_lines::element(ticket, 3, "Finishing",
                              choice_row(vocabulary::signature, settings.signature).ticket_text);
    }
    ticket_lines::close(ticket, 2, "Finishings");
}
