#pragma once

// Reading font programs taken from PDF files, which anyone can craft: the
// reason a program is kept whole, a reader that cannot see past the item it
// reads, checked conversions of the numbers a program holds, and the budget
// of work one font (and one page) may take.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quirewell::fonts {

using Bytes = std::vector<unsigned char>;

// Why a font program is kept whole instead of subset.
enum class Reason {
    Truncated,          // an item runs past the end of what holds it
    BadHeader,          // the program's header is not one the subsetter reads
    BadIndex,           // a CFF INDEX with impossible offsets
    BadDict,            // a CFF DICT that cannot be read, or lacks a needed entry
    DuplicateOperator,  // a DICT gives an operator twice (readers disagree on which counts)
    BadCharset,         // a charset that does not cover the glyphs
    BadEncoding,        // a built-in Encoding that cannot be read
    BadFdSelect,        // an FDSelect that does not map every glyph to a Font DICT
    BadCharstring,      // a charstring the subsetter cannot follow
    BadSubrCall,        // a subroutine number outside the subroutines
    BadSeac,            // an accented glyph whose parts are not in the font
    TooDeep,            // subroutine calls nested deeper than renderers allow
    Unsupported,        // a valid feature the subsetter does not handle
    BadType1,           // a Type 1 structure read differently by FreeType, or not at all
    BadLenIV,           // a Type 1 /lenIV outside -1..255
    TooLarge,           // a program larger than the subsetters take
    TooMuchWork,        // the work budget of the font or of its page ran out
    NotSmaller,         // the subset would not be smaller
    SubsetFailed,       // HarfBuzz could not subset the program
    TablesChanged,      // a table that must stay byte for byte came out different
    NotLoadable,        // FreeType cannot load the original or the subset
    GlyphCountChanged,  // FreeType counts other glyphs in the subset than in the original
};

// A few words naming `reason`, for messages and test output.
const char* describe(Reason reason);

// Thrown when a font program is kept whole; never for anything else.
class KeptWhole : public std::runtime_error {
public:
    explicit KeptWhole(Reason reason) : std::runtime_error(describe(reason)), reason_(reason) {}
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// Bytes read and not owned: a pointer and a size into a buffer someone else
// keeps alive (a font program in MuPDF's buffer, or a Bytes). Made from a
// Bytes without a copy. A view is for the length of a call: whatever keeps
// one longer must keep what it points into.
class ByteView {
public:
    ByteView() = default;
    ByteView(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    ByteView(const Bytes& bytes) : data_(bytes.data()), size_(bytes.size()) {}  // NOLINT: implicit by design

    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const unsigned char* begin() const { return data_; }
    const unsigned char* end() const { return data_ + size_; }
    unsigned char operator[](size_t at) const { return data_[at]; }
    // The first `size` bytes (all of them when there are fewer).
    ByteView first(size_t size) const { return {data_, size < size_ ? size : size_}; }

private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// Programs above this size are kept whole: every subsetter holds a few
// copies of the program while it works.
constexpr size_t kMaxProgramSize = size_t(64) << 20;

// A range of bytes, [begin, end).
struct Span {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
};

// Big-endian reads from bytes [begin, end) of a buffer, and nothing outside
// them: a read past the item throws KeptWhole(Truncated). Positions are
// offsets into the whole buffer, so a reader narrowed to an item still
// speaks of the same positions as the program's.
class Reader {
public:
    explicit Reader(ByteView data) : data_(data.data()), begin_(0), end_(data.size()) {}

    // A reader of `s` only, which must lie inside this one.
    Reader within(Span s) const {
        if (s.begin > s.end || s.begin < begin_ || s.end > end_) throw KeptWhole(Reason::Truncated);
        Reader r(*this);
        r.begin_ = s.begin;
        r.end_ = s.end;
        return r;
    }
    unsigned byte(size_t at) const {
        if (at < begin_ || at >= end_) throw KeptWhole(Reason::Truncated);
        return data_[at];
    }
    // A big-endian number of `size` (1 to 4) bytes.
    uint32_t number(size_t at, unsigned size) const {
        uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i) value = value << 8 | byte(at + i);
        return value;
    }
    // The span of `size` bytes from `at`, which must lie inside this reader.
    Span span(size_t at, size_t size) const {
        if (at < begin_ || at > end_ || size > end_ - at) throw KeptWhole(Reason::Truncated);
        return {at, at + size};
    }
    // The bytes of `s`, which must lie inside this reader.
    Bytes copy(Span s) const {
        within(s);
        return {data_ + s.begin, data_ + s.end};
    }
    // Appends the bytes of `s`, which must lie inside this reader, to `out`.
    void append(Bytes& out, Span s) const {
        within(s);
        out.insert(out.end(), data_ + s.begin, data_ + s.end);
    }
    size_t begin() const { return begin_; }
    size_t end() const { return end_; }

private:
    const unsigned char* data_;
    size_t begin_;
    size_t end_;
};

// `value` as a whole number in [low, high]; KeptWhole(reason) when it is not
// one (a fraction, out of range, NaN or infinite). The comparisons come
// before any conversion, which would be undefined for such values.
inline long checked_integer(double value, long low, long high, Reason reason) {
    if (!(value >= double(low) && value <= double(high))) throw KeptWhole(reason);
    const long whole = static_cast<long>(value);
    if (static_cast<double>(whole) != value) throw KeptWhole(reason);
    return whole;
}

// `a + b`, or KeptWhole(Truncated) when it would not fit.
inline size_t checked_add(size_t a, size_t b) {
    if (b > SIZE_MAX - a) throw KeptWhole(Reason::Truncated);
    return a + b;
}

// A count of work left. Spending more than is left throws
// KeptWhole(TooMuchWork), and leaves the budget empty.
class WorkBudget {
public:
    explicit WorkBudget(uint64_t units) : left_(units) {}
    void spend(uint64_t units) {
        if (units > left_) {
            left_ = 0;
            throw KeptWhole(Reason::TooMuchWork);
        }
        left_ -= units;
    }
    uint64_t left() const { return left_; }

private:
    uint64_t left_;
};

// The work one font may take: a charstring operator, a subroutine call or a
// token of a Type 1 program costs one unit, decoding and copying a byte a
// sixteenth. Real fonts take well under a tenth of it; the bound is what
// keeps a crafted font to a fraction of a second.
constexpr uint64_t kFontWork = 16'000'000;

// The work all the fonts of one page may take together.
constexpr uint64_t kPageWork = 64'000'000;

// The budget a subsetter charges: the font's own, and the page's when the
// caller gives one.
class Work {
public:
    explicit Work(WorkBudget* page) : font_(kFontWork), page_(page) {}
    void spend(uint64_t units) {
        font_.spend(units);
        if (page_) page_->spend(units);
    }
    // Charges for handling `bytes` bytes.
    void spend_bytes(size_t bytes) { spend(bytes / 16 + 1); }

private:
    WorkBudget font_;
    WorkBudget* page_;
};

}  // namespace quirewell::fonts
