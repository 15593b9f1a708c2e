#include "source/xref_extent.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/budgets.h"

namespace quirewell::internal {

static_assert(sizeof(pdf_xref_entry) + sizeof(int) <= budgets::kXrefBytesPerNumber,
              "kXrefBytesPerNumber must cover what MuPDF keeps per object number");

namespace {

int is_white(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
int is_digit(int c) { return c >= '0' && c <= '9'; }

// Where the last startxref of the file leads, looked for in its last KiB as
// MuPDF looks for it; 0 when there is none.
int64_t find_startxref(fz_context* ctx, fz_stream* stm) {
    unsigned char buf[1024];
    fz_seek(ctx, stm, 0, SEEK_END);
    const int64_t size = fz_tell(ctx, stm);
    fz_seek(ctx, stm, std::max<int64_t>(0, size - static_cast<int64_t>(sizeof buf)), SEEK_SET);
    const size_t n = fz_read(ctx, stm, buf, sizeof buf);
    for (size_t i = n >= 9 ? n - 9 + 1 : 0; i-- > 0;) {
        if (memcmp(buf + i, "startxref", 9) != 0) continue;
        size_t at = i + 9;
        while (at < n && is_white(buf[at])) ++at;
        int64_t ofs = 0;
        while (at < n && is_digit(buf[at]) && ofs < INT64_MAX / 10) ofs = ofs * 10 + (buf[at++] - '0');
        return ofs;
    }
    return 0;
}

// A direct integer of `dict`, or `missing` when the key is absent. A value
// that is a reference or not an integer cannot be read without loading
// objects: the sections are then left to MuPDF.
int64_t direct_int(fz_context* ctx, pdf_obj* dict, pdf_obj* key, int64_t missing) {
    pdf_obj* val = pdf_dict_get(ctx, dict, key);
    if (!val) return missing;
    if (pdf_is_indirect(ctx, val) || !pdf_is_int(ctx, val))
        fz_throw(ctx, FZ_ERROR_GENERIC, "cross-reference entry is not a direct integer");
    return pdf_to_int64(ctx, val);
}

// The ranges of numbers every subsection lists, as pairs (start, end).
struct Ranges {
    int64_t* pairs;
    int count;
    int cap;
};

// Counts a subsection of `count` numbers from `start`, checked as MuPDF
// checks it.
void add_subsection(fz_context* ctx, XrefExtent* extent, Ranges* ranges, int64_t* section_highest,
                    int64_t start, int64_t count) {
    if (start < 0 || start > PDF_MAX_OBJECT_NUMBER || count < 0 || count > PDF_MAX_OBJECT_NUMBER ||
        start + count - 1 > PDF_MAX_OBJECT_NUMBER)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cross-reference subsection out of range");
    if (count == 0) return;
    *section_highest = std::max(*section_highest, start + count);
    extent->entries += count;
    if (ranges->count == ranges->cap) {
        const int cap = ranges->cap ? ranges->cap * 2 : 64;
        ranges->pairs = fz_realloc_array(ctx, ranges->pairs, 2 * static_cast<size_t>(cap), int64_t);
        ranges->cap = cap;
    }
    ranges->pairs[2 * ranges->count] = start;
    ranges->pairs[2 * ranges->count + 1] = start + count;
    ++ranges->count;
}

int by_start(const void* a, const void* b) {
    const int64_t x = *static_cast<const int64_t*>(a);
    const int64_t y = *static_cast<const int64_t*>(b);
    return x < y ? -1 : x > y;
}

// Counts the numbers from extent->newest up to extent->highest that no range
// lists, and what MuPDF copies to give each an entry.
void count_unlisted(XrefExtent* extent, Ranges* ranges) {
    if (extent->sections < 2) return;  // a single section is made whole at once
    qsort(ranges->pairs, static_cast<size_t>(ranges->count), 2 * sizeof(int64_t), by_start);
    int64_t next = extent->newest;  // the first number not yet known to be listed
    const auto unlisted = [extent](int64_t from, int64_t to) {
        if (to <= from) return;
        const auto n = static_cast<std::uint64_t>(to - from);
        extent->unlisted += to - from;
        // Each makes the table whole up to itself: from + 1 .. to entries.
        const auto first = static_cast<std::uint64_t>(from) + 1;
        const auto last = static_cast<std::uint64_t>(to);
        extent->fill_bytes += (first + last) * n / 2 * sizeof(pdf_xref_entry);
    };
    for (int i = 0; i < ranges->count; ++i) {
        const int64_t start = ranges->pairs[2 * i];
        const int64_t end = ranges->pairs[2 * i + 1];
        if (end <= next) continue;
        unlisted(next, std::min(start, extent->highest));
        next = std::max(next, end);
    }
    unlisted(next, extent->highest);
}

// Reads the trailer dictionary that follows the current position.
pdf_obj* read_dict(fz_context* ctx, fz_stream* stm, pdf_lexbuf* buf) {
    if (pdf_lex(ctx, stm, buf) != PDF_TOK_OPEN_DICT) fz_throw(ctx, FZ_ERROR_GENERIC, "expected a dictionary");
    return pdf_parse_dict(ctx, NULL, stm, buf);
}

// Reads the headers of the classic table at the current position and skips
// its entries; returns its trailer.
pdf_obj* read_table(fz_context* ctx, fz_stream* stm, pdf_lexbuf* buf, XrefExtent* extent, Ranges* ranges,
                    int64_t* section_highest, int64_t file_size) {
    if (fz_skip_string(ctx, stm, "xref")) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find xref marker");
    fz_skip_space(ctx, stm);
    while (is_digit(fz_peek_byte(ctx, stm))) {
        fz_read_line(ctx, stm, buf->scratch, buf->size);
        char* s = buf->scratch;
        char* end = NULL;
        const int64_t start = strtoll(s, &end, 10);
        s = end;
        const int64_t count = strtoll(s, &end, 10);
        if (end == s) fz_throw(ctx, FZ_ERROR_GENERIC, "broken xref subsection header");
        while (*end == ' ') ++end;
        if (*end) fz_throw(ctx, FZ_ERROR_GENERIC, "xref subsection header shares its line");
        add_subsection(ctx, extent, ranges, section_highest, start, count);
        if (count == 0) continue;
        // Entries are 20 bytes; some writers end them in one byte less or
        // more. The first gives the length of all.
        const int64_t first = fz_tell(ctx, stm);
        fz_read_line(ctx, stm, buf->scratch, buf->size);
        const int64_t length = fz_tell(ctx, stm) - first;
        if (length < 19 || length > 21) fz_throw(ctx, FZ_ERROR_GENERIC, "broken xref entry");
        const int64_t after = first + count * length;
        if (after > file_size) fz_throw(ctx, FZ_ERROR_GENERIC, "xref table runs past the end of the file");
        fz_seek(ctx, stm, after, SEEK_SET);
        fz_skip_space(ctx, stm);
    }
    if (pdf_lex(ctx, stm, buf) != PDF_TOK_TRAILER) fz_throw(ctx, FZ_ERROR_GENERIC, "expected trailer marker");
    return read_dict(ctx, stm, buf);
}

// Reads the dictionary of the cross-reference stream at the current position
// and counts the numbers its /Index (or /Size) names, and its own; returns
// the dictionary.
pdf_obj* read_stream_dict(fz_context* ctx, fz_stream* stm, pdf_lexbuf* buf, XrefExtent* extent,
                          Ranges* ranges, int64_t* section_highest) {
    if (pdf_lex(ctx, stm, buf) != PDF_TOK_INT) fz_throw(ctx, FZ_ERROR_GENERIC, "expected an object number");
    const int64_t num = buf->i;
    if (pdf_lex(ctx, stm, buf) != PDF_TOK_INT || pdf_lex(ctx, stm, buf) != PDF_TOK_OBJ)
        fz_throw(ctx, FZ_ERROR_GENERIC, "expected an object");
    if (num <= 0 || num > PDF_MAX_OBJECT_NUMBER)
        fz_throw(ctx, FZ_ERROR_GENERIC, "xref stream number out of range");
    pdf_obj* dict = read_dict(ctx, stm, buf);
    fz_try(ctx) {
        const int64_t size = direct_int(ctx, dict, PDF_NAME(Size), -1);
        if (size < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "xref stream without /Size");
        pdf_obj* index = pdf_dict_get(ctx, dict, PDF_NAME(Index));
        if (!index) {
            add_subsection(ctx, extent, ranges, section_highest, 0, size);
        } else {
            if (pdf_is_indirect(ctx, index) || !pdf_is_array(ctx, index))
                fz_throw(ctx, FZ_ERROR_GENERIC, "xref stream /Index is not an array");
            const int n = pdf_array_len(ctx, index);
            for (int i = 0; i + 1 < n; i += 2) {
                pdf_obj* from = pdf_array_get(ctx, index, i);
                pdf_obj* count = pdf_array_get(ctx, index, i + 1);
                if (pdf_is_indirect(ctx, from) || pdf_is_indirect(ctx, count) || !pdf_is_int(ctx, from) ||
                    !pdf_is_int(ctx, count))
                    fz_throw(ctx, FZ_ERROR_GENERIC, "xref stream /Index holds other than integers");
                add_subsection(ctx, extent, ranges, section_highest, pdf_to_int64(ctx, from),
                               pdf_to_int64(ctx, count));
            }
        }
        // MuPDF gives the stream's own number an entry too.
        add_subsection(ctx, extent, ranges, section_highest, num, 1);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, dict);
        fz_rethrow(ctx);
    }
    return dict;
}

// Reads the section at `ofs` (with the stream a classic table's /XRefStm
// names) and returns where the one before it starts, or 0.
int64_t read_section(fz_context* ctx, fz_stream* stm, pdf_lexbuf* buf, XrefExtent* extent, Ranges* ranges,
                     int64_t ofs, int64_t file_size) {
    int64_t section_highest = 0;
    pdf_obj* trailer = NULL;
    pdf_obj* stream_dict = NULL;
    int64_t prev = 0;
    fz_var(trailer);
    fz_var(stream_dict);
    fz_var(prev);
    fz_try(ctx) {
        if (ofs < 0 || ofs >= file_size) fz_throw(ctx, FZ_ERROR_GENERIC, "xref offset out of range");
        fz_seek(ctx, stm, ofs, SEEK_SET);
        while (is_white(fz_peek_byte(ctx, stm))) fz_read_byte(ctx, stm);
        const int c = fz_peek_byte(ctx, stm);
        if (c == 'x') {
            trailer = read_table(ctx, stm, buf, extent, ranges, &section_highest, file_size);
            const int64_t stream_ofs = direct_int(ctx, trailer, PDF_NAME(XRefStm), 0);
            if (stream_ofs != 0) {
                if (stream_ofs < 0 || stream_ofs >= file_size)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "xref stream offset out of range");
                fz_seek(ctx, stm, stream_ofs, SEEK_SET);
                stream_dict = read_stream_dict(ctx, stm, buf, extent, ranges, &section_highest);
            }
        } else if (is_digit(c)) {
            trailer = read_stream_dict(ctx, stm, buf, extent, ranges, &section_highest);
        } else {
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot recognize xref format");
        }
        prev = direct_int(ctx, trailer, PDF_NAME(Prev), 0);
        if (prev < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "invalid offset for previous xref section");
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, stream_dict);
        pdf_drop_obj(ctx, trailer);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    extent->highest = std::max(extent->highest, section_highest);
    if (extent->sections == 0) {
        extent->newest = section_highest;
        extent->newest_entries = extent->entries;
    }
    ++extent->sections;
    return prev;
}

void read_sections(fz_context* ctx, fz_stream* stm, pdf_lexbuf* buf, XrefExtent* extent, Ranges* ranges,
                   int64_t* visited) {
    fz_seek(ctx, stm, 0, SEEK_END);
    const int64_t file_size = fz_tell(ctx, stm);
    int64_t ofs = find_startxref(ctx, stm);
    if (ofs == 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot find startxref");
    while (ofs) {
        // MuPDF stops quietly at a section read before.
        for (int i = 0; i < extent->sections; ++i)
            if (visited[i] == ofs) ofs = 0;
        if (!ofs) break;
        if (extent->sections == budgets::kMaxXrefSections)
            fz_throw(ctx, FZ_ERROR_GENERIC, "too many cross-reference sections");
        visited[extent->sections] = ofs;
        ofs = read_section(ctx, stm, buf, extent, ranges, ofs, file_size);
    }
    count_unlisted(extent, ranges);
}

}  // namespace

XrefExtent read_xref_extent(fz_context* ctx, fz_stream* stm) {
    XrefExtent extent;
    pdf_lexbuf buf;
    int64_t* visited = NULL;
    Ranges ranges = {NULL, 0, 0};
    int ok = 0;
    fz_var(visited);
    fz_var(ok);
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    fz_try(ctx) {
        visited = fz_malloc_array(ctx, budgets::kMaxXrefSections, int64_t);
        read_sections(ctx, stm, &buf, &extent, &ranges, visited);
        ok = 1;
    }
    fz_always(ctx) {
        fz_free(ctx, ranges.pairs);
        fz_free(ctx, visited);
        pdf_lexbuf_fin(ctx, &buf);
    }
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
    }
    extent.read = ok != 0;
    return extent;
}

void scan_object_headers(fz_context* ctx, fz_stream* stm, XrefExtent* extent) {
    // A header split between two reads is found in the second: each read
    // starts again with the last bytes of the one before.
    constexpr size_t kRead = 1 << 20;
    constexpr size_t kKeep = 64;
    unsigned char* buf = static_cast<unsigned char*>(fz_malloc(ctx, kRead + kKeep));
    fz_try(ctx) {
        extent->highest = 0;
        extent->entries = 0;
        fz_seek(ctx, stm, 0, SEEK_SET);
        size_t kept = 0;
        for (;;) {
            const size_t n = fz_read(ctx, stm, buf + kept, kRead);
            if (n == 0) break;
            const size_t len = kept + n;
            // "obj" after a number, white space and a number (a
            // generation): the number is the object's.
            for (size_t at = 0; at + 3 <= len; ++at) {
                if (buf[at] != 'o' || buf[at + 1] != 'b' || buf[at + 2] != 'j') continue;
                size_t i = at;
                while (i > 0 && is_white(buf[i - 1])) --i;
                const size_t gen_end = i;
                while (i > 0 && is_digit(buf[i - 1])) --i;
                if (i == gen_end || i == 0 || !is_white(buf[i - 1])) continue;
                while (i > 0 && is_white(buf[i - 1])) --i;
                const size_t num_end = i;
                while (i > 0 && is_digit(buf[i - 1]) && num_end - i < 12) --i;
                if (i == num_end) continue;
                int64_t num = 0;
                for (size_t d = i; d < num_end; ++d) num = num * 10 + (buf[d] - '0');
                if (num > PDF_MAX_OBJECT_NUMBER) continue;  // MuPDF passes over these too
                extent->highest = std::max(extent->highest, num + 1);
                ++extent->entries;
            }
            kept = std::min(len, kKeep);
            // Bytes that end in a match were counted already: keep only
            // what cannot complete "obj" again.
            memmove(buf, buf + len - kept, kept);
            if (kept >= 3) {
                // Avoid counting a header twice: the kept tail is searched
                // again, so drop a complete "obj" from it.
                for (size_t k = 0; k + 3 <= kept; ++k)
                    if (buf[k] == 'o' && buf[k + 1] == 'b' && buf[k + 2] == 'j') buf[k] = ' ';
            }
        }
        extent->rebuilt = true;
    }
    fz_always(ctx) { fz_free(ctx, buf); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

std::uint64_t xref_bytes(const XrefExtent& extent) {
    const std::uint64_t entry = sizeof(pdf_xref_entry);
    const auto highest = static_cast<std::uint64_t>(extent.highest);
    if (extent.rebuilt) return highest * (2 * entry + sizeof(int));
    const auto older = static_cast<std::uint64_t>(extent.entries - extent.newest_entries);
    return highest * (entry + sizeof(int)) + older * entry;
}

std::uint64_t xref_bytes(fz_context*, pdf_document* doc) {
    std::uint64_t entries = 0;
    const pdf_xref* lists[] = {doc->xref_sections, doc->saved_xref_sections};
    const int counts[] = {doc->num_xref_sections, doc->saved_num_xref_sections};
    for (int l = 0; l < 2; ++l)
        for (int i = 0; lists[l] && i < counts[l]; ++i)
            for (const pdf_xref_subsec* sub = lists[l][i].subsec; sub; sub = sub->next)
                entries += static_cast<std::uint64_t>(sub->len);
    return entries * sizeof(pdf_xref_entry) + static_cast<std::uint64_t>(doc->max_xref_len) * sizeof(int);
}

int objects_in_use(fz_context* ctx, pdf_document* doc) {
    const int len = pdf_xref_len(ctx, doc);
    int count = 0;
    for (int num = 1; num < len; ++num) {
        const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (entry && (entry->type == 'n' || entry->type == 'o')) ++count;
    }
    return count;
}

namespace {

// 8388600 as "8,388,600".
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

std::string megabytes(std::uint64_t bytes) {
    return grouped(static_cast<std::int64_t>((bytes + (1 << 20) - 1) >> 20)) + " MB";
}

// Whom the limit on the tables is for: below the largest, a limit follows
// the file's size (budgets::xref_bytes_limit).
std::string allowed(std::uint64_t limit) {
    return limit < budgets::kXrefBytesLimit ? " a file of its size may take" : " a file may take";
}

}  // namespace

std::string xref_fill_refusal(const std::string& name, const XrefExtent& extent) {
    if (extent.fill_bytes <= budgets::kXrefFillBytes) return std::string();
    return name + " cannot be read: its cross-reference sections leave " + grouped(extent.unlisted) +
           " object numbers up to " + grouped(extent.highest > 0 ? extent.highest - 1 : 0) +
           " unlisted, and filling them in would copy " + megabytes(extent.fill_bytes) +
           " of cross-reference entries (at most " + megabytes(budgets::kXrefFillBytes) + ")";
}

std::string xref_refusal(const std::string& name, std::uint64_t bytes, std::uint64_t limit,
                         std::int64_t highest, std::int64_t count, bool in_use) {
    if (bytes <= limit) return std::string();
    const std::string up_to = grouped(highest > 0 ? highest - 1 : 0);
    const std::string names = in_use ? " names objects up to " + up_to + " but holds " + grouped(count) + ":"
                                     : " names objects up to " + up_to + " in a cross-reference table of " +
                                           grouped(count) + (count == 1 ? " entry:" : " entries:");
    return name + names + " its cross-reference table alone would take " + megabytes(bytes) +
           " of memory, more than the " + megabytes(limit) + allowed(limit);
}

std::string xref_allocation_refusal(const std::string& name, std::uint64_t bytes, std::uint64_t limit) {
    return name + " names more objects than it holds: its cross-reference table alone would take " +
           "at least " + megabytes(bytes) + " of memory, more than the " + megabytes(limit) + allowed(limit);
}

}  // namespace quirewell::internal
