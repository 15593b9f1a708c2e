// What page files and parts keep of the document as a whole: how viewers
// open it, its metadata, and what PDF/A asks of a file.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "copy/document_settings.h"
#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/output_naming.h"
#include "quirewell/pdf_splitter.h"
#include "temp_dir.h"

namespace quirewell::test {
namespace {

using internal::xmp_with_instance_id;

// Tests the rewriting of XMP text on plain strings first, then builds whole documents with
// write_settings_pdf, splits them and reads the catalog, trailer and metadata of the files
// written. This packet feeds both: it is direct input to the first test and the default metadata
// of the built documents. Its uuid:old is the value that a rewritten packet must no longer carry,
// and its pdfaid:part shows that the rest survived. It quotes attributes with single quotes, and
// instance_id matches only that form.
const char kXmp[] =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
    "<rdf:Description rdf:about='' xmlns:xapMM='http://ns.adobe.com/xap/1.0/mm/' "
    "xapMM:DocumentID='uuid:doc' xapMM:InstanceID='uuid:old'/>\n"
    "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2' "
    "pdfaid:conformance='B'/>\n"
    "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";

TEST(Xmp, GetsANewInstanceIdWhateverItsPrefixOrForm) {
    const std::string attribute = *xmp_with_instance_id(kXmp, "uuid:new");
    EXPECT_NE(attribute.find("xapMM:InstanceID='uuid:new'"), std::string::npos) << attribute;
    EXPECT_EQ(attribute.find("uuid:old"), std::string::npos);
    EXPECT_NE(attribute.find("xapMM:DocumentID='uuid:doc'"), std::string::npos);
    EXPECT_NE(attribute.find("pdfaid:part='2'"), std::string::npos);

    // Here the identifier is the text of an element, under another prefix and with double quotes
    // around the namespace; the tags around it must come back unchanged.
    const std::string element = *xmp_with_instance_id(
        "<rdf:RDF><rdf:Description xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">"
        "<xmpMM:InstanceID>uuid:old</xmpMM:InstanceID></rdf:Description></rdf:RDF>",
        "uuid:new");
    EXPECT_NE(element.find("<xmpMM:InstanceID>uuid:new</xmpMM:InstanceID>"), std::string::npos) << element;

    // Without one, a description of its own is added inside rdf:RDF.
    const std::string added = *xmp_with_instance_id("<rdf:RDF>\n</rdf:RDF>", "uuid:new");
    // The whole string is compared because the place matters: the new description goes just before
    // the closing tag, and declares xmpMM itself since nothing in this packet does.
    EXPECT_EQ(added, "<rdf:RDF>\n<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                     "xmpMM:InstanceID=\"uuid:new\"/>\n</rdf:RDF>");
    EXPECT_EQ(xmp_with_instance_id("not metadata", "uuid:new"), std::nullopt);
}

// A document of `pages` pages with viewer settings, XMP metadata and, when
// `pdfa`, an output intent with an ICC profile; its first page has a
// bookmark. `metadata` is the metadata stream's dictionary and data.
void write_settings_pdf(const std::string& path, int pages, bool pdfa, const std::string& metadata_extra = "",
                        const std::string& metadata = kXmp) {
    PdfBuilder pdf;
    // The page tree's number is reserved first: each page names it as /Parent, while its own /Kids
    // can be written only once the pages have numbers.
    const int pages_obj = pdf.reserve();
    std::string kids;
    std::vector<int> page_objs;
    for (int i = 0; i < pages; ++i) {
        const int content = pdf.add_stream("0 0 m 10 10 l S");
        page_objs.push_back(pdf.add("<< /Type /Page /Parent " + ref(pages_obj) + " /MediaBox [0 0 200 200] /Contents " +
                                    ref(content) + " >>"));
        kids += ref(page_objs.back()) + " ";
    }
    pdf.set(pages_obj, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    // The outline and its item refer to each other, hence another reserved number. The bookmark
    // leads to page_objs[0], so `pages` must be at least 1.
    const int outlines = pdf.reserve();
    const int item = pdf.add("<< /Title (Start) /Parent " + ref(outlines) + " /Dest [" + ref(page_objs[0]) +
                             " /Fit] >>");
    pdf.set(outlines, "<< /Type /Outlines /First " + ref(item) + " /Last " + ref(item) + " /Count 1 >>");
    const int xmp = pdf.add_stream(metadata, "/Type /Metadata /Subtype /XML " + metadata_extra);
    std::string catalog = "<< /Type /Catalog /Pages " + ref(pages_obj) + " /Outlines " + ref(outlines) +
                          " /ViewerPreferences << /DisplayDocTitle true /HideToolbar false >> "
                          "/PageLayout /TwoColumnLeft /PageMode /UseOutlines /Metadata " +
                          ref(xmp);
    if (pdfa) {
        // Not a real profile but a run of 600 equal bytes, which the test can find and count in
        // the text of an output file.
        const int icc = pdf.add_stream(std::string(600, 'c'), "/N 3");
        catalog += " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) "
                   "/DestOutputProfile " +
                   ref(icc) + " >>]";
    }
    // The /ID is written whether or not `pdfa` is set, so a page file without one shows a choice
    // of the split, not a lack in the source.
    pdf.write(path, pdf.add(catalog + " >>"), "/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

// Takes the first single-quoted InstanceID in the uncompressed text. A file without one gives an
// empty string, so two such files would fall together in the caller's set of identifiers and make
// it too small.
std::string instance_id(const std::string& path) {
    const std::string text = read_uncompressed(path);
    std::smatch found;
    if (!std::regex_search(text, found, std::regex("InstanceID='([^']*)'"))) return "";
    return found[1];
}

TEST(DocumentSettings, PagesAndPartsOpenAsTheDocumentDoesAndKeepItsPdfA) {
    TempDir dir;
    const std::string path = dir.file("archive.pdf");
    write_settings_pdf(path, 4, true);
    SplitOptions parts;
    parts.parts.kind = PlanKind::Every;
    parts.parts.value = "2";
    std::set<std::string> instances;
    // The default options give one file a page, the others one file for every two pages. The
    // folder name follows from comparing the plan kinds, which keeps the two runs apart.
    for (const SplitOptions& options : {SplitOptions(), parts}) {
        const SplitResult result = split_pdf_file(path, dir.file(parts.parts.kind == options.parts.kind ? "parts" : "pages"),
                                                  ProgressCallback(), options);
        for (const std::string& file : result.created_files) {
            const PdfJson json(file);
            const nlohmann::json& root = json.root();
            EXPECT_EQ(json.resolve(root["/ViewerPreferences"])["/DisplayDocTitle"], true) << file;
            EXPECT_EQ(root["/PageLayout"], "/TwoColumnLeft") << file;
            // Only a file that has the bookmark (the first part; page files
            // carry none) opens with the bookmarks shown.
            const bool first_part = file_name(file) == "archive_pages_1-2.pdf";
            EXPECT_EQ(root.contains("/Outlines"), first_part) << file;
            EXPECT_EQ(root.contains("/PageMode"), first_part) << file;
            ASSERT_TRUE(root.contains("/OutputIntents")) << file;
            const nlohmann::json& intent = json.resolve(json.resolve(root["/OutputIntents"])[0]);
            EXPECT_EQ(intent["/S"], "/GTS_PDFA1");
            // A reference shows up as a string in this JSON, so this checks that the profile is
            // still an object of its own.
            EXPECT_TRUE(intent["/DestOutputProfile"].is_string());
            ASSERT_TRUE(json.trailer().contains("/ID")) << file;
            const nlohmann::json& metadata = json.resolve(root["/Metadata"]);
            EXPECT_FALSE(metadata.contains("/Filter")) << "metadata must be readable without decoding";
            const std::string text = read_uncompressed(file);
            EXPECT_NE(text.find("pdfaid:part='2'"), std::string::npos);
            const std::string id = instance_id(file);
            EXPECT_NE(id, "uuid:old");
            instances.insert(id);
            size_t profiles = 0;
            // Each search resumes 600 bytes on, past the whole run just found, so one profile
            // counts once and a second copy would give 2.
            for (size_t at = text.find(std::string(600, 'c')); at != std::string::npos;
                 at = text.find(std::string(600, 'c'), at + 600))
                ++profiles;
            EXPECT_EQ(profiles, 1u) << file;
        }
    }
    // Four page files and the two parts, 1-2 and 3-4, make six.
    EXPECT_EQ(instances.size(), 6u) << "every file is an instance of its own";
}

TEST(DocumentSettings, AFileThatIsNotPdfAGetsNoIdAndMetadataThatDoesNotDecodeFailsNothing) {
    TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    write_settings_pdf(plain, 2, false);
    const SplitResult result = split_pdf_file(plain, dir.file("plain_split"));
    for (const std::string& file : result.created_files) {
        const PdfJson json(file);
        EXPECT_FALSE(json.trailer().contains("/ID")) << file;
        EXPECT_FALSE(json.root().contains("/OutputIntents")) << file;
        EXPECT_TRUE(json.root().contains("/Metadata")) << file;
    }
    const std::string broken = dir.file("broken.pdf");
    // The dictionary promises deflated data and the stream holds plain text, so decoding it fails.
    // With `pdfa` set, the output intent must still reach both page files, as must the page
    // layout.
    write_settings_pdf(broken, 2, true, "/Filter /FlateDecode", "this is not deflated");
    const SplitResult kept = split_pdf_file(broken, dir.file("broken_split"));
    ASSERT_EQ(kept.created_files.size(), 2u);
    for (const std::string& file : kept.created_files) {
        const PdfJson json(file);
        EXPECT_EQ(json.root()["/PageLayout"], "/TwoColumnLeft") << file;
        EXPECT_TRUE(json.root().contains("/OutputIntents")) << file;
    }
}

}  // namespace
}  // namespace quirewell::test
