// The structure tree of a tagged source, cut to each page file and part: the
// elements with content on its pages and those above them, marked content and
// object references that lead to the file's own pages and annotations, the
// maps and the ID tree of the root, and a parent tree rebuilt for the file.
// Broken trees lose what cannot be carried, never the file.
#include <gtest/gtest.h>

#include <mupdf/pdf.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "copy/structure_tree.h"
#include "corpus.h"
#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

using nlohmann::json;
using test::ref;

// A tagged document being built: pages that each draw their words as
// marked content numbered from 0, and the structure objects a test adds.
struct TaggedPdf {
    test::PdfBuilder pdf;
    int font = 0;
    // Only a number is reserved here, because the pages name this object as /Parent while its
    // /Kids in turn name the pages. write() gives it its value, so a test has to call write() once
    // its own objects are set.
    int tree = 0;
    std::vector<int> pages;
    // Pasted as raw text just before the closing >> of the page dictionary, right after the
    // /StructParents number. An entry therefore starts with a space, as in " /Annots [...]", or
    // its name would run into that number.
    std::vector<std::string> page_extra;  // more entries of each page

    // `words[i]` are the texts of page i; word j is marked content j.
    explicit TaggedPdf(const std::vector<std::vector<std::string>>& words) {
        font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        tree = pdf.reserve();
        // Page numbers exist before the pages do, so a test can put them into /Pg of its elements
        // and finish the pages later with write().
        for (size_t i = 0; i < words.size(); ++i) pages.push_back(pdf.reserve());
        page_extra.assign(words.size(), "");
        contents_.resize(words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            std::string content;
            // Each word becomes a marked-content sequence of its own on its own line, 14 points
            // below the one before: words 0, 1 and 2 sit at heights 180, 166 and 152 of the
            // 200-point page. The number restarts at 0 on each page, so a marked content is
            // identified by page and number together.
            for (size_t j = 0; j < words[i].size(); ++j)
                content += "/Span << /MCID " + std::to_string(j) + " >> BDC BT /F1 12 Tf 10 " +
                           std::to_string(180 - 14 * j) + " Td (" + words[i][j] + ") Tj ET EMC\n";
            contents_[i] = pdf.add_stream(content);
        }
    }

    // Writes the file with `root` as the catalog's /StructTreeRoot (any PDF
    // value) and page i's /StructParents i.
    void write(const std::string& path, const std::string& root) {
        std::string kids;
        for (size_t i = 0; i < pages.size(); ++i) {
            kids += ref(pages[i]) + " ";
            // /StructParents equals the page index, so a test that writes its own /ParentTree
            // files page i under key i. Annotations that need keys take others, such as 7 and 8.
            pdf.set(pages[i], "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 200 200] /Contents " +
                                  ref(contents_[i]) + " /Resources << /Font << /F1 " + ref(font) +
                                  " >> >> /StructParents " + std::to_string(i) + page_extra[i] + " >>");
        }
        pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
        // `root` goes in unquoted and unchecked, so it can be a reference or a broken value.
        // /MarkInfo carries two entries so that a test can see the whole dictionary arrive in the
        // output and not just /Marked.
        const int catalog = pdf.add("<< /Type /Catalog /Pages " + ref(tree) +
                                    " /MarkInfo << /Marked true /Suspects false >> /StructTreeRoot " + root +
                                    " >>");
        pdf.write(path, catalog);
    }

private:
    std::vector<int> contents_;
};

// What poppler, which reads the structure apart from MuPDF, shows of it.
std::string struct_text(const std::string& path) {
    std::string out;
    // The exit status is dropped. Callers judge by the text alone, so if pdfinfo prints nothing
    // the result is an empty list of texts and the comparison in the test fails.
    test::run_command({"pdfinfo", "-struct-text", path}, &out);
    return out;
}

// The quoted texts of struct_text(), in order.
std::vector<std::string> texts_of(const std::string& struct_text) {
    std::vector<std::string> texts;
    std::istringstream lines(struct_text);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        // A line counts when nothing but spaces stands before its first quote and at least one
        // character lies between the quotes. So `  "Alpha"` gives Alpha, while `""` and a line
        // with words ahead of the quote are skipped. Taking the last quote as the end keeps quotes
        // inside the text, and a lone quote fails since open and close are then equal.
        if (open != std::string::npos && close > open + 1 && line.find_first_not_of(' ') == open)
            texts.push_back(line.substr(open + 1, close - open - 1));
    }
    return texts;
}

// Returns qpdf's exit status. qpdf uses a nonzero status for warnings as well as for errors, so a
// test that expects 0 rules out both.
int qpdf_check(const std::string& path) { return test::run_command({"qpdf", "--check", path}); }

// With no `ranges` the options stay at their defaults, which the tests here rely on to get one
// file per page. With "1-2,3-4" the result has two files, in the order of the ranges.
SplitResult split(const std::string& input, const std::string& out, const std::string& ranges = "") {
    SplitOptions options;
    if (!ranges.empty()) {
        options.parts.kind = PlanKind::Ranges;
        options.parts.value = ranges;
    }
    return split_pdf_file(input, out, {}, options);
}

// A structure element of a file written, read with qpdf.
struct FileTree {
    test::PdfJson doc;
    // References are strings in this JSON, so pages are compared by their reference text, and a
    // string has to be wrapped as json(...) before doc.resolve() can follow it. The index in this
    // list is the page index in the file written.
    std::vector<std::string> page_refs;

    explicit FileTree(const std::string& path) : doc(path) {
        // Takes the /Kids of the top /Pages node as the pages themselves. This holds for a flat
        // page tree; with nested nodes, page_refs would contain those nodes instead of pages.
        for (const json& kid : doc.resolve(doc.root().at("/Pages")).at("/Kids")) page_refs.push_back(kid);
    }
    bool tagged() const { return doc.root().contains("/StructTreeRoot"); }
    // at() throws when the catalog has no /StructTreeRoot, so tagged() comes first wherever a file
    // may have lost its structure.
    const json& root() const { return doc.resolve(doc.root().at("/StructTreeRoot")); }
    // The /K of an element as a list.
    json kids(const json& element) const {
        // A missing /K becomes an empty list and a single kid a list of one, so /K 0 and /K [0]
        // look the same to callers. Arrays within the array are left as they are, which lets a
        // test see whether the writer flattened them.
        const json k = doc.resolve(element.value("/K", json::array()));
        return k.is_array() ? k : json::array({k});
    }
    // The first element of type `type` below the root in document order; null
    // when there is none.
    json find(const std::string& type) const {
        // Depth first with an explicit stack. Visited elements are not recorded, so the walk ends
        // only if the tree has no cycle; the tests with looping sources use marked_content()
        // instead.
        std::vector<json> stack{root()};
        while (!stack.empty()) {
            const json element = stack.back();
            stack.pop_back();
            if (element.value("/S", "") == type) return element;
            const json k = kids(element);
            // Kids are pushed last to first so that the first is popped next. For kids H1, P, P
            // the stack yields H1 with all below it, then the first P, which is what makes the
            // result the first in document order.
            for (auto kid = k.rbegin(); kid != k.rend(); ++kid) {
                const json& resolved = doc.resolve(*kid);
                // Having /S is what marks an element here. Numbers, marked-content references and
                // object references carry none and are passed over.
                if (resolved.is_object() && resolved.contains("/S")) stack.push_back(resolved);
            }
        }
        return nullptr;
    }
    // Every marked content the tree holds: (page reference, number) and the
    // element reference holding it; checks that each element's /P leads back
    // to its parent.
    std::map<std::pair<std::string, int>, std::string> marked_content() const {
        std::map<std::pair<std::string, int>, std::string> found;
        std::vector<std::pair<std::string, std::string>> stack;  // element ref, parent ref
        // The kids of the root must be references, since each is stored as a string. Their
        // expected /P is the very reference by which the catalog names the root.
        for (const json& kid : kids(root())) stack.emplace_back(kid, doc.root().at("/StructTreeRoot"));
        std::set<std::string> seen;
        while (!stack.empty()) {
            const auto [element_ref, parent_ref] = stack.back();
            stack.pop_back();
            // EXPECT and not ASSERT throughout, because gtest's ASSERT macros return without a
            // value and cannot be used in a function that returns a map. A failed check is
            // reported and the walk goes on.
            EXPECT_TRUE(seen.insert(element_ref).second) << element_ref << " listed twice";
            const json& element = doc.resolve(json(element_ref));
            EXPECT_EQ(element.value("/P", ""), parent_ref);
            // A bare number is on the page its own element names in /Pg. Nothing is inherited from
            // the parent, so an element written with bare numbers but no /Pg fails the check
            // below.
            const std::string page = element.value("/Pg", "");
            for (const json& kid : kids(element)) {
                if (kid.is_number_integer()) {
                    EXPECT_NE(page, "") << "marked content without a page";
                    EXPECT_TRUE(found.emplace(std::make_pair(page, kid.get<int>()), element_ref).second)
                        << "marked content held twice";
                } else if (kid.is_object() && kid.value("/Type", "") == "/MCR") {
                    // A marked-content reference is looked up by its own /Pg with no fallback to
                    // the element's. If the writer left it out, the entry would be filed under an
                    // empty page and differ from the parent tree later.
                    EXPECT_TRUE(found
                                    .emplace(std::make_pair(kid.value("/Pg", ""), kid.at("/MCID").get<int>()),
                                             element_ref)
                                    .second)
                        << "marked content held twice";
                } else if (kid.is_object() && kid.value("/Type", "") == "/OBJR") {
                    EXPECT_NE(doc.resolve(kid.at("/Obj")).value("/Type", ""), "/Page")
                        << "a page is no object";
                } else if (kid.is_string() && doc.resolve(kid).contains("/S")) {
                    // A string that resolves to something with /S is a child element. It is queued
                    // with the current element as its expected parent, so a source with wrong /P
                    // entries must come out with right ones to pass.
                    stack.emplace_back(kid, element_ref);
                }
            }
        }
        return found;
    }
};

// The parent tree of a file written holds, under each page's
// /StructParents, the element of each of its marked contents, as the tree
// does, and nothing else; /ParentTreeNextKey follows its keys.
void expect_parent_tree_matches(const FileTree& file) {
    const json& tree = file.doc.resolve(file.root().at("/ParentTree"));
    // The parent tree is expected as one flat /Nums array, however many levels the source had;
    // at() throws if the writer produced /Kids instead.
    const json& nums = tree.at("/Nums");
    std::map<long long, json> keys;
    for (size_t i = 0; i + 1 < nums.size(); i += 2) {
        // /Nums alternates key and value, and keys must rise strictly, which also rules out
        // duplicates. ASSERT leaves this function at once, as the map would no longer mirror the
        // array.
        ASSERT_TRUE(keys.empty() || nums[i].get<long long>() > keys.rbegin()->first) << "keys sorted, once";
        keys[nums[i].get<long long>()] = file.doc.resolve(nums[i + 1]);
    }
    // The next key is one past the largest, not the number of keys: keys 0 and 7 give 8, and an
    // empty tree gives 0.
    EXPECT_EQ(file.root().at("/ParentTreeNextKey").get<long long>(),
              keys.empty() ? 0 : keys.rbegin()->first + 1);
    std::map<std::pair<std::string, int>, std::string> listed;
    for (const std::string& page_ref : file.page_refs) {
        const json& page = file.doc.resolve(json(page_ref));
        // A page without an array is skipped without complaint here. If the tree does hold marked
        // content on that page, the comparison at the end finds it in `held` but not in `listed`
        // and fails. Keys of annotations are not compared here, as only the pages are looked up.
        if (!page.contains("/StructParents") || !keys.count(page.at("/StructParents"))) continue;
        const json& array = keys[page.at("/StructParents")];
        // The array is indexed by marked-content number, so a null entry means that no element
        // holds that number, as with a gap between used numbers.
        for (size_t mcid = 0; mcid < array.size(); ++mcid)
            if (!array[mcid].is_null()) listed[{page_ref, static_cast<int>(mcid)}] = array[mcid];
    }
    // Numbers far past those a page uses stay out of the parent tree.
    auto held = file.marked_content();
    // erase() returns the iterator after the removed entry, so each branch moves on by one. This
    // matters for the source with number 2147483647: the element may keep it in /K, while number 0
    // of the same page still has to match.
    for (auto it = held.begin(); it != held.end();)
        it = it->first.second >= 1024 ? held.erase(it) : std::next(it);
    // Comparing whole maps checks both directions at once: a marked content missing from the
    // parent tree and a parent tree entry with no counterpart in the tree both fail.
    EXPECT_EQ(listed, held);
}

// Pages 1 to 4, with one paragraph running from page 2 onto page 3, and a
// parent tree of two levels (/Kids) as large files have.
std::string write_spanning(const std::string& path) {
    TaggedPdf doc({{"Alpha"}, {"Bravo", "Bravo2"}, {"Charlie"}, {"Delta"}});
    // The root and the document element are reserved first because parents and kids refer to each
    // other: each kid needs its parent's number for /P before the parent's /K can be written.
    const int root = doc.pdf.reserve();
    const int document = doc.pdf.reserve();
    const int h1 = doc.pdf.add("<< /Type /StructElem /S /H1 /P " + ref(document) + " /Pg " +
                               ref(doc.pages[0]) + " /K 0 >>");
    // The element's /Pg is page 2, so the bare 0 and 1 are Bravo and Bravo2. The third kid is also
    // number 0, but on page 3, and needs its own /Pg to say so.
    const int p = doc.pdf.add("<< /Type /StructElem /S /P /P " + ref(document) + " /Pg " + ref(doc.pages[1]) +
                              " /K [0 1 << /Type /MCR /Pg " + ref(doc.pages[2]) + " /MCID 0 >>] >>");
    const int last = doc.pdf.add("<< /S /P /P " + ref(document) + " /Pg " + ref(doc.pages[3]) + " /K 0 >>");
    doc.pdf.set(document, "<< /S /Document /P " + ref(root) + " /K [" + ref(h1) + " " + ref(p) + " " +
                              ref(last) + "] >>");
    // Key 1 lists the paragraph twice since page 2 has two marked contents in it, and key 2 in the
    // other node lists it once more for page 3.
    const int low = doc.pdf.add("<< /Limits [0 1] /Nums [0 [" + ref(h1) + "] 1 [" + ref(p) + " " + ref(p) +
                                "]] >>");
    const int high = doc.pdf.add("<< /Limits [2 3] /Nums [2 [" + ref(p) + "] 3 [" + ref(last) + "]] >>");
    doc.pdf.set(root, "<< /Type /StructTreeRoot /K " + ref(document) + " /ParentTree << /Kids [" + ref(low) +
                          " " + ref(high) + "] >> /ParentTreeNextKey 4 >>");
    doc.write(path, ref(root));
    return path;
}

// The cut between pages 2 and 3 runs through the paragraph. Each part must hold a copy of it with
// just the kids on its own pages, and the heading of page 1 must be missing from the second part.
TEST(StructureTree, AnElementSplitBetweenPartsIsInEachWithWhatIsOnItsPages) {
    test::TempDir tmp;
    const std::string input = write_spanning(tmp.file("in.pdf"));
    const SplitResult result = split(input, tmp.file("out"), "1-2,3-4");
    ASSERT_EQ(result.created_files.size(), 2u);
    const std::vector<std::vector<std::string>> expected = {{"Alpha", "Bravo", "Bravo2"},
                                                            {"Charlie", "Delta"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string& file = result.created_files[i];
        EXPECT_EQ(texts_of(struct_text(file)), expected[i]);
        EXPECT_EQ(qpdf_check(file), 0);
        const FileTree tree(file);
        ASSERT_TRUE(tree.tagged());
        expect_parent_tree_matches(tree);
        EXPECT_EQ(tree.doc.root().at("/MarkInfo"), json({{"/Marked", true}, {"/Suspects", false}}));
        EXPECT_FALSE(tree.find("/P").is_null()) << "the paragraph is in both parts";
        EXPECT_EQ(tree.find("/H1").is_null(), i == 1);
    }
    // The paragraph's piece on page 3 is an MCR in the source; in the second
    // part it leads to that part's first page.
    const FileTree second(result.created_files[1]);
    const json paragraph = second.find("/P");
    const json k = second.kids(paragraph);
    // Of the paragraph's three kids, 0 and 1 belong to page 2 and stay behind, leaving the
    // reference to page 3, which is the first page of this part.
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].value("/Pg", ""), second.page_refs[0]);

    // Page files: the paragraph on pages 2 and 3 only.
    const SplitResult pages = split(input, tmp.file("pages"));
    ASSERT_EQ(pages.created_files.size(), 4u);
    std::vector<std::string> all;
    for (const std::string& file : pages.created_files) {
        const FileTree tree(file);
        expect_parent_tree_matches(tree);
        for (const std::string& text : texts_of(struct_text(file))) all.push_back(text);
    }
    // The texts of the four page files in sequence equal those of the source. This works because
    // the source's structure order follows its page order, so cutting the paragraph moves no word.
    EXPECT_EQ(all, texts_of(struct_text(input)));
}

// Page 1 holds a link in the structure by an object reference, and an
// object reference to an annotation no page lists; page 2 a paragraph.
TEST(StructureTree, ObjectReferencesLeadToTheAnnotationsOfTheFile) {
    test::TempDir tmp;
    TaggedPdf doc({{"Link"}, {"Other"}});
    const int root = doc.pdf.reserve();
    const int link_element = doc.pdf.reserve();
    // /StructParent 7 leaves a gap after the page keys 0 and 1. A rebuilt parent tree therefore
    // has to cope with keys that do not follow each other.
    const int link = doc.pdf.add(
        "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0] /StructParent 7 "
        "/A << /S /URI /URI (https://example.com/) >> >>");
    // This annotation is left out of the page's /Annots below, yet the element and the parent tree
    // both refer to it. Its reference and key 8 must both be gone from the output.
    const int orphan = doc.pdf.add("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /StructParent 8 >>");
    doc.page_extra[0] = " /Annots [" + ref(link) + "]";
    doc.pdf.set(link_element, "<< /S /Link /P " + ref(root) + " /Pg " + ref(doc.pages[0]) +
                                  " /K [0 << /Type /OBJR /Obj " + ref(link) + " >> << /Type /OBJR /Obj " +
                                  ref(orphan) + " /Pg " + ref(doc.pages[0]) + " >>] >>");
    const int paragraph = doc.pdf.add("<< /S /P /P " + ref(root) + " /Pg " + ref(doc.pages[1]) + " /K 0 >>");
    doc.pdf.set(root, "<< /Type /StructTreeRoot /K [" + ref(link_element) + " " + ref(paragraph) +
                          "] /ParentTree << /Nums [0 [" + ref(link_element) + "] 1 [" + ref(paragraph) +
                          "] 7 " + ref(link_element) + " 8 " + ref(link_element) +
                          "] >> /ParentTreeNextKey 9 >>");
    const std::string input = tmp.file("in.pdf");
    doc.write(input, ref(root));
    const SplitResult result = split(input, tmp.file("out"));
    ASSERT_EQ(result.created_files.size(), 2u);

    const FileTree first(result.created_files[0]);
    const json link_copy = first.find("/Link");
    ASSERT_FALSE(link_copy.is_null());
    const json k = first.kids(link_copy);
    ASSERT_EQ(k.size(), 2u) << "the marked content and the link, not the annotation no page holds";
    const json page = first.doc.resolve(json(first.page_refs[0]));
    EXPECT_EQ(k[1].value("/Type", ""), "/OBJR");
    // Comparing the references, not the contents, shows that the structure and the page share one
    // annotation object. Two equal copies would fail here.
    EXPECT_EQ(k[1].at("/Obj"), page.at("/Annots")[0]);
    // The source's reference to the link has no /Pg of its own; the copy is expected to name the
    // page.
    EXPECT_EQ(k[1].at("/Pg"), first.page_refs[0]);
    const json nums = first.doc.resolve(first.root().at("/ParentTree")).at("/Nums");
    // Two pairs: key 0 for the page and key 7 for the link. An annotation's value is the element
    // itself, whereas a page's is an array of elements, hence the direct comparison of nums[3]
    // below.
    ASSERT_EQ(nums.size(), 4u);
    EXPECT_EQ(nums[2], 7);
    EXPECT_EQ(first.doc.resolve(nums[3]), link_copy);
    EXPECT_EQ(first.root().at("/ParentTreeNextKey"), 8);
    expect_parent_tree_matches(first);
    EXPECT_TRUE(first.find("/P").is_null());

    const FileTree second(result.created_files[1]);
    EXPECT_TRUE(second.find("/Link").is_null());
    EXPECT_FALSE(second.find("/P").is_null());
    expect_parent_tree_matches(second);
    for (const std::string& file : result.created_files) EXPECT_EQ(qpdf_check(file), 0);
}

// Roles, classes and IDs, alternate texts and languages, and /K arrays
// nested in each other: a page file keeps the maps, the attributes of its
// elements and the IDs of those it keeps.
TEST(StructureTree, MapsAttributesAndIdsComeAlongWithTheElements) {
    test::TempDir tmp;
    TaggedPdf doc({{"One", "Two", "Three"}, {"Four"}});
    const int root = doc.pdf.reserve();
    const int second = doc.pdf.reserve();
    const int attributes = doc.pdf.add("<< /O /Layout /Placement /Block >>");
    // The attributes are a separate object, /Ref points to an element on the other page, and /K
    // nests three numbers at different depths, so that each has its own way of getting lost in the
    // copy.
    const int first = doc.pdf.add("<< /S /Para /P " + ref(root) + " /Pg " + ref(doc.pages[0]) +
                                  " /ID (para-1) /C /Loud /A " + ref(attributes) + " /Ref [" + ref(second) +
                                  "]" +
                                  " /Alt (first words) /ActualText (One Two Three) /E (OTT) /Lang (en-GB) "
                                  "/T (Opening) /K [[0 [1]] [[2]]] >>");
    doc.pdf.set(second,
                "<< /S /Para /P " + ref(root) + " /Pg " + ref(doc.pages[1]) + " /ID (para-2) /K 0 >>");
    doc.pdf.set(root, "<< /Type /StructTreeRoot /K [" + ref(first) + " " + ref(second) +
                          "] /RoleMap << /Para /P >> /ClassMap << /Loud << /O /Layout /Color [1 0 0] >> >> "
                          "/IDTree << /Kids [<< /Limits [(para-1) (para-2)] /Names [(para-1) " +
                          ref(first) + " (para-2) " + ref(second) + "] >>] >> /ParentTree << /Nums [0 [" +
                          ref(first) + " " + ref(first) + " " + ref(first) + "] 1 [" + ref(second) +
                          "]] >> >>");
    const std::string input = tmp.file("in.pdf");
    doc.write(input, ref(root));
    const SplitResult result = split(input, tmp.file("out"));
    ASSERT_EQ(result.created_files.size(), 2u);

    const FileTree page1(result.created_files[0]);
    EXPECT_EQ(page1.root().at("/RoleMap"), json({{"/Para", "/P"}}));
    EXPECT_EQ(page1.doc.resolve(page1.root().at("/ClassMap")).at("/Loud").at("/Color"), json({1, 0, 0}));
    const json para = page1.find("/Para");
    ASSERT_FALSE(para.is_null());
    EXPECT_EQ(page1.kids(para), json({0, 1, 2})) << "nested arrays flattened in order";
    EXPECT_EQ(para.at("/C"), "/Loud");
    // The entry becomes null and the array keeps its length, so nothing refers to an element that
    // is not in this file.
    EXPECT_EQ(para.at("/Ref"), json::array({nullptr})) << "the element of page 2 stays behind";
    EXPECT_EQ(page1.doc.resolve(para.at("/A")).at("/Placement"), "/Block");
    for (const char* key : {"/Alt", "/ActualText", "/E", "/Lang", "/T", "/ID"})
        EXPECT_TRUE(para.contains(key)) << key;
    const json ids = page1.doc.resolve(page1.root().at("/IDTree")).at("/Names");
    // Name and element alternate in /Names, so two entries are one ID. The source's tree held both
    // IDs below /Kids; the copy is flat and holds para-1 alone.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(page1.doc.resolve(ids[1]), para);
    expect_parent_tree_matches(page1);
    EXPECT_EQ(texts_of(struct_text(result.created_files[0])),
              std::vector<std::string>({"One", "Two", "Three"}));

    const FileTree page2(result.created_files[1]);
    const json ids2 = page2.doc.resolve(page2.root().at("/IDTree")).at("/Names");
    ASSERT_EQ(ids2.size(), 2u);
    // The ID leads to the element as copied into this file, whose /Pg is this file's own page.
    EXPECT_EQ(page2.doc.resolve(ids2[1]).value("/Pg", ""), page2.page_refs[0]);
    EXPECT_EQ(page2.root().at("/RoleMap"), json({{"/Para", "/P"}}));
}

// Broken trees, each with a sound paragraph "Alpha" on page 1: the pages
// are written with what can be carried.
struct HostileTree {
    const char* name;
    // The structure root given the document, its number and the sound
    // paragraph's; objects may be added.
    std::string (*root)(TaggedPdf& doc, int root, int sound);
    // Whether files with page 1 still show "Alpha" in their structure. It is false where the root
    // is no dictionary and so gives no way to reach the paragraph.
    bool keeps_alpha;
};

std::string document_of(const std::string& kids) {
    // The parent tree is left empty on purpose of the cases built with this: the entries expected
    // in the output can then come only from the elements.
    return "<< /Type /StructTreeRoot /K [" + kids + "] /ParentTree << /Nums [] >> >>";
}

const HostileTree kHostileTrees[] = {
    {"ElementItsOwnDescendant",
     [](TaggedPdf& doc, int root, int sound) {
         // a holds b and b holds a, so following /K alone never ends. The sound paragraph hangs
         // below b although its /P names the root, so it is reached only by a walk that goes
         // through the loop once and continues.
         const int a = doc.pdf.reserve();
         const int b = doc.pdf.add("<< /S /Div /P " + ref(a) + " /Pg " + ref(doc.pages[1]) + " /K [" +
                                   ref(a) + " 0 " + ref(sound) + "] >>");
         doc.pdf.set(a, "<< /S /Sect /P " + ref(root) + " /K [" + ref(b) + "] >>");
         return document_of(ref(a));
     },
     true},
    {"ElementUnderTwoParents",
     [](TaggedPdf& doc, int root, int sound) {
         // The paragraph is listed by both sections. marked_content() accepts neither an element
         // listed twice nor a marked content held twice, so one of the two places has to win.
         const int one = doc.pdf.add("<< /S /Sect /P " + ref(root) + " /K " + ref(sound) + " >>");
         const int two = doc.pdf.add("<< /S /Sect /P " + ref(root) + " /K [" + ref(sound) + "] >>");
         return document_of(ref(one) + " " + ref(two));
     },
     true},
    {"KidsThatArePagesOrNoElements",
     [](TaggedPdf& doc, int root, int sound) {
         const int foreign = doc.pdf.add("<< /Type /Page /MediaBox [0 0 9 9] >>");  // in no page tree
         // Its /Pg is the font, and its kids are a marked content on a page outside the page tree,
         // object references to a page and to the structure root, a string, a name and a font.
         // None of them can be carried as content.
         const int odd = doc.pdf.add("<< /S /P /P " + ref(root) + " /Pg " + ref(doc.font) +
                                     " /K [0 << /Type /MCR /Pg " + ref(foreign) +
                                     " /MCID 0 >> << /Type /OBJR /Obj " + ref(doc.pages[1]) + " /Pg " +
                                     ref(doc.pages[0]) + " >> << /Type /OBJR /Obj " + ref(root) +
                                     " >> (text) /Name " + ref(doc.font) + "] >>");
         // The root lists pages, a font, itself and a number beside the sound paragraph, which
         // must still be found among them.
         return document_of(ref(doc.pages[0]) + " " + ref(foreign) + " " + ref(doc.font) + " " + ref(odd) +
                            " " + ref(sound) + " " + ref(root) + " 5");
     },
     true},
    {"ParentTreeWithWrongKeys",
     [](TaggedPdf& doc, int, int sound) {
         // The node is its own kid, and its /Nums has a string as value, a negative key and a last
         // key without a value. The paragraph is missing from it, so "Alpha" has to be recovered
         // from /K.
         const int loop = doc.pdf.reserve();
         doc.pdf.set(loop, "<< /Kids [" + ref(loop) + "] /Nums [0 (x) -4 null 1] >>");
         return "<< /Type /StructTreeRoot /K " + ref(sound) + " /ParentTree << /Kids [" + ref(loop) +
                "] /Nums [99 " + ref(sound) + "] >> /ParentTreeNextKey -3 >>";
     },
     true},
    {"RootThatIsNoDictionary", [](TaggedPdf&, int, int) -> std::string { return "[1 2 3]"; }, false},
    {"KidsArrayContainingItself",
     [](TaggedPdf& doc, int, int sound) {
         // The array contains itself directly, inside another array and as the kids of an element.
         // The paragraph comes last, so it is reached only if the walk gets past all three loops.
         const int kids = doc.pdf.reserve();
         doc.pdf.set(kids, "[" + ref(kids) + " [" + ref(kids) + "] << /S /Span /K " + ref(kids) + " >> " +
                               ref(sound) + "]");
         return "<< /Type /StructTreeRoot /K " + ref(kids) + " >>";
     },
     true},
    {"MarkedContentNumberFarPastThePage",
     [](TaggedPdf& doc, int root, int sound) {
         // 2147483647 is the largest 32-bit signed integer. A parent tree array reaching up to it
         // would need over two billion entries for a page that draws a single word.
         const int far = doc.pdf.add("<< /S /P /P " + ref(root) + " /Pg " + ref(doc.pages[1]) +
                                     " /K [0 2147483647] >>");
         return document_of(ref(sound) + " " + ref(far));
     },
     true},
};

class HostileStructure : public ::testing::TestWithParam<HostileTree> {};

TEST_P(HostileStructure, PagesAreWrittenWithWhatCanBeCarried) {
    const HostileTree& c = GetParam();
    test::TempDir tmp;
    TaggedPdf doc({{"Alpha"}, {"Bravo"}});
    const int root = doc.pdf.reserve();
    const int sound = doc.pdf.reserve();
    // The case builds its root while `sound` is just a reserved number; the paragraph's value is
    // set afterwards. Its /P is always the root, even in cases that hang it elsewhere.
    doc.pdf.set(root, c.root(doc, root, sound));
    doc.pdf.set(sound, "<< /S /P /P " + ref(root) + " /Pg " + ref(doc.pages[0]) + " /K 0 >>");
    const std::string input = tmp.file("in.pdf");
    doc.write(input, ref(root));
    // Three parts: page 1, page 2 and both together. Index 1 is therefore the one file without
    // page 1, and the one where "Alpha" must not appear.
    const SplitResult result = split(input, tmp.file("out"), "1,2,1-2");
    ASSERT_EQ(result.created_files.size(), 3u);
    const std::vector<std::string> source = {"Alpha", "Bravo"};  // poppler may not read a broken source
    for (size_t i = 0; i < result.created_files.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& file = result.created_files[i];
        EXPECT_EQ(qpdf_check(file), 0);
        const std::vector<std::string> texts = texts_of(struct_text(file));
        // Checks just that no foreign text turns up. That "Bravo" is present is not required, as
        // several cases have no element holding it.
        for (const std::string& text : texts)
            EXPECT_NE(std::find(source.begin(), source.end(), text), source.end()) << text;
        const bool has_alpha = std::find(texts.begin(), texts.end(), "Alpha") != texts.end();
        EXPECT_EQ(has_alpha, c.keeps_alpha && i != 1);
        const FileTree tree(file);
        // A file may come out untagged when nothing of the tree could be carried; the parent tree
        // is checked where there is one.
        if (tree.tagged()) expect_parent_tree_matches(tree);
    }
}

// gtest accepts only letters, digits and underscores in these names and needs them to be unique,
// so a new case must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Trees, HostileStructure, ::testing::ValuesIn(kHostileTrees),
                         [](const ::testing::TestParamInfo<HostileTree>& info) { return info.param.name; });

// A structure of a million elements (no content but one) on one page,
// as a trap would hold: read once, in bounded time.
TEST(StructureTree, AMillionElementsAreReadOnce) {
    test::TempDir tmp;
    TaggedPdf doc({{"Alpha"}, {"Bravo"}});
    const int root = doc.pdf.reserve();
    std::string kids;
    constexpr int kArrays = 1000;
    constexpr int kEach = 1000;
    std::string empty;
    // The elements are direct objects inside the arrays, 1000 in each of 1000 arrays. That makes a
    // million elements while the file gains only about a thousand numbered objects.
    for (int j = 0; j < kEach; ++j) empty += "<</S/Span>>";
    for (int i = 0; i < kArrays; ++i) kids += ref(doc.pdf.add("[" + empty + "]")) + " ";
    const int sound = doc.pdf.add("<< /S /P /P " + ref(root) + " /Pg " + ref(doc.pages[0]) + " /K 0 >>");
    // The sound paragraph stands after all the arrays, so finding "Alpha" in the output shows that
    // the whole million was read and not cut off.
    doc.pdf.set(root, "<< /Type /StructTreeRoot /K [" + kids + ref(sound) + "] >>");
    const std::string input = tmp.file("in.pdf");
    doc.write(input, ref(root));
    const auto start = std::chrono::steady_clock::now();
    const SplitResult result = split(input, tmp.file("out"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.created_files.size(), 2u);
    EXPECT_EQ(texts_of(struct_text(result.created_files[0])), std::vector<std::string>{"Alpha"});
    EXPECT_FALSE(FileTree(result.created_files[1]).tagged()) << "nothing of page 2 is in the tree";
    // The time goes into the test report as a property; no limit is asserted on it.
    RecordProperty("seconds", std::to_string(seconds));
}

// The structure tree of a file, read as a writer reads it, with `max_entries`.
class ReadTree {
public:
    ReadTree(const std::string& path, long max_entries) {
        ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        // On this and the other early return tree_ stays null, which is why the tests check tree()
        // before using it.
        if (!ctx_) return;
        pdf_document* pdf = nullptr;
        // fz_try is built on setjmp, so a local changed inside it has to be declared with fz_var
        // or its value may be lost when an error jumps to fz_catch.
        fz_var(pdf);
        fz_try(ctx_) { pdf = pdf_open_document(ctx_, path.c_str()); }
        fz_catch(ctx_) { pdf = nullptr; }
        pdf_ = pdf;
        if (!pdf_) return;
        const int len = pdf_xref_len(ctx_, pdf_);
        // Sized to the cross-reference table, one entry for each object number, and left unmarked
        // here. It is a member because the tree is handed a view of it.
        never_copy_.reset(len);
        tree_ = std::make_unique<internal::StructureTree>(ctx_);
        tree_->read(pdf_, internal::TableView<unsigned char>(&never_copy_), len, max_entries);
    }
    // The order matters: the tree was made with the context and read from the document, so it goes
    // first, then the document, and the context that both need goes last.
    ~ReadTree() {
        tree_.reset();
        if (ctx_) pdf_drop_document(ctx_, pdf_);
        fz_drop_context(ctx_);
    }
    const internal::StructureTree* tree() const { return tree_.get(); }

private:
    fz_context* ctx_ = nullptr;
    pdf_document* pdf_ = nullptr;
    internal::ObjectTable<unsigned char> never_copy_;
    std::unique_ptr<internal::StructureTree> tree_;
};

// The budget of entries read (budgets::kMaxStructureEntries): a tree of
// exactly that many is read, one of one more reads as empty.
TEST(StructureTree, EntriesPastTheBudgetDropTheTree) {
    test::TempDir tmp;
    TaggedPdf doc(std::vector<std::vector<std::string>>{{"Alpha", "Bravo"}});
    const int root = doc.pdf.reserve();
    // The root, two elements and their three entries: six.
    const int a = doc.pdf.add("<< /S /P /P " + ref(root) + " /Pg " + ref(doc.pages[0]) + " /K 0 >>");
    // The same number twice counts as two entries, so the budget measures what is read and not
    // what is distinct.
    const int b = doc.pdf.add("<< /S /P /P " + ref(root) + " /Pg " + ref(doc.pages[0]) + " /K [1 1] >>");
    doc.pdf.set(root, "<< /Type /StructTreeRoot /K [" + ref(a) + " " + ref(b) + "] >>");
    const std::string input = tmp.file("in.pdf");
    doc.write(input, ref(root));
    const ReadTree whole(input, 6);
    ASSERT_NE(whole.tree(), nullptr);
    // The root counts as an element, which makes three. The five items are the root's two kids,
    // the 0 of the first paragraph and the two 1s of the second; together with the root itself
    // they use up the budget of six.
    EXPECT_EQ(whole.tree()->elements().size(), 3u);
    EXPECT_EQ(whole.tree()->items().size(), 5u);
    const ReadTree over(input, 5);
    ASSERT_NE(over.tree(), nullptr);
    // With one entry too few the result is empty and not the part read so far, so no half tree
    // reaches the output.
    EXPECT_TRUE(over.tree()->empty());
    EXPECT_TRUE(over.tree()->items().empty());
}

// /K arrays are followed budgets::kMaxStructureNesting deep, no deeper.
TEST(StructureTree, KidsArraysAreFollowedToTheNestingLimit) {
    for (const int arrays :
         {internal::budgets::kMaxStructureNesting, internal::budgets::kMaxStructureNesting + 1}) {
        SCOPED_TRACE(arrays);
        test::TempDir tmp;
        TaggedPdf doc({{"Alpha"}});
        const int root = doc.pdf.reserve();
        // For a depth of 2 this gives "[[0]]": the one marked content sits in the innermost array
        // and is found only if each level is followed.
        const std::string k = std::string(static_cast<size_t>(arrays), '[') + "0" +
                              std::string(static_cast<size_t>(arrays), ']');
        const int p = doc.pdf.add("<< /S /P /P " + ref(root) + " /Pg " + ref(doc.pages[0]) + " /K " + k +
                                  " >>");
        doc.pdf.set(root, "<< /Type /StructTreeRoot /K " + ref(p) + " >>");
        const std::string input = tmp.file("in.pdf");
        doc.write(input, ref(root));
        // The full entry budget is passed so that the nesting limit is what decides the outcome.
        const ReadTree read(input, internal::budgets::kMaxStructureEntries);
        ASSERT_NE(read.tree(), nullptr);
        const auto& items = read.tree()->items();
        const bool found = std::any_of(items.begin(), items.end(), [](const internal::StructItem& item) {
            return item.kind == internal::StructItem::Mcid;
        });
        EXPECT_EQ(found, arrays == internal::budgets::kMaxStructureNesting);
    }
}

// A page's parent tree array reaches marked-content numbers up to twice
// those the page uses and budgets::kParentTreeSpareIds more, no further.
TEST(StructureTree, ParentTreeArraysStopPastTheSpareNumbers) {
    // The page uses two numbers, so the array may have 2 * 2 plus the spare count of entries.
    // Indexes start at 0, so the last one allowed is one less than that.
    const int last = 2 * 2 + internal::budgets::kParentTreeSpareIds - 1;  // the page uses 0 and one more
    for (const int mcid : {last, last + 1}) {
        SCOPED_TRACE(mcid);
        test::TempDir tmp;
        TaggedPdf doc({{"Alpha"}});
        const int root = doc.pdf.reserve();
        const int p = doc.pdf.add("<< /S /P /P " + ref(root) + " /Pg " + ref(doc.pages[0]) + " /K [0 " +
                                  std::to_string(mcid) + "] >>");
        doc.pdf.set(root, "<< /Type /StructTreeRoot /K " + ref(p) + " >>");
        const std::string input = tmp.file("in.pdf");
        doc.write(input, ref(root));
        const SplitResult result = split(input, tmp.file("out"));
        ASSERT_EQ(result.created_files.size(), 1u);
        const FileTree file(result.created_files[0]);
        const json nums = file.doc.resolve(file.root().at("/ParentTree")).at("/Nums");
        ASSERT_EQ(nums.size(), 2u);
        // At the limit the array runs from 0 to `last`, so it has last + 1 entries, mostly null.
        // One number further is left out entirely and the array shrinks to the single entry for
        // number 0.
        EXPECT_EQ(file.doc.resolve(nums[1]).size(), mcid == last ? static_cast<size_t>(last) + 1 : 1u);
    }
}

TEST(StructureTree, AnUntaggedSourceGivesFilesWithoutStructure) {
    test::TempDir tmp;
    const std::string input = tmp.file("in.pdf");
    test::write_simple_pdf(input, 3);
    const SplitResult result = split(input, tmp.file("out"), "1-2,3");
    ASSERT_EQ(result.created_files.size(), 2u);
    for (const std::string& file : result.created_files) {
        const test::PdfJson doc(file);
        EXPECT_FALSE(doc.root().contains("/StructTreeRoot"));
        // /MarkInfo must be absent too: a file that claims to be marked but has no structure would
        // mislead a reader.
        EXPECT_FALSE(doc.root().contains("/MarkInfo"));
    }
}

// Real tagged files: the page files together show what the source's
// structure shows (poppler's reading), each only pieces of it (an element
// split between pages shows its words on each).
TEST(StructureTree, TaggedCorpusFilesKeepTheirStructureTextAcrossPageFiles) {
    const std::vector<test::CorpusFile> corpus = test::load_corpus();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    for (const char* name : {"pdfcpu-adobe_supplement_iso32000_1.pdf", "pypdf-GeoBase_UML.pdf"}) {
        SCOPED_TRACE(name);
        const auto it = std::find_if(corpus.begin(), corpus.end(),
                                     [&](const test::CorpusFile& f) { return f.name == name; });
        ASSERT_NE(it, corpus.end());
        const std::string input = test::corpus_path(*it);
        test::TempDir tmp;
        const SplitResult result = split(input, tmp.file("out"));
        const std::string source_text = struct_text(input);
        const std::vector<std::string> source = texts_of(source_text);
        size_t source_chars = 0;
        for (const std::string& text : source) source_chars += text.size();
        size_t chars = 0;
        for (const std::string& file : result.created_files) {
            for (const std::string& text : texts_of(struct_text(file))) {
                // A text from a page file may be just a piece of the source's element, so it is
                // searched for in the whole output of pdfinfo and not compared with single texts.
                EXPECT_NE(source_text.find(text), std::string::npos) << file << ": " << text;
                chars += text.size();
            }
            EXPECT_EQ(qpdf_check(file), 0) << file;
        }
        // The share is checked in whole numbers: with 1000 characters in the source, the page
        // files together need at least 950. There is no upper bound.
        EXPECT_GE(chars * 100, source_chars * 95) << chars << " of " << source_chars;
    }
}

}  // namespace
}  // namespace quirewell
