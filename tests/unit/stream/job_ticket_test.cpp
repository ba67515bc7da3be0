/*
 * Builds XML job tickets from a JobState and compares them as whole texts, byte counts or
 * fragments. The tests go through ticket_of, start from a default JobState and change a few
 * settings. The default ticket and its 637 bytes are the base from which the sizes with covers and
 * page ranges are worked out. Building may also change the job itself, which the finishing table
 * checks by reading the staple setting back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/job_settings.h"
#include "stream/job_ticket.h"

namespace {

// The string starts out filled, so the exact comparisons also prove that build_job_ticket replaces
// old content instead of appending to it. The job is taken by non-const reference because the
// build can write to its settings.
std::string ticket_of(JobState& job) {
    std::string ticket = "left over from an earlier job";
    build_job_ticket(ticket, job);
    return ticket;
}

// What a job with untouched settings gives. JobProcessing is written even when it has nothing
// inside, while PageRanges, NumberUp, the covers and Finishings are left out altogether.
constexpr const char* default_ticket =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<PwgPrintJobTicket>\n"
    "\t<JobProcessing>\n"
    "\t</JobProcessing>\n"
    "\t<DocumentProcessing>\n"
    "\t\t<ColorEffectsType>Color</ColorEffectsType>\n"
    "\t\t<PrintQuality>Normal</PrintQuality>\n"
    "\t\t<Copies>1</Copies>\n"
    "\t\t<SheetCollate>Uncollated</SheetCollate>\n"
    "\t\t<Sides>OneSided</Sides>\n"
    "\t\t<ScalingFactor>\n"
    "\t\t\t<ScalingFactorX>100</ScalingFactorX>\n"
    "\t\t\t<ScalingFactorY>100</ScalingFactorY>\n"
    "\t\t</ScalingFactor>\n"
    "\t\t<MediaCol>\n"
    "\t\t\t<MediaSizeName>a4</MediaSizeName>\n"
    "\t\t\t<MediaLocations>\n"
    "\t\t\t\t<MediaLocation>AutoSelect</MediaLocation>\n"
    "\t\t\t</MediaLocations>\n"
    "\t\t\t<MediaType>stationery</MediaType>\n"
    "\t\t</MediaCol>\n"
    "\t</DocumentProcessing>\n"
    "</PwgPrintJobTicket>\n";

TEST(JobTicket, DefaultSettings) {
    JobState job;
    const std::string ticket = ticket_of(job);
    EXPECT_EQ(ticket, default_ticket);
    // Later tests add to this number, so a change to the default ticket's text has to be carried
    // into their sums too.
    EXPECT_EQ(ticket.size(), 637u);
}

TEST(JobTicket, LongestTicketWithoutPageRanges) {
    JobState job;
    JobSettings& s = job.settings;
    // Booklet settles collation and sides by itself: collate is not set here, yet the ticket says
    // Collated, and the sides are TwoSidedShortEdge, as they also are for the booklet row further
    // down that leaves duplex at its default.
    s.layout = Layout::booklet;
    s.signature = Signature::right_fold;
    s.staple = Staple::bottom_right;
    s.punch = Punch::bottom;
    s.punch_holes = PunchHoles::three;
    s.front_cover = CoverSource::manual_feed;
    s.back_cover = CoverSource::automatic;
    s.jog = Jog::end_of_set;
    s.color_model = ColorModel::gray;
    s.page_size = PageSize::letter;
    s.signature_sheets = SignatureSheets{12};
    s.copies = 250;
    s.duplex = Duplex::no_tumble;
    const std::string ticket = ticket_of(job);
    // The whole text is compared because the order of elements matters here: NumberUp and the
    // signature elements come before the covers, the covers before the job's own MediaCol, and
    // Finishings last. Within Finishings the order is staple, punch, fold, binding edge.
    EXPECT_EQ(ticket,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<PwgPrintJobTicket>\n"
              "\t<JobProcessing>\n"
              "\t\t<JobOffset>OffsetSet</JobOffset>\n"
              "\t</JobProcessing>\n"
              "\t<DocumentProcessing>\n"
              "\t\t<ColorEffectsType>MonochromeGrayscale</ColorEffectsType>\n"
              "\t\t<PrintQuality>Normal</PrintQuality>\n"
              "\t\t<Copies>250</Copies>\n"
              "\t\t<SheetCollate>Collated</SheetCollate>\n"
              "\t\t<Sides>TwoSidedShortEdge</Sides>\n"
              "\t\t<NumberUp>2</NumberUp>\n"
              "\t\t<ImpositionTemplate>BookletSignature</ImpositionTemplate>\n"
              "\t\t<SheetsPerSubset>12</SheetsPerSubset>\n"
              "\t\t<CoverFront>\n"
              "\t\t\t<CoverCol>\n"
              "\t\t\t\t<CoverType>PrintNone</CoverType>\n"
              "\t\t\t\t<MediaCol>\n"
              "\t\t\t\t<MediaLocations>\n"
              "\t\t\t\t\t<MediaLocation>ManualTray</MediaLocation>\n"
              "\t\t\t\t</MediaLocations>\n"
              "\t\t\t\t</MediaCol>\n"
              "\t\t\t</CoverCol>\n"
              "\t\t</CoverFront>\n"
              "\t\t<CoverBack>\n"
              "\t\t\t<CoverCol>\n"
              "\t\t\t\t<CoverType>PrintNone</CoverType>\n"
              "\t\t\t\t<MediaCol>\n"
              "\t\t\t\t<MediaLocations>\n"
              "\t\t\t\t\t<MediaLocation>AutoSelect</MediaLocation>\n"
              "\t\t\t\t</MediaLocations>\n"
              "\t\t\t\t</MediaCol>\n"
              "\t\t\t</CoverCol>\n"
              "\t\t</CoverBack>\n"
              "\t\t<MediaCol>\n"
              "\t\t\t<MediaSizeName>letter</MediaSizeName>\n"
              "\t\t\t<MediaLocations>\n"
              "\t\t\t\t<MediaLocation>AutoSelect</MediaLocation>\n"
              "\t\t\t</MediaLocations>\n"
              "\t\t\t<MediaType>stationery</MediaType>\n"
              "\t\t</MediaCol>\n"
              "\t\t<Finishings>\n"
              "\t\t\t<Finishing>StapleBottomRight</Finishing>\n"
              "\t\t\t<Finishing>Punch3HoleBottom</Finishing>\n"
              "\t\t\t<Finishing>BookletFold</Finishing>\n"
              "\t\t\t<Finishing>BindRightPortrait</Finishing>\n"
              "\t\t</Finishings>\n"
              "\t</DocumentProcessing>\n"
              "</PwgPrintJobTicket>\n");
    EXPECT_EQ(ticket.size(), 1341u);
}

TEST(JobTicket, DefaultWithBothCovers) {
    JobState job;
    job.settings.front_cover = CoverSource::manual_feed;
    job.settings.back_cover = CoverSource::automatic;
    // The two cover blocks add 434 bytes to the default 637. The front block takes 218 and the
    // back one 216, since the name CoverBack is one letter shorter in both its opening and closing
    // tag; ManualTray and AutoSelect are equally long.
    EXPECT_EQ(ticket_of(job).size(), 1071u);
}

TEST(JobTicket, PageRangesStopAtTerminatorOrCount) {
    JobState job;
    // The count of 3 takes in the terminator at index 2. The entry {9,9} lies behind both limits,
    // so it would show up if the build ran past them.
    job.page_ranges.entries.reset(new PageRange[4]{{1, 3}, {7, 7}, {-1, -1}, {9, 9}});
    job.page_ranges.count = 3;
    // The neighbouring lines are part of the text searched for, which pins the element's place
    // between SheetCollate and Sides. A single page is written with equal bounds, as with 7 here.
    const std::string expected_ranges =
        "\t\t<SheetCollate>Uncollated</SheetCollate>\n"
        "\t\t<PageRanges>\n"
        "\t\t\t<PageRange>\n"
        "\t\t\t\t<Lowerbound>1</Lowerbound>\n"
        "\t\t\t\t<Upperbound>3</Upperbound>\n"
        "\t\t\t</PageRange>\n"
        "\t\t\t<PageRange>\n"
        "\t\t\t\t<Lowerbound>7</Lowerbound>\n"
        "\t\t\t\t<Upperbound>7</Upperbound>\n"
        "\t\t\t</PageRange>\n"
        "\t\t</PageRanges>\n"
        "\t\t<Sides>OneSided</Sides>\n";
    std::string ticket = ticket_of(job);
    EXPECT_NE(ticket.find(expected_ranges), std::string::npos) << ticket;
    // Two ranges: 31 bytes for the element plus 91 and the digits per range.
    EXPECT_EQ(ticket.size(), 637u + 31 + (91 + 2) + (91 + 2));

    // A list without a terminator stops after `count` entries.
    job.page_ranges.count = 1;
    ticket = ticket_of(job);
    // The entry {7,7} is still in the array but now outside the count, so one range remains: 637 +
    // 31 + 93 = 761 bytes.
    EXPECT_EQ(ticket.size(), 637u + 31 + 93);

    // A list holding only the terminator, or none at all, names no ranges.
    job.page_ranges.entries[0] = {-1, -1};
    // Without a range to write, the PageRanges element itself must be missing, not merely empty.
    EXPECT_EQ(ticket_of(job), default_ticket);
    job.page_ranges.count = 0;
    // A null array with a count of zero is also what parse_page_ranges leaves for an empty value,
    // so the build has to accept it.
    job.page_ranges.entries.reset();
    EXPECT_EQ(ticket_of(job), default_ticket);
}

TEST(JobTicket, SampleJobAfterHeaderAndLayouts) {
    struct Case {
        std::int32_t layout;
        std::int32_t collate;
        const char* present;
        const char* absent;
    };
    // The layout decides which scaling element appears and where. Layout 1 writes ScalingFactor
    // before MediaCol and layout 0 writes neither element. Layouts 3 and 4 put NumberUp after
    // MediaCol, with 2 and 4 pages, while booklet, layout 2, puts it straight after Sides.
    const Case cases[] = {
        {1, 1, "<SheetCollate>Collated</SheetCollate>\n\t\t<Sides>OneSided</Sides>\n\t\t<ScalingFactor>", "NumberUp"},
        {0, 0, "<Sides>OneSided</Sides>\n\t\t<MediaCol>", "NumberUp"},
        {3, 0, "\t\t</MediaCol>\n\t\t<NumberUp>2</NumberUp>\n\t</DocumentProcessing>", "ScalingFactor"},
        {4, 0, "\t\t</MediaCol>\n\t\t<NumberUp>4</NumberUp>\n\t</DocumentProcessing>", "ScalingFactor"},
        {2, 0, "<SheetCollate>Collated</SheetCollate>\n\t\t<Sides>TwoSidedShortEdge</Sides>\n\t\t<NumberUp>2</NumberUp>",
         "ScalingFactor"},
    };
    for (const Case& c : cases) {
        JobState job;
        // Brace initialization from a variable refuses a narrowing conversion, so the numbers in
        // the table are kept as std::int32_t.
        job.settings.layout = Layout{c.layout};
        job.settings.collate = Collate{c.collate};
        const std::string ticket = ticket_of(job);
        EXPECT_NE(ticket.find(c.present), std::string::npos) << c.layout << "\n" << ticket;
        EXPECT_EQ(ticket.find(c.absent), std::string::npos) << c.layout;
    }
}

TEST(JobTicket, MediaTypeAndKey) {
    // Media type 0 writes no line at all, which its fragment proves by having the closing MediaCol
    // tag follow the locations directly. Type 1 gives a MediaType line, and 2 to 4 give a MediaKey
    // line.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "\t\t\t</MediaLocations>\n\t\t</MediaCol>"},
        {1, "\t\t\t<MediaType>stationery</MediaType>\n"},
        {2, "\t\t\t<MediaKey>Used</MediaKey>\n"},
        {3, "\t\t\t<MediaKey>Recycled</MediaKey>\n"},
        {4, "\t\t\t<MediaKey>Thick1</MediaKey>\n"},
    };
    for (const auto& [media_type, line] : cases) {
        JobState job;
        job.settings.media_type = MediaType{media_type};
        job.settings.input_slot = InputSlot::manual_feed;
        const std::string ticket = ticket_of(job);
        EXPECT_NE(ticket.find(line), std::string::npos) << media_type;
        EXPECT_NE(ticket.find("<MediaLocation>ManualTray</MediaLocation>"), std::string::npos);
    }
}

// The Finishing items of a ticket, in order; empty when there is no
// Finishings element.
std::vector<std::string> finishing_items(const std::string& ticket) {
    std::vector<std::string> items;
    // The closing bracket belongs to the search text, so the enclosing Finishings tag is not taken
    // for an item.
    const std::string open = "\t\t\t<Finishing>";
    for (auto at = ticket.find(open); at != std::string::npos; at = ticket.find(open, at + 1)) {
        const auto start = at + open.size();
        items.push_back(ticket.substr(start, ticket.find('<', start) - start));
    }
    const bool element = ticket.find("\t\t<Finishings>\n") != std::string::npos;
    // The element and its items must appear together: an empty Finishings element is as wrong as
    // items outside one.
    EXPECT_EQ(element, !items.empty());
    if (element) {
        // Finishings has to be the last element inside DocumentProcessing.
        EXPECT_NE(ticket.find("\t\t</Finishings>\n\t</DocumentProcessing>\n"), std::string::npos);
    }
    return items;
}

TEST(Finishings, SelectionTable) {
    struct Case {
        std::int32_t layout, staple, punch, holes, signature, no_landscape;
        std::vector<std::string> items;
        // The staple setting expected in the job after the build. It equals the input except for
        // signatures 2 and 3, where BookletMaker takes the place of the staple item and the
        // setting is cleared to 0.
        std::int32_t staple_after;
    };
    using V = std::vector<std::string>;
    // Layout 3 turns positions a quarter counterclockwise: staple 1 is StapleTopLeft on layout 1
    // but StapleBottomLeft here, and punch 2 moves from top to left. Setting no_landscape cancels
    // the turn, and layout 4 has none. The hole setting is two less than the number of holes, so 1
    // gives Punch3Hole. In a booklet an even signature binds left and an odd one right.
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0, V{}, 0},
        {3, 0, 0, 0, 0, 0, V{}, 0},
        {0, 1, 0, 0, 0, 0, V{"StapleTopLeft"}, 1},
        {1, 1, 0, 0, 0, 0, V{"StapleTopLeft"}, 1},
        {4, 1, 0, 0, 0, 0, V{"StapleTopLeft"}, 1},
        {3, 1, 0, 0, 0, 0, V{"StapleBottomLeft"}, 1},
        {3, 1, 0, 0, 0, 1, V{"StapleTopLeft"}, 1},
        {3, 2, 0, 0, 0, 0, V{"StapleTopLeft"}, 2},
        {3, 3, 0, 0, 0, 0, V{"StapleTopRight"}, 3},
        {3, 4, 0, 0, 0, 0, V{"StapleBottomRight"}, 4},
        {3, 6, 0, 0, 0, 0, V{"StapleDualLeft"}, 6},
        {3, 7, 0, 0, 0, 0, V{"StapleDualTop"}, 7},
        {3, 8, 0, 0, 0, 0, V{"StapleDualRight"}, 8},
        {1, 8, 0, 0, 0, 0, V{"StapleDualBottom"}, 8},
        {3, 0, 2, 1, 0, 0, V{"Punch3HoleLeft"}, 0},
        {3, 0, 2, 1, 0, 1, V{"Punch3HoleTop"}, 0},
        {4, 0, 2, 1, 0, 0, V{"Punch3HoleTop"}, 0},
        {3, 0, 1, 0, 0, 0, V{"Punch2HoleBottom"}, 0},
        {3, 0, 4, 2, 0, 0, V{"Punch4HoleRight"}, 0},
        {1, 0, 3, 0, 0, 0, V{"Punch2HoleRight"}, 0},
        {3, 5, 3, 2, 0, 0, V{"StapleDualBottom", "Punch4HoleTop"}, 5},
        {2, 0, 0, 0, 0, 0, V{"BindLeftPortrait"}, 0},
        {2, 0, 0, 0, 1, 0, V{"BindRightPortrait"}, 0},
        {2, 1, 0, 0, 2, 0, V{"BookletMaker", "BindLeftPortrait"}, 0},
        {2, 1, 0, 0, 3, 0, V{"BookletMaker", "BindRightPortrait"}, 0},
        {2, 1, 1, 0, 4, 0, V{"StapleTopLeft", "Punch2HoleLeft", "BookletFold", "BindLeftPortrait"}, 1},
        {2, 0, 0, 0, 5, 0, V{"BookletFold", "BindRightPortrait"}, 0},
        {2, 2, 0, 0, 1, 0, V{"StapleTopRight", "BindRightPortrait"}, 2},
        {2, 2, 0, 0, 0, 1, V{"StapleTopRight", "BindLeftPortrait"}, 2},
    };
    for (const Case& c : cases) {
        JobState job;
        // Values as the vocabulary's row positions, as in the finishing tables.
        job.settings.layout = Layout{c.layout};
        job.settings.staple = Staple{c.staple};
        job.settings.punch = Punch{c.punch};
        job.settings.punch_holes = PunchHoles{c.holes};
        job.settings.signature = Signature{c.signature};
        job.no_landscape = c.no_landscape;
        const std::string ticket = ticket_of(job);
        EXPECT_EQ(finishing_items(ticket), c.items)
            << "layout " << c.layout << " staple " << c.staple << " punch " << c.punch << " signature "
            << c.signature << " nolandscape " << c.no_landscape;
        // Read after ticket_of, since the build is what may clear the setting.
        EXPECT_EQ(job.settings.staple, Staple{c.staple_after});
    }
}

TEST(JobTicket, ValuesOutsideTablesStayInside) {
    JobState job;
    JobSettings& s = job.settings;
    s.page_size = PageSize{99};
    s.color_model = ColorModel{-5};
    s.staple = Staple{12};
    s.punch = Punch{7};
    s.jog = Jog{1 << 30};
    // Layout is the one valid setting here; booklet is chosen because the finishing table pairs
    // signatures with it, so the unknown signature 9 comes into play.
    s.layout = Layout::booklet;
    s.signature = Signature{9};
    const std::string ticket = ticket_of(job);
    // An unknown page size keeps its element with an empty text, whereas an unknown punch position
    // leaves its finishing item out.
    EXPECT_NE(ticket.find("<MediaSizeName></MediaSizeName>"), std::string::npos);
    EXPECT_EQ(ticket.find("Punch"), std::string::npos);
}

}  // namespace
