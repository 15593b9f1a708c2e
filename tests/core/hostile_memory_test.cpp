// Files whose cross-reference tables name object numbers far past the objects
// they hold: a few kilobytes that would make MuPDF and the engine allocate
// for millions of objects. Memory must follow the objects that exist, and a
// file whose tables alone would pass the limit is refused before they are
// built.
#include <gtest/gtest.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/budgets.h"
#include "copy/part_writer.h"
#include "source/source_document.h"
#include "quirewell/page_render.h"
#include "run/pdf_source.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

constexpr int kPages = 16;

// How a test file lists its objects.
struct Shape {
    std::int64_t free_entry = 0;     // a classic table also lists this number, as free
    std::int64_t index_entry = 0;    // a cross-reference stream's /Index also lists this number
    std::int64_t far_object = 0;     // an object of this number is in the file and in its table
    std::int64_t loose_object = 0;   // an object of this number is in the file, in no table
    bool broken_startxref = false;   // startxref leads nowhere: the table must be rebuilt
    bool misplaced_page = false;     // the table gives page 1 a wrong offset
    std::int64_t older_section = 0;  // an update on top of a table that names up to this number
    bool update_lists_all = false;   // ... whose own section lists every number below it
    const char* tree_count = nullptr;  // the page tree's /Count, when not the true one
    bool comment_in_header = false;  // the loose object's header has a comment before "obj"
    std::size_t padding = 0;         // bytes of comment after the header, for a file that large
};

// A PDF of kPages pages (each a square of its own size) whose cross-reference
// sections have `shape`.
void write_pdf(const std::string& path, const Shape& shape) {
    std::map<std::int64_t, std::string> bodies;
    std::string kids;
    int next = 3;
    for (int i = 0; i < kPages; ++i) {
        const std::string content = std::to_string(10 + 5 * i);
        const std::string ops = "0 0 " + content + " " + content + " re f";
        bodies[next] = "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
        bodies[next + 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                           std::to_string(next) + " 0 R >>";
        kids += std::to_string(next + 1) + " 0 R ";
        next += 2;
    }
    bodies[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    bodies[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " +
                (shape.tree_count ? shape.tree_count : std::to_string(kPages)) + " >>";
    if (shape.far_object) bodies[shape.far_object] = "<< /Far true >>";
    if (shape.loose_object) bodies[shape.loose_object] = "<< /Loose true >>";

    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    for (std::size_t line = 0; line < shape.padding; line += 100) out += "%" + std::string(98, '-') + "\n";
    std::map<std::int64_t, size_t> offsets;
    for (const auto& [num, body] : bodies) {
        offsets[num] = out.size();
        const bool comment = shape.comment_in_header && num == shape.loose_object;
        out += std::to_string(num) + (comment ? " 0 % written by hand\nobj\n" : " 0 obj\n") + body +
               "\nendobj\n";
    }
    if (shape.misplaced_page) offsets[4] += 3;
    const auto entry = [](size_t ofs, char type) {
        char line[32];
        snprintf(line, sizeof line, "%010zu %05d %c \n", ofs, type == 'f' ? 65535 : 0, type);
        return std::string(line);
    };
    std::string trailer_extra;
    if (shape.older_section) {
        // The first version's table names up to older_section; the update
        // that follows lists the catalog again (and, when honest, every
        // number up to its own).
        const size_t older = out.size();
        out += "xref\n0 1\n" + entry(0, 'f') + std::to_string(shape.older_section) + " 1\n" + entry(0, 'f') +
               "trailer\n<< /Size " + std::to_string(shape.older_section + 1) + " /Root 1 0 R >>\n";
        trailer_extra = " /Prev " + std::to_string(older);
    }
    const size_t xref = out.size();
    if (shape.index_entry) {
        const int stream_num = next;
        std::string rows;
        const auto row = [&rows](int type, size_t field) {
            rows += static_cast<char>(type);
            for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xff);
            rows += '\0';
        };
        row(0, 0);
        for (int num = 1; num < next; ++num) row(1, offsets[num]);
        row(1, xref);
        row(0, 0);
        out += std::to_string(stream_num) + " 0 obj\n<< /Type /XRef /W [1 4 1] /Index [0 " +
               std::to_string(next + 1) + " " + std::to_string(shape.index_entry) + " 1] /Size " +
               std::to_string(shape.index_entry + 1) + " /Root 1 0 R /Length " + std::to_string(rows.size()) +
               " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    } else {
        const int listed = shape.update_lists_all ? static_cast<int>(shape.older_section) + 1 : next;
        out += "xref\n0 " + std::to_string(listed) + "\n" + entry(0, 'f');
        for (int num = 1; num < listed; ++num) out += num < next ? entry(offsets[num], 'n') : entry(0, 'f');
        std::int64_t size = listed;
        for (std::int64_t num : {shape.free_entry, shape.far_object}) {
            if (!num) continue;
            out += std::to_string(num) + " 1\n" + entry(num == shape.far_object ? offsets[num] : 0,
                                                        num == shape.far_object ? 'n' : 'f');
            size = std::max(size, num + 1);
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" + trailer_extra + " >>\n";
    }
    out += "startxref\n" + std::to_string(shape.broken_startxref ? xref + 3 : xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out;
}

// The process's peak resident memory since the last reset_peak(), from
// Linux's high-water mark, which writing 5 to clear_refs resets.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::uint64_t peak_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// What a test may see beyond the tables it expects. AddressSanitizer adds
// its shadow memory, red zones and freed blocks held back from reuse;
// ThreadSanitizer's shadow is several times the memory itself, so no bound
// on it would tell one reader from two.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsMeaningful = false;
#else
constexpr bool kPeakIsMeaningful = true;
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kSlack = std::uint64_t{32} << 20;
#else
constexpr std::uint64_t kSlack = std::uint64_t{12} << 20;
#endif

// What MuPDF 1.21 keeps per object number: its entry and its section index.
constexpr std::uint64_t kPerNumber = sizeof(pdf_xref_entry) + sizeof(int);

// Padding that makes a file large enough to name numbers up to `far`
// honestly: MuPDF's tables for them, even rebuilt, stay within what a file
// of that size may take.
std::size_t padding_for(std::int64_t far) {
    const std::uint64_t tables = static_cast<std::uint64_t>(far + 1) * (kPerNumber + sizeof(pdf_xref_entry));
    return static_cast<std::size_t>(tables / internal::budgets::kXrefBytesPerFileByte) + 4096;
}

// A file that names objects in the millions but is otherwise honest splits
// as any other, with memory for what it holds: MuPDF's one table, not two
// readers' copies of it, and the engine's tables in blocks of what is used.
TEST(SparseXref, SplitsWithMemoryForTheObjectsItHolds) {
    struct Case {
        const char* name;
        Shape shape;
    };
    const std::int64_t far = 1600000;  // 70 MB of MuPDF's tables: one reader only
    const Case cases[] = {
        {"free entry", [&] { Shape s; s.free_entry = far; return s; }()},
        {"stream index", [&] { Shape s; s.index_entry = far; return s; }()},
        {"far object", [&] { Shape s; s.far_object = far; return s; }()},
        {"rebuilt table", [&] { Shape s; s.loose_object = far; s.broken_startxref = true; return s; }()},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string input = dir.file("sparse.pdf");
        c.shape.padding = padding_for(far);
        write_pdf(input, c.shape);
        reset_peak();
        const std::uint64_t before = peak_bytes();
        SplitOptions options;
        const SplitResult result = split_pdf_file(input, dir.file("out"), nullptr, options);
        EXPECT_EQ(result.total_pages, kPages);
        EXPECT_EQ(result.created_files.size(), static_cast<size_t>(kPages));
        // MuPDF's table once (twice while a broken one is rebuilt), and
        // little else: two readers, or the engine's tables sized by the
        // numbers (17 bytes each per reader), would pass this.
        const std::uint64_t tables = far * (c.shape.broken_startxref ? kPerNumber + 40 : kPerNumber);
        if (kPeakIsMeaningful) {
            EXPECT_LT(peak_bytes() - before, tables + kSlack);
        }
        // The page count agrees with the split, though the table is long.
        EXPECT_EQ(count_pdf_pages(input), kPages);
    }
}

// The engine's own tables take blocks of the numbers used, however far the
// numbers reach.
TEST(SparseXref, EngineTablesFollowTheObjectsUsed) {
    test::TempDir dir;
    const std::string input = dir.file("sparse.pdf");
    Shape shape;
    shape.far_object = 2000000;
    write_pdf(input, shape);
    // A small file: its tables may take as much as any file's.
    internal::SourceDocument source(input, "", internal::SourceDocument::Use::Split,
                                    internal::budgets::kXrefBytesLimit);
    internal::PartWriter writer(source);
    PageOptions options;
    writer.part_file(0, kPages - 1, options);
    EXPECT_EQ(source.page_count(), kPages);
    EXPECT_LT(writer.table_bytes(), size_t{64} << 10);
    EXPECT_GE(source.xref_bytes(), 2000000 * kPerNumber);
}

// A count that the page tree claims is taken only when the file holds that
// many objects, not when its table merely names them.
TEST(SparseXref, CountIsTheSplitsWhenTheTreeClaimsMore) {
    test::TempDir dir;
    const std::string input = dir.file("sparse.pdf");
    Shape shape;
    shape.free_entry = 2000000;
    shape.tree_count = "100000";
    shape.padding = padding_for(shape.free_entry);
    write_pdf(input, shape);
    EXPECT_EQ(count_pdf_pages(input), kPages);
}

// The limit on MuPDF's tables, at its edge: a file whose tables take exactly
// the limit opens, one byte less refuses it with a message that says why,
// before the tables are built (no time, no memory) where the sections can be
// read, and as soon as a repair built them otherwise.
TEST(XrefLimit, OpensAtTheLimitAndRefusesPastIt) {
    struct Case {
        const char* name;
        Shape shape;
        std::uint64_t bytes;  // what the limit is measured against
        const char* says;
    };
    const std::int64_t far = 100000;
    const Case cases[] = {
        {"free entry", [&] { Shape s; s.free_entry = far; return s; }(), (far + 1) * kPerNumber,
         "names objects up to 100,000 in a cross-reference table of 36 entries"},
        {"stream index", [&] { Shape s; s.index_entry = far; return s; }(), (far + 1) * kPerNumber,
         "names objects up to 100,000 in a cross-reference table of"},
        // An update: its own table is made whole, the older one keeps its
        // two entries.
        {"update", [&] { Shape s; s.older_section = far; s.update_lists_all = true; return s; }(),
         (far + 1) * kPerNumber + 2 * sizeof(pdf_xref_entry),
         "names objects up to 100,000 in a cross-reference table of 100,003 entries"},
        // Rebuilding makes the table twice over.
        {"rebuilt table", [&] { Shape s; s.loose_object = far; s.broken_startxref = true; return s; }(),
         (far + 1) * (kPerNumber + sizeof(pdf_xref_entry)), "names objects up to 100,000 but holds 35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string input = dir.file("edge.pdf");
        write_pdf(input, c.shape);
        EXPECT_EQ(internal::SourceDocument(input, "", internal::SourceDocument::Use::Split, c.bytes).page_count(),
                  kPages);
        try {
            internal::SourceDocument(input, "", internal::SourceDocument::Use::Split, c.bytes - 1);
            ADD_FAILURE() << "opened past the limit";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("cross-reference table alone would take"), std::string::npos);
        }
    }
}

// Without a limit given, a file's tables may take 64 bytes for each byte of
// the file, and 32 MiB whatever its size: at that edge the file opens, one
// number past it is refused.
TEST(XrefLimit, FollowsTheFileSize) {
    struct Case {
        const char* name;
        std::size_t padding;
        // The number is an object's, and the table is rebuilt from the
        // objects (twice over while it is); else a free entry of the table.
        bool rebuilt;
    };
    const Case cases[] = {
        {"a small file: the floor", 0, false},
        {"a small file whose table is rebuilt", 0, true},
        {"a file of 1 MiB", std::size_t{1} << 20, false},
        {"a file of 1 MiB whose table is rebuilt", std::size_t{1} << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string input = dir.file("edge.pdf");
        const std::uint64_t per_number = c.rebuilt ? kPerNumber + sizeof(pdf_xref_entry) : kPerNumber;
        Shape shape;
        shape.padding = c.padding;
        shape.broken_startxref = c.rebuilt;
        std::int64_t& far = c.rebuilt ? shape.loose_object : shape.free_entry;
        // The highest number the file's size allows; its digits are part of
        // the size, so a few rounds settle it. (No file here reaches the
        // size at which the largest limit takes over.)
        const auto limit_of_file = [&] {
            return std::max(internal::budgets::kXrefBytesFloor,
                            std::filesystem::file_size(input) * internal::budgets::kXrefBytesPerFileByte);
        };
        far = 100000;
        for (int round = 0; round < 3; ++round) {
            write_pdf(input, shape);
            far = static_cast<std::int64_t>(limit_of_file() / per_number) - 1;
        }
        write_pdf(input, shape);
        const std::uint64_t limit = limit_of_file();
        ASSERT_LE(static_cast<std::uint64_t>(far + 1) * per_number, limit);
        ASSERT_GT(static_cast<std::uint64_t>(far + 2) * per_number, limit);
        EXPECT_EQ(count_pdf_pages(input), kPages);

        far += 1;
        write_pdf(input, shape);
        ASSERT_EQ(limit_of_file(), limit);
        try {
            count_pdf_pages(input);
            ADD_FAILURE() << "opened past the limit";
        } catch (const SplitError& e) {
            EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
            EXPECT_NE(std::string(e.what()).find("a file of its size may take"), std::string::npos)
                << e.what();
        }
    }
}

// A few kilobytes that name an object in the millions cannot hold that many
// objects: every way in refuses them at once, before MuPDF builds tables for
// them, whether the search before opening reads the object's header or not
// (MuPDF's own repair then meets the number, on opening or in the walk).
TEST(XrefLimit, ASmallFileNamingMillionsIsRefusedBeforeItsTables) {
    struct Case {
        const char* name;
        bool comment_in_header;  // the search before opening does not read the header
        bool in_the_walk;        // the table is read whole, and rebuilt when page 1 cannot be loaded
    };
    const Case cases[] = {
        {"rebuilt on opening", false, false},
        {"a header the search misses, rebuilt on opening", true, false},
        {"a header the search misses, rebuilt in the walk", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string input = dir.file("millions.pdf");
        Shape shape;
        shape.loose_object = 2943468;  // 247 MB of tables while they are rebuilt
        shape.comment_in_header = c.comment_in_header;
        shape.misplaced_page = c.in_the_walk;
        shape.broken_startxref = !c.in_the_walk;
        write_pdf(input, shape);
        const auto refused = [](const SplitError& e) {
            EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
            EXPECT_NE(std::string(e.what()).find("millions.pdf"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("cross-reference table alone would take"), std::string::npos)
                << e.what();
        };
        reset_peak();
        const std::uint64_t before = peak_bytes();
        try {
            count_pdf_pages(input);
            ADD_FAILURE() << "counted";
        } catch (const SplitError& e) {
            refused(e);
        }
        try {
            split_pdf_file(input, dir.file("out"), nullptr, SplitOptions());
            ADD_FAILURE() << "split";
        } catch (const SplitError& e) {
            refused(e);
        }
        PageRenderer renderer;
        EXPECT_THROW(renderer.render(input, "", 0, 64, 64), RenderError);
        if (kPeakIsMeaningful) {
            EXPECT_LT(peak_bytes() - before, std::uint64_t{16} << 20);
        }
    }
}

// A table MuPDF rebuilds in the middle of a walk (the table gave a page a
// wrong offset) is checked against the limit once it is built.
TEST(XrefLimit, ChecksATableRebuiltWhileReading) {
    test::TempDir dir;
    const std::string input = dir.file("misplaced.pdf");
    Shape shape;
    shape.misplaced_page = true;
    shape.loose_object = 100000;
    write_pdf(input, shape);
    EXPECT_EQ(internal::SourceDocument(input, "").page_count(), kPages);
    try {
        internal::SourceDocument(input, "", internal::SourceDocument::Use::Split, 100000 * kPerNumber / 2);
        ADD_FAILURE() << "opened past the limit";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
        EXPECT_NE(std::string(e.what()).find("names objects up to 100,000 but holds"), std::string::npos)
            << e.what();
    }
}

// A table read whole is rebuilt all the same when one of its objects cannot
// be loaded, from every object in the file: a file that holds an object
// numbered in the millions outside its table is refused before MuPDF builds
// a table that long.
TEST(XrefLimit, AFarObjectOutsideTheTableIsCountedBeforeARepair) {
    test::TempDir dir;
    const std::string input = dir.file("loose.pdf");
    Shape shape;
    shape.loose_object = 4000000;
    shape.misplaced_page = true;
    write_pdf(input, shape);
    reset_peak();
    const std::uint64_t before = peak_bytes();
    try {
        split_pdf_file(input, dir.file("out"), nullptr, SplitOptions());
        ADD_FAILURE() << "split";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
        EXPECT_NE(std::string(e.what()).find("names objects up to 4,000,000"), std::string::npos) << e.what();
    }
    if (kPeakIsMeaningful) {
        EXPECT_LT(peak_bytes() - before, std::uint64_t{16} << 20);
    }
}

// Files naming the largest object number PDF allows are refused by every way
// in (count, plan, split, thumbnails) at once, without MuPDF's tables.
TEST(XrefLimit, EveryWayInRefusesTheLargestNumberAtOnce) {
    test::TempDir dir;
    const std::string input = dir.file("huge.pdf");
    Shape shape;
    shape.free_entry = 8388600;
    write_pdf(input, shape);
    reset_peak();
    const std::uint64_t before = peak_bytes();
    const auto start = std::chrono::steady_clock::now();
    const auto refused = [](const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
        EXPECT_NE(std::string(e.what()).find("names objects up to 8,388,600"), std::string::npos) << e.what();
    };
    try {
        count_pdf_pages(input);
        ADD_FAILURE() << "counted";
    } catch (const SplitError& e) {
        refused(e);
    }
    try {
        plan_pdf_split(input, SplitOptions());
        ADD_FAILURE() << "planned";
    } catch (const SplitError& e) {
        refused(e);
    }
    try {
        split_pdf_file(input, dir.file("out"), nullptr, SplitOptions());
        ADD_FAILURE() << "split";
    } catch (const SplitError& e) {
        refused(e);
    }
    PageRenderer renderer;
    EXPECT_THROW(renderer.render(input, "", 0, 64, 64), RenderError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (kPeakIsMeaningful) {
        EXPECT_LT(peak_bytes() - before, std::uint64_t{16} << 20);
    }
}

// An update whose older section names numbers that no section lists makes
// MuPDF fill them in one at a time, copying its table each time; an honest
// update lists them, and costs nothing.
TEST(XrefLimit, UnlistedNumbersBelowAnOlderSection) {
    test::TempDir dir;
    const std::string hostile = dir.file("unlisted.pdf");
    Shape shape;
    shape.older_section = 60000;  // 72 GB of copying
    write_pdf(hostile, shape);
    const auto start = std::chrono::steady_clock::now();
    try {
        count_pdf_pages(hostile);
        ADD_FAILURE() << "counted";
    } catch (const SplitError& e) {
        EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
        EXPECT_NE(std::string(e.what()).find("leave 59,965 object numbers up to 60,000 unlisted"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    const std::string honest = dir.file("listed.pdf");
    shape.update_lists_all = true;
    write_pdf(honest, shape);
    EXPECT_EQ(count_pdf_pages(honest), kPages);
}

}  // namespace
}  // namespace quirewell
