#pragma once

#include <mupdf/pdf.h>

#include <memory>

#include "base/object_tables.h"
#include "source/page_index.h"

// What the copy of one page, or of a part of several pages, shares between the object copier, the page copy,
// resource trimming and the outline; it reads the source's page index.

namespace quirewell::internal {

class NameSet;
class StructureTree;

// The copy of source object number n made for the file with stamp s, if
// map[n].stamp == s. Stamps spare clearing the table for every file.
struct MapEntry {
    int stamp = 0;
    int num = 0;
};

// What a writer's copies note by source object number, up to the length of
// the source's page index (PageIndex::len), reused by every file it writes:
// stamps spare clearing them between files.
struct CopyTables {
    ObjectTable<MapEntry> map;
    ObjectTable<int> field_stamp;  // form fields that lead to this page's widgets
    // The source's structure tree, read for the first file (copy/structure_tree.h).
    std::shared_ptr<StructureTree> structure;

    int size() const { return map.size(); }
    // Empty tables for `len` numbers. Throws std::bad_alloc.
    void reset(int len) {
        map.reset(len);
        field_stamp.reset(len);
        structure.reset();
    }
    size_t bytes() const { return map.bytes() + field_stamp.bytes(); }
};

// The state of copying pages of `src` into the new document `dst`. Objects
// the pages share are copied once.
struct CopyJob {
    fz_context* ctx = nullptr;
    pdf_document* src = nullptr;
    pdf_document* dst = nullptr;
    TableView<MapEntry> map;
    TableView<unsigned char> never_copy;  // read only
    TableView<int> resource_users;        // read only
    TableView<int> field_stamp;
    int len = 0;          // size of the tables above
    int stamp = 0;        // this file's stamp in map and field_stamp
    int first_index = 0;  // the first page's position in the source's page list, from 0
    int page_count = 1;   // the pages copied into dst: those at first_index onwards
    // The names the page's content writes, when its resources are shared and
    // the names are all known: then only those resources are copied.
    const NameSet* used_names = nullptr;
    int copying_oc_properties = 0;       // leave out optional-content groups not already copied
    int saw_optional_content = 0;        // an optional-content group was copied
    int depth = 0;                       // nesting of the copy, bounded to keep the stack safe
    int xref_grew = 0;                   // MuPDF repaired the file and found objects past `len`
    SourceNumbers* source_of = nullptr;  // filled when set
    // When set, font programs are copied empty and listed here, for
    // copy_later_streams(): subsetting replaces most of them, so reading them
    // from the source first would be wasted.
    SourceNumbers* later_programs = nullptr;
    int program_next = 0;  // the reference copied next is a font program
    // When set, the objects it notes are copied only where `map` holds their
    // copy already, and left out elsewhere: the structure tree's, so that an
    // attribute leading to an element not kept does not bring the tree along.
    const ObjectTable<unsigned char>* mapped_only = nullptr;
};

inline int in_range(const CopyJob* job, int num) { return num > 0 && num < job->len; }

// Whether source object `num` is a page copied into job->dst.
inline int page_in_file(const CopyJob* job, int num) {
    return in_range(job, num) && job->map[num].stamp == job->stamp && (job->never_copy[num] & kNeverCopy);
}

}  // namespace quirewell::internal
