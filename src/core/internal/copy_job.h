#pragma once

#include <mupdf/pdf.h>

#include <vector>

// What the copy of one page, or of a part of several pages, shares between the page index, the object copier,
// the page copy and resource trimming.

namespace quirewell::internal {

class NameSet;

// The copy of source object number n made for the file with stamp s, if
// map[n].stamp == s. Stamps spare clearing the table for every file.
struct MapEntry {
    int stamp = 0;
    int num = 0;
};

// Flag in never_copy: a page, a page-tree node, the catalog, the structure tree.
constexpr unsigned char kNeverCopy = 1;

// Per-object tables of one source, sized to its cross-reference table when it
// was last indexed and reused by every page copy.
struct CopyTables {
    std::vector<MapEntry> map;
    std::vector<unsigned char> never_copy;
    std::vector<int> resource_users;  // how many pages use each resource dictionary
    std::vector<int> field_stamp;     // form fields that lead to this page's widgets

    void resize(int len) {
        const size_t n = static_cast<size_t>(len);
        map.assign(n, MapEntry{});
        never_copy.assign(n, 0);
        resource_users.assign(n, 0);
        field_stamp.assign(n, 0);
    }
};

// Which source object each object of a page file was copied from, by the
// page file's object number (0: none, or also reached through an object
// whose whole body is a reference to it). Grown with MuPDF's allocator, since it
// is filled in the middle of MuPDF calls; cleared for every page.
struct SourceNumbers {
    int* nums = nullptr;
    int len = 0;  // entries in use
    int cap = 0;

    // Empties the table for the next file, keeping what it has allocated.
    void clear() {
        for (int i = 0; i < len; ++i) nums[i] = 0;
        len = 0;
    }
};

// The state of copying pages of `src` into the new document `dst`. Objects
// the pages share are copied once.
struct CopyJob {
    fz_context* ctx = nullptr;
    pdf_document* src = nullptr;
    pdf_document* dst = nullptr;
    MapEntry* map = nullptr;
    const unsigned char* never_copy = nullptr;
    const int* resource_users = nullptr;
    int* field_stamp = nullptr;
    int len = 0;         // size of the tables above
    int stamp = 0;       // this file's stamp in map and field_stamp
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
};

inline int in_range(const CopyJob* job, int num) { return num > 0 && num < job->len; }

// Whether source object `num` is a page copied into job->dst.
inline int page_in_file(const CopyJob* job, int num) {
    return in_range(job, num) && job->map[num].stamp == job->stamp && (job->never_copy[num] & kNeverCopy);
}

}  // namespace quirewell::internal
