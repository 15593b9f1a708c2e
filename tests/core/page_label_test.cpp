// Each page file carries its page's label: page 3 of a book numbered i, ii,
// then ... still reads "A-5" in a viewer.
#include <gtest/gtest.h>

#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

using test::ref;

// Builds a five-page book whose label tree holds three ranges, splits it, and reads each page
// file's own label tree back as JSON. A source range labels later pages by counting on, but a page
// file holds one page, so its label has to be worked out for that page: page 4 sits one past the
// range that starts at 5 and must say 6.
TEST(PageLabels, EachPageFileCarriesItsLabelAsOneRange) {
    test::TempDir dir;
    const std::string input = dir.path().string() + "/book.pdf";
    test::PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    std::string kids;
    for (int i = 0; i < 5; ++i)
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] >>")) + " ";
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>");
    // The ranges in a tree of two leaves, as long documents keep them.
    const int front = pdf.add("<< /Limits [0 0] /Nums [0 << /S /r >>] >>");
    // /Limits names the lowest and highest keys in a leaf, not the pages it labels. Page 2 (index
    // 1) is in neither leaf's limits and still takes its label from key 0 in the first one.
    const int body = pdf.add("<< /Limits [2 4] /Nums [2 << /S /D /P (A-) /St 5 >> 4 << /P (Index) >>] >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " /PageLabels << /Kids [" + ref(front) + " " +
                         ref(body) + "] >> >>");
    pdf.write(input, catalog);

    struct Expected {
        const char* style;
        const char* prefix;
        int start;
    };
    // The "u:" is the mark the JSON form puts before a text string. An empty string stands for a
    // key that is absent, as for /S on the last page, which has a prefix and no number.
    const Expected expected[] = {
        {"/r", "", 1}, {"/r", "", 2}, {"/D", "u:A-", 5}, {"/D", "u:A-", 6}, {"", "u:Index", 1}};
    const SplitResult result = split_pdf_file(input, dir.path().string() + "/out");
    ASSERT_EQ(result.created_files.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        test::PdfJson out(result.created_files[i]);
        const auto& labels = out.resolve(out.root().at("/PageLabels"));
        const auto& nums = out.resolve(labels.at("/Nums"));
        // /Nums is a flat list of key and value, so one range makes two elements, and its key must
        // be 0, the file's only page.
        ASSERT_EQ(nums.size(), 2u);
        EXPECT_EQ(nums.at(0), 0);
        const auto& label = out.resolve(nums.at(1));
        EXPECT_EQ(label.value("/S", ""), expected[i].style);
        EXPECT_EQ(label.value("/P", ""), expected[i].prefix);
        // The fallback is 0, which no case expects, so a file that leaves out /St fails even where
        // the number is 1.
        EXPECT_EQ(label.value("/St", 0), expected[i].start);
    }
}

TEST(PageLabels, DocumentsWithoutLabelsGiveFilesWithoutLabels) {
    test::TempDir dir;
    const std::string input = dir.path().string() + "/plain.pdf";
    test::write_simple_pdf(input, 2);
    const SplitResult result = split_pdf_file(input, dir.path().string() + "/out");
    for (const auto& file : result.created_files)
        EXPECT_FALSE(test::PdfJson(file).root().contains("/PageLabels"));
}

}  // namespace
}  // namespace quirewell
