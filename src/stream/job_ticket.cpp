/*
 * Builds the XML ticket as one string, written strictly front to back, so the order of the calls
 * is the order of the elements. build_job_ticket first settles the staple in the shared settings,
 * then wraps a JobProcessing and a DocumentProcessing block in the root element. The helpers
 * append to the same string and pass their nesting level by hand, so moving a block to another
 * depth means changing the numbers in its open, element and close calls together.
 */
#include "stream/job_ticket.h"

#include "options/option_vocabulary.h"
#include "stream/finishings.h"
#include "stream/job_stream_layout.h"
#include "stream/ticket_lines.h"

namespace {

using ticket_lines::close;
using ticket_lines::element;
using ticket_lines::open;

bool is_centre_stapled(Signature signature) {
    return signature == Signature::left_centre_staple || signature == Signature::right_centre_staple;
}

// Only the top-left layout prints at actual size; the ticket says so.
bool has_scaling_factor(Layout layout) {
    // A booklet passes this test too; append_sides_and_layout returns before asking, so another
    // caller has to rule booklets out first.
    return layout != Layout::automatic && layout != Layout::two_up && layout != Layout::four_up;
}

void append_job_processing(std::string& ticket, const JobSettings& settings) {
    open(ticket, 1, "JobProcessing");
    // Without a jog the JobProcessing element is still written, just with no JobOffset in it.
    if (settings.jog != Jog::none) {
        element(ticket, 2, "JobOffset", choice_row(vocabulary::jog, settings.jog).ticket_text);
    }
    close(ticket, 1, "JobProcessing");
}

void append_page_ranges(std::string& ticket, const PageRangeList& ranges) {
    const std::span<const PageRange> in_use = ranges_in_use(ranges);
    // With no range in use the whole PageRanges element is left out rather than written empty.
    if (in_use.empty()) return;
    open(ticket, 2, "PageRanges");
    for (const PageRange& range : in_use) {
        open(ticket, 3, "PageRange");
        element(ticket, 4, "Lowerbound", range.lower);
        element(ticket, 4, "Upperbound", range.upper);
        close(ticket, 3, "PageRange");
    }
    close(ticket, 2, "PageRanges");
}

void append_sides_and_layout(std::string& ticket, const JobSettings& settings) {
    // A booklet ignores the duplex setting and gets fixed values. The early return also keeps it
    // clear of the ScalingFactor block below.
    if (settings.layout == Layout::booklet) {
        element(ticket, 2, "Sides", "TwoSidedShortEdge");
        element(ticket, 2, "NumberUp", 2);
        element(ticket, 2, "ImpositionTemplate", "BookletSignature");
        element(ticket, 2, "SheetsPerSubset", value_of(settings.signature_sheets));
        return;
    }
    element(ticket, 2, "Sides", choice_row(vocabulary::duplex, settings.duplex).ticket_text);
    if (has_scaling_factor(settings.layout)) {
        open(ticket, 2, "ScalingFactor");
        element(ticket, 3, "ScalingFactorX", 100);
        element(ticket, 3, "ScalingFactorY", 100);
        close(ticket, 2, "ScalingFactor");
    }
}

// Inside a cover, MediaCol and MediaLocations share one indentation: the
// ticket's fixed layout, kept byte for byte.
void append_cover(std::string& ticket, std::string_view cover, const char* location) {
    open(ticket, 2, cover);
    open(ticket, 3, "CoverCol");
    element(ticket, 4, "CoverType", "PrintNone");
    open(ticket, 4, "MediaCol");
    open(ticket, 4, "MediaLocations");
    element(ticket, 5, "MediaLocation", location);
    close(ticket, 4, "MediaLocations");
    close(ticket, 4, "MediaCol");
    close(ticket, 3, "CoverCol");
    close(ticket, 2, cover);
}

void append_media(std::string& ticket, const JobSettings& settings) {
    open(ticket, 2, "MediaCol");
    element(ticket, 3, "MediaSizeName", choice_row(vocabulary::page_size, settings.page_size).ticket_text);
    open(ticket, 3, "MediaLocations");
    element(ticket, 4, "MediaLocation", choice_row(vocabulary::input_slot, settings.input_slot).ticket_text);
    close(ticket, 3, "MediaLocations");
    const char* media = choice_row(vocabulary::media_type, settings.media_type).ticket_text;
    // The paper type decides the element's name as well as its text: stationery goes out as
    // MediaType, the next three as MediaKey, and the printer's default as neither. A new
    // enumerator without a case here would silently write nothing.
    switch (settings.media_type) {
    case MediaType::printer_default:
        break;
    case MediaType::stationery:
        element(ticket, 3, "MediaType", media);
        break;
    case MediaType::stationery_back:
    case MediaType::recycled:
    case MediaType::thick:
        element(ticket, 3, "MediaKey", media);
        break;
    }
    close(ticket, 2, "MediaCol");
}

void append_document_processing(std::string& ticket, const JobState& job) {
    const JobSettings& settings = job.settings;
    const bool booklet = settings.layout == Layout::booklet;
    open(ticket, 1, "DocumentProcessing");
    element(ticket, 2, "ColorEffectsType", choice_row(vocabulary::color_model, settings.color_model).ticket_text);
    element(ticket, 2, "PrintQuality", choice_row(vocabulary::output_mode, settings.print_quality).ticket_text);
    element(ticket, 2, "Copies", settings.copies);
    // A booklet is collated whatever the setting says. For a Sample job, build_pjl_header switches
    // collate on in the settings, so the ticket shows that only if the header was built before it.
    element(ticket, 2, "SheetCollate",
            booklet ? "Collated" : choice_row(vocabulary::collate, settings.collate).ticket_text);
    append_page_ranges(ticket, job.page_ranges);
    append_sides_and_layout(ticket, settings);
    if (settings.front_cover != CoverSource::none) {
        append_cover(ticket, "CoverFront", choice_row(vocabulary::front_cover, settings.front_cover).ticket_text);
    }
    if (settings.back_cover != CoverSource::none) {
        append_cover(ticket, "CoverBack", choice_row(vocabulary::back_cover, settings.back_cover).ticket_text);
    }
    append_media(ticket, settings);
    // A booklet's NumberUp was already written with its sides; layout holds one value, so the
    // element appears at most once.
    if (settings.layout == Layout::two_up) element(ticket, 2, "NumberUp", 2);
    if (settings.layout == Layout::four_up) element(ticket, 2, "NumberUp", 4);
    append_finishings(ticket, settings, job.no_landscape);
    close(ticket, 1, "DocumentProcessing");
}

}  // namespace

void build_job_ticket(std::string& ticket, JobState& job) {
    JobSettings& settings = job.settings;
    // Must run before append_finishings reads the staple. The change outlives this call:
    // build_pjl_header picks its OUTBIN line by the same field, so the order of the two builders
    // matters for such a booklet.
    if (settings.layout == Layout::booklet && is_centre_stapled(settings.signature)) {
        settings.staple = Staple::none;
    }
    ticket.assign(job_ticket_start);
    open(ticket, 0, job_ticket_root);
    append_job_processing(ticket, settings);
    append_document_processing(ticket, job);
    close(ticket, 0, job_ticket_root);
}
