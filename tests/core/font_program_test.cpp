// A font program read for subsetting is a view of MuPDF's buffer, not a copy:
// the program must hold that buffer itself, so that its bytes stay readable
// after whoever handed the buffer in has dropped it, and after a move.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "pdf_fonts/font_programs.h"
#include "base/guard.h"
#include "pdf_builder.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

std::string text_of(fonts::ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(FontProgram, HoldsTheBufferItViews) {
    test::TempDir dir;
    test::PdfBuilder pdf;
    const std::string stored = "a program as the file stores it, long enough to be freed on its own";
    const int program_num = pdf.add_stream(stored, "/Length1 10 /Length2 20 /Length3 0");
    const int pages = pdf.add("<< /Type /Pages /Kids [] /Count 0 >>");
    const int root = pdf.add("<< /Type /Catalog /Pages " + test::ref(pages) + " >>");
    const std::string path = dir.file("program.pdf");
    pdf.write(path, root);

    internal::Context context;
    fz_context* ctx = context.get();
    pdf_document* doc = nullptr;
    internal::guarded(ctx, [&] { doc = pdf_open_document(ctx, path.c_str()); });

    {
        // Decoded from the file by the read.
        const std::optional<internal::FontProgram> program = internal::FontPrograms::read(ctx, doc,
                                                                                          program_num);
        ASSERT_TRUE(program);
        EXPECT_EQ(text_of(program->bytes()), stored);
        EXPECT_EQ(program->lengths[0], 10u);
        EXPECT_EQ(program->lengths[1], 20u);
    }
    {
        // Handed in as a loaded font's buffer, which its owner drops at once.
        const std::string decoded = "the same program as a loaded font holds it, decoded once before";
        fz_buffer* buffer = nullptr;
        internal::guarded(ctx, [&] {
            buffer = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size());
        });
        std::optional<internal::FontProgram> program = internal::FontPrograms::read(ctx, doc, program_num,
                                                                                    buffer);
        internal::guarded(ctx, [&] { fz_drop_buffer(ctx, buffer); });
        ASSERT_TRUE(program);
        internal::FontProgram moved = std::move(*program);
        program.reset();
        EXPECT_EQ(text_of(moved.bytes()), decoded);
        internal::FontProgram assigned = internal::FontPrograms::read(ctx, doc, program_num).value();
        assigned = std::move(moved);
        EXPECT_EQ(text_of(assigned.bytes()), decoded);
    }
    internal::guarded(ctx, [&] { pdf_drop_document(ctx, doc); });
}

}  // namespace
}  // namespace quirewell
