#pragma once

#include <mupdf/fitz.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Tables by object number, for facts about a file's objects that the reader
// and the copier keep.

namespace quirewell::internal {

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

}  // namespace quirewell::internal
