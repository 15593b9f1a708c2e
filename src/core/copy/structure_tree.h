#pragma once

#include <mupdf/pdf.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/budgets.h"
#include "base/object_tables.h"
#include "copy/copy_job.h"

// The logical structure of a tagged source (its /StructTreeRoot), read once
// per reader, and cut to the pages of each file written: a page file or a
// part carries the elements whose content lies on its pages, with the
// elements above them, so the tree keeps its shape.

namespace quirewell::internal {

// One entry of an element's /K.
struct StructItem {
    enum Kind : int { Child, Mcid, Mcr, Objr };
    Kind kind = Child;
    int owner = 0;  // the element whose /K lists it
    int value = 0;  // Child: the element; Mcid, Mcr: the marked-content number; Objr: the object
    int page = 0;   // the source page its content lies on (object number); 0 for none
    int stm = 0;    // Mcr: the form XObject holding the marked content, 0 for the page's content
};

// What a file keeps of the tree: indexes into StructureTree's elements and
// items, ascending. Element 0, the root, comes first when anything is kept.
struct PartStructure {
    std::vector<int> elements;
    std::vector<int> items;
};

class StructureTree {
public:
    struct Element {
        pdf_obj* obj = nullptr;  // the element's dictionary (the root's for element 0), held
        int num = 0;             // its object number; 0 for a direct object
        int parent = -1;         // the element above it; -1 for the root
        int parent_item = -1;    // the Child item in the element above that lists it
        int page = 0;            // its /Pg, or the nearest one above it (object number)
        int first_item = 0;      // its items are first_item .. first_item + item_count - 1
        int item_count = 0;
    };

    explicit StructureTree(fz_context* ctx) : ctx_(ctx) {}
    ~StructureTree();
    StructureTree(const StructureTree&) = delete;
    StructureTree& operator=(const StructureTree&) = delete;

    // Reads the structure tree of `doc` in one walk. An element listed
    // under two parents hangs under the first one met, an element met again
    // below itself (a loop) is passed over, and so are kids that are no
    // elements (pages, the root, dictionaries without /S), /K arrays nested
    // deeper than budgets::kMaxStructureNesting, and objects numbered from
    // `len` on or marked kNeverCopy in `never_copy` (pages, the page tree,
    // the catalog). A tree of more than `max_entries` elements and /K
    // entries reads as empty, as does a /StructTreeRoot that is not a
    // dictionary. Never throws: a tree that cannot be read reads as empty.
    void read(pdf_document* doc, TableView<unsigned char> never_copy, int len,
              long max_entries = budgets::kMaxStructureEntries) noexcept;

    bool empty() const { return elements_.size() <= 1; }
    const std::vector<Element>& elements() const { return elements_; }
    const std::vector<StructItem>& items() const { return items_; }
    // Objects of the tree (its elements and /K arrays), by number: copied
    // only as the map already holds them (CopyJob::mapped_only).
    const ObjectTable<unsigned char>& tree_objects() const { return tree_objects_; }

    // The elements and items a file of the source pages `page_nums` (object
    // numbers) keeps: the items on those pages that `keep(item)` accepts,
    // the elements that list them and every element above those. Takes time
    // in proportion to what it keeps, not to the tree. Throws std::bad_alloc.
    template <typename Keep>
    PartStructure for_pages(std::vector<int> page_nums, Keep keep);

private:
    // read() but for its failures: throws SplitError and std::bad_alloc.
    void read_tree(pdf_document* doc, TableView<unsigned char> never_copy, int len, long max_entries);
    void clear() noexcept;

    fz_context* ctx_;
    std::vector<Element> elements_;
    std::vector<StructItem> items_;
    std::vector<std::pair<int, int>> by_page_;  // (page, item) for items with content on a page, sorted
    ObjectTable<unsigned char> tree_objects_;
    std::vector<unsigned> marks_;  // of for_pages(), by element
    unsigned round_ = 0;
};

template <typename Keep>
PartStructure StructureTree::for_pages(std::vector<int> page_nums, Keep keep) {
    PartStructure part;
    if (empty()) return part;
    if (marks_.size() != elements_.size()) {
        marks_.assign(elements_.size(), 0);
        round_ = 0;
    }
    ++round_;
    std::sort(page_nums.begin(), page_nums.end());
    page_nums.erase(std::unique(page_nums.begin(), page_nums.end()), page_nums.end());
    for (int page : page_nums) {
        auto at = std::lower_bound(by_page_.begin(), by_page_.end(), std::make_pair(page, 0));
        for (; at != by_page_.end() && at->first == page; ++at) {
            const StructItem& item = items_[static_cast<size_t>(at->second)];
            if (!keep(item)) continue;
            part.items.push_back(at->second);
            for (int e = item.owner; e >= 0 && marks_[static_cast<size_t>(e)] != round_;
                 e = elements_[static_cast<size_t>(e)].parent) {
                marks_[static_cast<size_t>(e)] = round_;
                part.elements.push_back(e);
                if (elements_[static_cast<size_t>(e)].parent_item >= 0)
                    part.items.push_back(elements_[static_cast<size_t>(e)].parent_item);
            }
        }
    }
    std::sort(part.elements.begin(), part.elements.end());
    std::sort(part.items.begin(), part.items.end());
    return part;
}

// Gives job->dst the structure of the source pages `src_pages` (`count` of
// them, already copied with their annotations): the elements that hold
// their content and those above them, each with its attributes and classes,
// a /K of what is on the file's pages and /Pg leading to the file's own
// page; the root's role and class maps, an /IDTree of the elements kept, a
// /ParentTree rebuilt from the pages' /StructParents and the annotations'
// /StructParent, and /MarkInfo. Reads the tree into `*tree` on first use.
// A tree that cannot be carried is left out, and nothing else: never
// throws, and never fails the file.
void copy_structure(CopyJob* job, pdf_obj* const* src_pages, int count,
                    std::shared_ptr<StructureTree>* tree) noexcept;

}  // namespace quirewell::internal
