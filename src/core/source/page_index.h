#pragma once

#include <mupdf/pdf.h>

#include <cstddef>
#include <memory>

#include "base/object_tables.h"

namespace quirewell::internal {

// Flag in never_copy: a page, a page-tree node, the catalog, the structure tree.
constexpr unsigned char kNeverCopy = 1;

// What the walk of the page tree marks, by object number up to the
// cross-reference table's length when the pages were found (`len`). The
// readers of one file share it; copies only read it.
struct PageIndex {
    std::shared_ptr<ObjectTable<unsigned char>> never_copy;
    std::shared_ptr<ObjectTable<int>> resource_users;  // how many pages use each resource dictionary
    int len = 0;

    // Empty tables for `n` numbers, for a new walk. Throws std::bad_alloc.
    void reset(int n) {
        never_copy = std::make_shared<ObjectTable<unsigned char>>();
        never_copy->reset(n);
        resource_users = std::make_shared<ObjectTable<int>>();
        resource_users->reset(n);
        len = n;
    }
    size_t bytes() const {
        return (never_copy ? never_copy->bytes() : 0) + (resource_users ? resource_users->bytes() : 0);
    }
};

// What a walk of the page tree found besides the pages.
struct TreeWalk {
    int has_catalog;  // the trailer's /Root is a document catalog
    int has_tree;     // the catalog's /Pages is a dictionary
    int passed_over;  // kids that lead back up the tree, or nest deeper than any real tree
    int unreadable;   // kids naming a page that cannot be read (listed as null)
    int flattened;    // pages given their inherited attributes (see index_document)
    int repeated;     // the tree repeats its nodes more than the file could hold; each page listed once
    int outgrown;     // kids numbered past the tables, which the walk could not follow
};

// Lists the document's pages into `pages` in document order, as the tree
// really holds them (whatever its /Count says), and marks what a page copy
// must never bring along: every page, every page-tree node, the catalog and
// the structure tree root. Also counts how many pages use each resource
// dictionary. `len` is the size of the tables. A page that cannot be read is
// listed as null.
//
// MuPDF looks a page's inherited attributes (/Resources, /MediaBox, /CropBox,
// /Rotate) up through its /Parent links and fails on a chain longer than 100
// or one that loops. A page whose chain is that long or loops is given the
// attributes it inherits along the tree's /Kids, and loses its /Parent, in
// memory, so that every later lookup ends on the page itself.
//
// A tree whose nodes list the node below them more than once is walked
// again for every listing. The walk looks at no more kids than twice those
// of the file's distinct nodes (and 1,024 more); past that each node is
// walked once and each page listed once, and `repeated` says so. Its time
// and the listing's length follow the file, whatever shape its tree has.
//
// Returns what the walk found in `walk`. May longjmp; call only inside
// guarded().
void index_document(fz_context* ctx, pdf_document* doc, pdf_obj* pages,
                    ObjectTable<unsigned char>* never_copy, ObjectTable<int>* resource_users, int len,
                    TreeWalk* walk);

// Lists every object of the document that is a page (/Type /Page) into
// `pages`, in the order the objects stand in the file (an object in an object
// stream at its stream's place), as a reader rebuilding a lost page tree meets
// them; marks them and counts their resource dictionaries as
// index_document() does. Objects that cannot be read are passed over.
// Returns how many were listed. May longjmp; call only inside guarded().
int list_page_objects(fz_context* ctx, pdf_document* doc, pdf_obj* pages,
                      ObjectTable<unsigned char>* never_copy, ObjectTable<int>* resource_users, int len);

}  // namespace quirewell::internal
