#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Every limit that keeps a hostile or broken file from taking the engine's
// memory, time or stack, in one place, each with the reason for its size.
// The code that enforces a budget names it from here; tests check both sides
// of each edge.

namespace quirewell::internal::budgets {

// ---- Opening a file ----

// What MuPDF keeps for each object number a cross-reference table names: an
// entry (pdf_xref_entry, 40 bytes in MuPDF 1.21) in its table and an int in
// its index of sections. A table naming object 8,388,600 costs that much per
// number up to there, however few objects the file holds.
constexpr std::uint64_t kXrefBytesPerNumber = 44;
// A file whose cross-reference tables alone would take more than this is
// refused before MuPDF builds them: 256 MiB is 6.1 million numbered objects
// (a real file that large has hundreds of megabytes of content), while the
// largest number PDF allows (8,388,607) would take 369 MB per reader.
constexpr std::uint64_t kXrefBytesLimit = std::uint64_t{256} << 20;
// Below that, a file's tables may take kXrefBytesPerFileByte times the
// file's size, and kXrefBytesFloor whatever its size. An honest file spends
// bytes on every number it uses: an object written out, or at least a few
// in an object stream and its cross-reference stream entry (the files of
// the test corpus spend 93 or more). 64 table bytes per file byte lets a
// file spend 0.7 bytes on each number (1.3 on a table rebuilt, which MuPDF
// holds twice while it rebuilds it), so no honest file is refused, while a
// 4 KB file naming object 2,943,468 (247 MB of tables while they are
// rebuilt, 0.9 s) is. The floor, 32 MiB or 760,000 numbers, leaves small
// files room for a far number or a table sized generously.
constexpr std::uint64_t kXrefBytesPerFileByte = 64;
constexpr std::uint64_t kXrefBytesFloor = std::uint64_t{32} << 20;
// What MuPDF's tables may take for a file of `file_size` bytes. The limit
// is also a cap on any single allocation while MuPDF builds or repairs its
// tables (AllocationCap), so a number the search before opening does not
// see fails the file before the memory is taken.
constexpr std::uint64_t xref_bytes_limit(std::uint64_t file_size) {
    const std::uint64_t scaled = file_size >= kXrefBytesLimit / kXrefBytesPerFileByte
                                     ? kXrefBytesLimit
                                     : file_size * kXrefBytesPerFileByte;
    return scaled < kXrefBytesFloor ? kXrefBytesFloor : scaled;
}
// A second reader (for building pages on two threads) repeats MuPDF's tables;
// above this much of them the file is read by one reader only, so a split of
// a file near kXrefBytesLimit stays within twice that in all.
constexpr std::uint64_t kSecondReaderXrefBytes = std::uint64_t{64} << 20;
// A file updated in place whose older sections name numbers its newest one
// does not, with numbers no section lists in between, makes MuPDF 1.21 copy
// its newest table once for each such number: quadratic in them (20,000
// copy 8 GB, a second; 3 million take hours). Past this much copying the
// file is refused; an honest update lists every number it leaves, so it
// copies nothing.
constexpr std::uint64_t kXrefFillBytes = std::uint64_t{8} << 30;
// Files up to this size are also searched for every "N G obj" before they
// are opened, since MuPDF rebuilds even a table it read whole when an object
// cannot be loaded, up to the highest number in the file: a 1.5 KB file
// naming object 4,565,830 so took 391 MB. The search reads about a gigabyte
// a second; a larger file is large for what it holds anyway.
constexpr std::uint64_t kObjectScanUpTo = std::uint64_t{64} << 20;
// Cross-reference sections followed through /Prev before the chain is taken
// for a loop or a trap: files updated in place thousands of times are rare,
// and MuPDF then rebuilds the table from the objects anyway.
constexpr int kMaxXrefSections = 4096;

// Files with fewer objects than this are always counted by walking the page
// tree; larger ones take the tree's own count when it is plausible, since
// the walk reads every page object (seconds for a large book).
constexpr int kWalkAlwaysBelow = 20000;

// ---- The walk of the page tree ----

// A walk that repeats tree nodes (a node listing the node below it several
// times) looks at no more kids than this many times the file's distinct
// kids, plus kTreeWalkSlack for small files; past that each page is listed
// once. Keeps the listing linear in the file whatever the tree's shape.
constexpr long kTreeWalkFactor = 2;
constexpr long kTreeWalkSlack = 1024;
// Deeper trees than this are taken for loops through direct objects, which
// have no number to mark; it also bounds the walk's recursion.
constexpr int kMaxTreeDepth = 4096;

// ---- Memory per reader ----

// What MuPDF may keep of what it loaded (fonts, images) for later use.
// Enough for the fonts a run of pages shares; more only adds memory and
// time (on a 15,000-page document, 256 MiB per context took 23 s and
// 1.2 GB at peak, 32 MiB 18 s and 0.5 GB).
constexpr std::size_t kStoreBytes = std::size_t{32} << 20;
// A split draws nothing and loads fonts only to count their glyphs: on a
// 1,500-page document with scans, 8 MiB per reader split in the same time as
// 32 with 24 MiB less memory.
constexpr std::size_t kSplitStoreBytes = std::size_t{8} << 20;
// The subsets a reader keeps for later pages that draw the same glyphs.
constexpr std::size_t kKeptSubsetBytes = std::size_t{4} << 20;

// ---- Copying pages ----

// The copy recurses into every array and dictionary; deeper nesting than
// this (a crafted /Next chain, arrays nested thousands deep) fails the page
// rather than overflow the producer thread's stack (PagePipeline::kStackSize).
constexpr int kMaxCopyDepth = 20000;
// A content stream that decodes to more than this (a Flate bomb, say) is not
// read to its end when the names a page uses are sought: its names count as
// unknown, so the page keeps every resource. Bounds the time of the scan.
constexpr std::size_t kNameScanBytes = std::size_t{256} << 20;
// Bookmark levels followed below a part's outline; deeper entries are taken
// for a loop through direct objects.
constexpr int kMaxOutlineLevel = 256;
// Resources, forms and annotations followed from a page when its fonts are
// sought, as deep as real files go.
constexpr int kMaxFontScanDepth = 64;

// ---- The structure tree of a tagged file ----

// Elements and entries of their /K (marked content, references, elements
// below) read from a source's structure tree, once per reader. The tagged
// books of the test corpus hold about 40 a page; a 15,000-page book at 200
// a page, 3 million. Past this the tree is taken for a trap and the files
// go without it; it bounds the reader's tables (about 112 MiB) and the time
// of the one walk.
constexpr long kMaxStructureEntries = 1L << 22;
// /K arrays nested within each other that are followed: PDF has one level,
// so deeper ones are taken for a loop through direct objects.
constexpr int kMaxStructureNesting = 32;
// A page's /ParentTree array runs up to its largest marked-content number;
// numbers above twice those the page uses and this many more are left out
// of it, so a hostile number cannot make a vast array.
constexpr int kParentTreeSpareIds = 1024;

// ---- Counting the glyphs a page draws (font subsetting) ----

// A page whose content, forms, patterns and soft masks decode to more than
// this keeps its fonts whole: neither the count nor MuPDF's interpreter
// reads that much for one page.
constexpr std::size_t kGlyphContentBytes = std::size_t{64} << 20;
// Saved graphics states followed, and forms, patterns and soft masks within
// each other, as deep as real content goes; deeper keeps the fonts whole.
constexpr int kGlyphSavedStates = 256;
constexpr int kGlyphNesting = 64;
// Page contents remembered as already read, per reader.
constexpr std::size_t kGlyphReadOnceEntries = std::size_t{1} << 20;

// ---- Subsetting a font ----

// The font subsetters (src/fonts, a library of their own that knows nothing
// of MuPDF or of this header) keep their budgets in src/fonts/untrusted.h:
// a program above 64 MiB stays whole (kMaxProgramSize), and one font may take
// 16 million units of work, all the fonts of a page 64 million (kFontWork,
// kPageWork; a charstring operator, a subroutine call or a Type 1 token is a
// unit, a decoded byte a sixteenth).

// ---- Drawing thumbnails ----

// A thumbnail's time limit, also RenderLimits' default (page_render.h, a
// public header, which may not include this one): past it the page ends at
// its next operator.
constexpr std::chrono::milliseconds kThumbnailTime{1000};

// ---- Writing pages and parts ----

// A producer of the page pipeline stops early when the pages it has ready
// hold this many bytes (it always may have one ready), so pages of large
// scans and large parts do not pile up in memory.
constexpr std::size_t kPipelineAheadBytes = std::size_t{8} << 20;
// Under a size limit up to this, two candidate parts are built at once when
// there is a second reader; above it, one at a time, since a part being
// built takes about twice its size in memory.
constexpr std::uint64_t kTwoCandidatesUpTo = std::uint64_t{8} << 20;

}  // namespace quirewell::internal::budgets
