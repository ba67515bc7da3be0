/*
 * Turns the job's staple, punch and booklet settings into Finishing items inside one Finishings
 * element of the ticket. append_finishings decides once whether the sheet is turned and hands that
 * to both staple_word and punch_word, so the two follow the same turn. The items go out in a fixed
 * order: staple, punch, booklet finishing, signature.
 */
#include "stream/finishings.h"

#include "options/option_vocabulary.h"
#include "stream/ticket_lines.h"

namespace {

struct TurnedStaple {
    Staple chosen;
    const char* word;  // the staple word once the sheet is turned
};

// The staple turns the same way as the punch edges, a quarter turn anticlockwise: top left becomes
// bottom left, dual top becomes dual left. A change to one table needs the same change in the
// other.
constexpr TurnedStaple turned_staples[] = {
    {Staple::top_left, "StapleBottomLeft"},     {Staple::top_right, "StapleTopLeft"},
    {Staple::bottom_right, "StapleTopRight"},   {Staple::bottom_left, "StapleBottomRight"},
    {Staple::dual_left, "StapleDualBottom"},    {Staple::dual_top, "StapleDualLeft"},
    {Staple::dual_right, "StapleDualTop"},      {Staple::dual_bottom, "StapleDualRight"},
};

struct PunchEdge {
    Punch edge;
    const char* name;
    Punch turned_to;  // a quarter turn anticlockwise
};

constexpr PunchEdge punch_edges[] = {
    {Punch::left, "Left", Punch::bottom},
    {Punch::top, "Top", Punch::left},
    {Punch::right, "Right", Punch::top},
    {Punch::bottom, "Bottom", Punch::right},
};

const PunchEdge* find_edge(Punch edge) {
    for (const PunchEdge& row : punch_edges) {
        if (row.edge == edge) return &row;
    }
    // Punch::none ends here, and punch_word then gives no item.
    return nullptr;
}

int hole_count(PunchHoles holes) {
    switch (holes) {
    case PunchHoles::two: return 2;
    case PunchHoles::three: return 3;
    case PunchHoles::four: return 4;
    }
    return 0;
}

std::string staple_word(Staple staple, bool turned) {
    if (!turned) return choice_row(vocabulary::staple, staple).ticket_text;
    for (const TurnedStaple& row : turned_staples) {
        if (row.chosen == staple) return row.word;
    }
    return "";
}

// The punch item, or "" when the edge or the hole count is not one the
// printer punches.
std::string punch_word(Punch punch, PunchHoles holes, bool turned) {
    const PunchEdge* edge = find_edge(punch);
    const int count = hole_count(holes);
    if (edge == nullptr || count == 0) return "";
    // Each turned_to edge has its own row in punch_edges, so this second lookup finds one. Two
    // holes on the left give "Punch2HoleLeft", turned "Punch2HoleBottom".
    if (turned) edge = find_edge(edge->turned_to);
    return "Punch" + std::to_string(count) + "Hole" + edge->name;
}

const char* booklet_finishing(Signature signature) {
    switch (signature) {
    case Signature::left_centre_staple:
    case Signature::right_centre_staple:
        return "BookletMaker";
    case Signature::left_fold:
    case Signature::right_fold:
        return "BookletFold";
    case Signature::left:
    case Signature::right:
        break;
    }
    // A plain left or right signature has no finishing of its own; its booklet gets the signature
    // item alone.
    return nullptr;
}

}  // namespace

void append_finishings(std::string& ticket, const JobSettings& settings, std::int32_t no_landscape) {
    const bool booklet = settings.layout == Layout::booklet;
    // A booklet goes on even without staple or punch, since it has at least its signature item to
    // write.
    if (settings.staple == Staple::none && settings.punch == Punch::none && !booklet) return;
    const bool turned = settings.layout == Layout::two_up && no_landscape == 0;

    ticket_lines::open(ticket, 2, "Finishings");
    if (settings.staple != Staple::none) {
        ticket_lines::element(ticket, 3, "Finishing", staple_word(settings.staple, turned));
    }
    const std::string punch = punch_word(settings.punch, settings.punch_holes, turned);
    if (!punch.empty()) ticket_lines::element(ticket, 3, "Finishing", punch);
    if (booklet) {
        if (const char* finishing = booklet_finishing(settings.signature)) {
            ticket_lines::element(ticket, 3, "Finishing", finishing);
        }
        ticket_lines::element(ticket, 3, "Finishing",
                              choice_row(vocabulary::signature, settings.signature).ticket_text);
    }
    ticket_lines::close(ticket, 2, "Finishings");
}
