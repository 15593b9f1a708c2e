#pragma once

#include <mupdf/pdf.h>

#include <cstdlib>
#include <cstring>
#include <memory>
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

// A value of type T (zero until written) for each object number below
// size(). Storage is taken a block of numbers at a time when a number in it
// is first written, so the table follows the objects a file holds and uses,
// not the largest number its cross-reference table names: a file naming
// object 8,388,600 beside 20 others costs a few blocks, not 8 million entries.
template <typename T>
class ObjectTable {
public:
    static constexpr int kBlockBits = 10;
    static constexpr int kBlock = 1 << kBlockBits;

    ObjectTable() = default;
    ObjectTable(const ObjectTable& other) { *this = other; }
    ObjectTable& operator=(const ObjectTable& other) {
        if (this == &other) return *this;
        reset(other.len_);
        for (size_t b = 0; b < other.blocks_.size(); ++b) {
            if (!other.blocks_[b]) continue;
            blocks_[b] = new_block();
            std::memcpy(blocks_[b], other.blocks_[b], sizeof(T) * kBlock);
        }
        return *this;
    }
    ~ObjectTable() { free_blocks(); }

    // Empties the table and gives it `len` numbers. Throws std::bad_alloc;
    // call outside MuPDF's blocks.
    void reset(int len) {
        free_blocks();
        len_ = len > 0 ? len : 0;
        blocks_.assign((static_cast<size_t>(len_) + kBlock - 1) >> kBlockBits, nullptr);
    }
    int size() const { return len_; }

    // The value of `num` (0 <= num < size()), zero when it was never written.
    T operator[](int num) const {
        const T* block = blocks_[static_cast<size_t>(num) >> kBlockBits];
        return block ? block[num & (kBlock - 1)] : T{};
    }
    // The value of `num` (0 <= num < size()) to write. Fails with MuPDF's
    // error when no memory is left: may longjmp; call only inside guarded().
    T& at(fz_context* ctx, int num) {
        T*& block = blocks_[static_cast<size_t>(num) >> kBlockBits];
        if (!block) {
            block = new_block();
            if (!block) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory for the object tables");
        }
        return block[num & (kBlock - 1)];
    }
    // Calls `change(value)` on every value written so far, to clear flags.
    template <typename Change>
    void change_all(Change change) {
        for (T* block : blocks_)
            if (block)
                for (int i = 0; i < kBlock; ++i) change(block[i]);
    }
    // The bytes the values take.
    size_t bytes() const {
        size_t n = 0;
        for (const T* block : blocks_) n += block ? sizeof(T) * kBlock : 0;
        return n;
    }

private:
    static T* new_block() { return static_cast<T*>(std::calloc(kBlock, sizeof(T))); }
    void free_blocks() {
        for (T* block : blocks_) std::free(block);
        blocks_.clear();
    }

    std::vector<T*> blocks_;
    int len_ = 0;
};

// What a copy job sees of a table: reads through [], writes through at().
template <typename T>
class TableView {
public:
    TableView() = default;
    explicit TableView(ObjectTable<T>* table) : table_(table) {}
    T operator[](int num) const { return (*table_)[num]; }
    // May longjmp; call only inside guarded().
    T& at(fz_context* ctx, int num) const { return table_->at(ctx, num); }

private:
    ObjectTable<T>* table_ = nullptr;
};

// Per-object tables of one source, by object number up to its
// cross-reference table's length when it was last indexed, reused by every
// page copy. What the walk of the page tree marks is shared by the readers
// of one file; what a copy writes is each reader's own.
struct CopyTables {
    std::shared_ptr<ObjectTable<unsigned char>> never_copy;
    std::shared_ptr<ObjectTable<int>> resource_users;  // how many pages use each resource dictionary
    ObjectTable<MapEntry> map;
    ObjectTable<int> field_stamp;  // form fields that lead to this page's widgets

    int size() const { return map.size(); }

    // Empty tables for `len` numbers, for a new walk. Throws std::bad_alloc.
    void resize(int len) {
        never_copy = std::make_shared<ObjectTable<unsigned char>>();
        never_copy->reset(len);
        resource_users = std::make_shared<ObjectTable<int>>();
        resource_users->reset(len);
        map.reset(len);
        field_stamp.reset(len);
    }
    // Takes the walk's marks of `other`, a reader of the same bytes, with
    // empty tables for the copies. Throws std::bad_alloc.
    void share_index(const CopyTables& other) {
        never_copy = other.never_copy;
        resource_users = other.resource_users;
        map.reset(other.size());
        field_stamp.reset(other.size());
    }
    // The bytes the tables take (the shared ones counted here too).
    size_t bytes() const {
        return (never_copy ? never_copy->bytes() : 0) + (resource_users ? resource_users->bytes() : 0) +
               map.bytes() + field_stamp.bytes();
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
};

inline int in_range(const CopyJob* job, int num) { return num > 0 && num < job->len; }

// Whether source object `num` is a page copied into job->dst.
inline int page_in_file(const CopyJob* job, int num) {
    return in_range(job, num) && job->map[num].stamp == job->stamp && (job->never_copy[num] & kNeverCopy);
}

}  // namespace quirewell::internal
