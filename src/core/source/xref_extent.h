#pragma once

#include <mupdf/pdf.h>

#include <cstdint>
#include <string>

namespace quirewell::internal {

// What a file's cross-reference sections name, read as MuPDF reads them when
// it opens the file (from startxref, through /XRefStm and /Prev), but
// without building any table: the headers of each section only.
struct XrefExtent {
    bool read = false;                // every section was found and read; else MuPDF will rebuild the table
    bool rebuilt = false;             // counted from the objects in the file, as a rebuilt table holds them
    int sections = 0;                 // sections read, newest first
    std::int64_t highest = 0;         // one past the highest object number any section names
    std::int64_t newest = 0;          // ... that the newest section names
    std::int64_t entries = 0;         // entries the sections list, all together
    std::int64_t newest_entries = 0;  // ... the newest section lists
    // Numbers from `newest` up to `highest` that no section lists, and the
    // bytes MuPDF copies to fill them: it makes the newest table one entry
    // longer for each of them, copying it whole every time.
    std::int64_t unlisted = 0;
    std::uint64_t fill_bytes = 0;
};

// Reads the extent of the cross-reference sections of the file on `stm`.
// A file whose sections cannot be read gives `read` false; nothing here
// fails. May longjmp only when MuPDF runs out of memory; call only inside
// guarded().
XrefExtent read_xref_extent(fz_context* ctx, fz_stream* stm);

// Counts the objects of the file on `stm` as MuPDF's rebuilding of a broken
// table finds them (each "N G obj" in the file), into `extent`: their
// highest number and how many there are. Reads the whole file. May longjmp;
// call only inside guarded().
void scan_object_headers(fz_context* ctx, fz_stream* stm, XrefExtent* extent);

// The bytes MuPDF's tables take for `extent` once it has opened the file: the
// newest section is made one table up to the highest number any section
// names, the older ones keep the entries they list, and the index of
// sections covers every number. A table rebuilt from the objects is made
// twice over while it is rebuilt.
std::uint64_t xref_bytes(const XrefExtent& extent);

// The bytes MuPDF's cross-reference tables of `doc` take now. Does not fail.
std::uint64_t xref_bytes(fz_context* ctx, pdf_document* doc);

// How many objects of `doc` are in use (in the file or in an object
// stream). May longjmp; call only inside guarded().
int objects_in_use(fz_context* ctx, pdf_document* doc);

// Why the file `name` is refused when MuPDF would copy more than
// budgets::kXrefFillBytes to fill in the numbers its sections leave
// unlisted (XrefExtent::fill_bytes); empty when it would not.
std::string xref_fill_refusal(const std::string& name, const XrefExtent& extent);

// Why the file `name`, whose tables would take `bytes`, is refused when they
// pass `limit`, in words for people: the highest object number it names
// (`highest` is one past it) and `count`, the objects it holds when
// `in_use`, else the entries its table lists. Empty when they do not pass.
std::string xref_refusal(const std::string& name, std::uint64_t bytes, std::uint64_t limit,
                         std::int64_t highest, std::int64_t count, bool in_use);

// Why the file `name` is refused when MuPDF, building its cross-reference
// tables, asked for `bytes` at once, more than the `limit` its tables may
// take (see AllocationCap).
std::string xref_allocation_refusal(const std::string& name, std::uint64_t bytes, std::uint64_t limit);

}  // namespace quirewell::internal
