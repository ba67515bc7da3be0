// Counting the pages a PDF's page tree holds, over a document that libqpdf
// has opened. Part of reading the document; only page_count uses it.
#pragma once

#include <qpdf/QPDF.hh>

#include <atomic>
#include <cstdint>

#include "document/page_count_result.h"

// The /Count that the root of the page tree claims, when it is a whole
// number of at least 1 (held at counted_pages_max); otherwise 0. May throw,
// as libqpdf does.
std::int64_t claimed_page_count(QPDF& pdf);

// Walks the page tree from the catalog's /Pages and counts every page as
// often as the tree lists it, as a printer's renderer prints it. Each node is
// read once: a node listed again adds the count it had, so a tree that lists
// one subtree twice at every level costs its depth, not its pages. A node
// that is counted is let go of, so memory holds the tree's shape rather than
// its pages. A kid that is missing, null or not a dictionary, and a kid that
// leads back up the path (a loop), count no pages, and the walk goes on, as
// renderers do; the count is then damaged, with the pages walked in
// walked_pages. A catalog without a page tree is damaged too. `walked`,
// when given, holds the pages counted so far at every step, so that a walk
// cut short still tells them. May throw, as libqpdf does.
PageCount walk_page_tree(QPDF& pdf, std::atomic<std::int64_t>* walked = nullptr);
