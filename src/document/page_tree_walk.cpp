#include "document/page_tree_walk.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using NodeKey = std::uint64_t;

NodeKey key_of(QPDFObjGen id) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id.getObj())) << 32) |
           static_cast<std::uint32_t>(id.getGen());
}

// Both terms are at most counted_pages_max, so the sum cannot overflow.
std::int64_t add_pages(std::int64_t sum, std::int64_t more) { return std::min(sum + more, counted_pages_max); }

enum class NodeKind { page, page_tree, invalid };

// Whether the node says what it is. Renderers differ on a node that does
// not (gs draws a /Type /Foo node with empty /Kids as a page), so a walk
// that has to guess is not clean.
bool declares_kind(QPDFObjectHandle& node) {
    QPDFObjectHandle type = node.getKey("/Type");
    return type.isNameAndEquals("/Pages") || type.isNameAndEquals("/Page");
}

// A node's /Type decides; without one, a node with /Kids is a page tree
// node and any other dictionary a page, as readers take them.
NodeKind kind_of(QPDFObjectHandle& node) {
    if (!node.isDictionary()) return NodeKind::invalid;
    QPDFObjectHandle type = node.getKey("/Type");
    const bool has_kids = node.getKey("/Kids").isArray();
    if (type.isNameAndEquals("/Pages")) return has_kids ? NodeKind::page_tree : NodeKind::invalid;
    if (type.isNameAndEquals("/Page")) return NodeKind::page;
    return has_kids ? NodeKind::page_tree : NodeKind::page;
}

// A page tree node whose kids are being counted.
struct Frame {
    QPDFObjectHandle kids;
    int next = 0;
    int size = 0;
    std::int64_t pages = 0;
    bool indirect = false;
    QPDFObjGen id;
};

class PageTreeWalk {
public:
    PageTreeWalk(QPDF& pdf, std::atomic<std::int64_t>* walked) : pdf_(pdf), walked_(walked) {}

    PageCount run() {
        QPDFObjectHandle root = pdf_.getRoot().getKey("/Pages");
        // A catalog without a page tree the library can read is damaged,
        // never a document of no pages.
        if (kind_of(root) != NodeKind::page_tree) return damaged();
        if (!declares_kind(root)) skipped_ = true;
        enter(root);
        while (!path_.empty()) {
            if (path_.back().next == path_.back().size) {
                leave();
                continue;
            }
            Frame& top = path_.back();
            QPDFObjectHandle kid = top.kids.getArrayItem(top.next++);
            visit(kid);
        }
        // Skipping is what renderers do, but what they then print is
        // theirs to say: the count is not clean.
        if (skipped_) return PageCount::failed(PageCountFailure::damaged, 0, total_);
        return PageCount::clean(total_);
    }

private:
    static PageCount damaged() { return PageCount::failed(PageCountFailure::damaged); }

    // Counts `kid` into the node on top of the path, or enters it. A kid
    // that is no node, or the back edge of a loop, counts nothing.
    void visit(QPDFObjectHandle& kid) {
        const bool indirect = kid.isIndirect();
        if (indirect) {
            const NodeKey key = key_of(kid.getObjGen());
            if (const auto known = counted_.find(key); known != counted_.end()) {
                count_into_top(known->second);
                return;
            }
            if (on_path_.count(key) != 0) {
                skipped_ = true;
                return;
            }
        }
        const NodeKind kind = kind_of(kid);
        if (kind != NodeKind::invalid && !declares_kind(kid)) skipped_ = true;
        switch (kind) {
        case NodeKind::invalid:
            skipped_ = true;
            return;
        case NodeKind::page:
            count_into_top(1);
            if (indirect) remember(kid.getObjGen(), 1);
            return;
        case NodeKind::page_tree:
            enter(kid);
            return;
        }
    }

    // Pages found below the node on top of the path: a page, or a node
    // counted before. Leaving a node moves no new pages, so this is where
    // the running count grows.
    void count_into_top(std::int64_t pages) {
        path_.back().pages = add_pages(path_.back().pages, pages);
        walked_so_far_ = add_pages(walked_so_far_, pages);
        if (walked_ != nullptr) walked_->store(walked_so_far_, std::memory_order_relaxed);
    }

    void enter(QPDFObjectHandle& node) {
        Frame frame;
        frame.kids = node.getKey("/Kids");
        frame.size = frame.kids.getArrayNItems();
        frame.indirect = node.isIndirect();
        if (frame.indirect) {
            frame.id = node.getObjGen();
            on_path_.insert(key_of(frame.id));
        }
        path_.push_back(std::move(frame));
    }

    void leave() {
        const Frame done = std::move(path_.back());
        path_.pop_back();
        if (done.indirect) {
            on_path_.erase(key_of(done.id));
            remember(done.id, done.pages);
        }
        if (path_.empty()) {
            total_ = done.pages;
        } else {
            path_.back().pages = add_pages(path_.back().pages, done.pages);
        }
    }

    // A counted node is only looked up again by its number: the library's
    // copy of it is let go of.
    void remember(QPDFObjGen id, std::int64_t pages) {
        counted_.emplace(key_of(id), pages);
        pdf_.replaceObject(id, QPDFObjectHandle::newNull());
    }

    QPDF& pdf_;
    std::atomic<std::int64_t>* walked_;
    std::int64_t walked_so_far_ = 0;
    std::vector<Frame> path_;
    std::unordered_set<NodeKey> on_path_;
    std::unordered_map<NodeKey, std::int64_t> counted_;
    std::int64_t total_ = 0;
    bool skipped_ = false;
};

}  // namespace

std::int64_t claimed_page_count(QPDF& pdf) {
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
    if (!tree.isDictionary()) return 0;
    QPDFObjectHandle count = tree.getKey("/Count");
    if (!count.isInteger()) return 0;
    const long long claimed = count.getIntValue();
    return claimed < 1 ? 0 : std::min<long long>(claimed, counted_pages_max);
}

PageCount walk_page_tree(QPDF& pdf, std::atomic<std::int64_t>* walked) { return PageTreeWalk(pdf, walked).run(); }
