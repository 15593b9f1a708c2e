// What a page file keeps besides the page's drawing: annotations, form fields,
// links, optional content and the document's Info, and nothing of the other
// pages.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "pdf_builder.h"
#include "pdf_json.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "temp_dir.h"

namespace quirewell {
namespace {

using nlohmann::json;
using test::PdfBuilder;
using test::PdfJson;
using test::ref;

// A two-page document; each page's content draws a marker text that names
// the page, so a page file that drags the other page along is easy to spot.
struct TwoPages {
    // Members are initialised in the order they are declared, so the builder has to come first:
    // the numbers below are taken from it.
    PdfBuilder pdf;
    int catalog = pdf.reserve();
    int tree = pdf.reserve();
    // Both page numbers are known before write() fills the objects, so a test can already use them
    // in a /P or a /Dest.
    int page[2] = {pdf.reserve(), pdf.reserve()};

    // Writes the file with `annots[i]` as the /Annots of page i and
    // `catalog_extra` added to the catalog.
    void write(const std::string& path, const std::string annots[2], const std::string& catalog_extra = "",
               const std::string& page_extra = "", const std::string& trailer_extra = "",
               const std::string& resources_extra = "") {
        // One font object serves both pages, so each page file needs its own copy of something the
        // pages share.
        const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        for (int i = 0; i < 2; ++i) {
            const int content = pdf.add_stream("BT /F1 12 Tf 20 20 Td (MARKER-PAGE-" + std::to_string(i + 1) +
                                               ") Tj ET");
            // The extras go to two levels: `resources_extra` inside the page's /Resources,
            // `page_extra` in the page dictionary itself. Both pages get the same extras; only the
            // marker and the annotations differ.
            pdf.set(page[i], "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 200 200] " +
                                 "/Resources << /Font << /F1 " + ref(font) + " >> " + resources_extra +
                                 " >> /Contents " + ref(content) + " /Annots [" + annots[i] + "] " +
                                 page_extra + " >>");
        }
        pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page[0]) + " " + ref(page[1]) + "] /Count 2 >>");
        pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " " + catalog_extra + " >>");
        // The file goes out here, so a test adds its own objects to `pdf` before it calls write().
        pdf.write(path, catalog, trailer_extra);
    }
};

// Each page file must hold exactly its own page and nothing drawn on the other.
void expect_only_own_page(const SplitResult& result) {
    // The markers count from 1: for i = 0 the own marker is 1 and the other is 2 - 0 = 2; for i =
    // 1 they are 2 and 2 - 1 = 1.
    for (int i = 0; i < 2; ++i) {
        // A marker inside a compressed stream would not be found as text, hence the uncompressed
        // reading. at() throws if the split made fewer than two files.
        const std::string bytes = test::read_uncompressed(result.created_files.at(i));
        EXPECT_NE(bytes.find("MARKER-PAGE-" + std::to_string(i + 1)), std::string::npos);
        EXPECT_EQ(bytes.find("MARKER-PAGE-" + std::to_string(2 - i)), std::string::npos)
            << "page file " << i + 1 << " carries the other page";
        // The markers show only what is drawn; the page count also catches a second page that came
        // along without its content.
        EXPECT_EQ(PdfJson(result.created_files.at(i)).pages().size(), 1u);
    }
}

// An annotation without a /Subtype gives an empty string, so the list keeps one entry per
// annotation, in the order of the page's /Annots.
std::vector<std::string> subtypes(const PdfJson& pdf, const json& page) {
    std::vector<std::string> result;
    for (const auto& annot : pdf.annotations(page)) result.push_back(annot.value("/Subtype", ""));
    return result;
}

// Page 1 gets eight annotations, five as objects of their own and three written straight into the
// /Annots array; page 2 gets one. The copy has to carry both forms over and renumber the
// references among them.
TEST(PageContent, KeepsEveryAnnotationWithReferencesInsideTheFile) {
    test::TempDir tmp;
    TwoPages doc;
    PdfBuilder& pdf = doc.pdf;
    const std::string p1 = " /P " + ref(doc.page[0]);
    // The note and its popup name each other, so one of the two numbers must exist before either
    // dictionary can be written.
    const int popup = pdf.reserve();
    const int note = pdf.add("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (A note) /Popup " +
                             ref(popup) + p1 + " >>");
    pdf.set(popup, "<< /Type /Annot /Subtype /Popup /Rect [40 40 120 90] /Parent " + ref(note) + p1 + " >>");
    const int reply = pdf.add("<< /Type /Annot /Subtype /Text /Rect [10 40 30 60] /IRT " + ref(note) +
                              " /Contents (A reply) " + p1 + " >>");
    // The stamp draws through this stream, and the attachment below has its bytes in another, so
    // the copy has to follow references more than one level below the annotation.
    const int appearance = pdf.add_stream("1 0 0 rg 0 0 20 20 re f",
                                          "/Type /XObject /Subtype /Form /BBox [0 0 20 20]");
    const int stamp = pdf.add("<< /Type /Annot /Subtype /Stamp /Rect [100 100 120 120] /AP << /N " +
                              ref(appearance) + " >>" + p1 + " >>");
    const int file = pdf.add_stream("attached bytes", "/Type /EmbeddedFile");
    const int attachment = pdf.add(
        "<< /Type /Annot /Subtype /FileAttachment /Rect [150 150 160 160] /FS << "
        "/Type /Filespec /F (a.txt) /EF << /F " +
        ref(file) + " >> >>" + p1 + " >>");
    // These three have no object number, so nothing can refer to them; the copy finds them only by
    // walking the array. Each still has a /P that must lead to the new page.
    const std::string direct =
        "<< /Type /Annot /Subtype /Highlight /Rect [10 100 90 112] "
        "/QuadPoints [10 112 90 112 10 100 90 100] /C [1 1 0]" +
        p1 + " >> " + "<< /Type /Annot /Subtype /Ink /Rect [0 0 50 50] /InkList [[1 1 40 40]]" + p1 + " >> " +
        "<< /Type /Annot /Subtype /FreeText /Rect [50 150 150 170] /DA "
        "(/Helv 10 Tf 0 g) /Contents (Typed)" +
        p1 + " >>";
    const int other = pdf.add("<< /Type /Annot /Subtype /Square /Rect [5 5 50 50] /P " + ref(doc.page[1]) +
                              " >>");
    // The order matters to the checks: note 0, popup 1, reply 2, stamp 3, attachment 4, then the
    // direct ones at 5 to 7. An annotation put in between shifts the indices used below.
    const std::string annots[2] = {ref(note) + " " + ref(popup) + " " + ref(reply) + " " + ref(stamp) + " " +
                                       ref(attachment) + " " + direct,
                                   ref(other)};
    doc.write(tmp.file("annots.pdf"), annots);

    const SplitResult result = split_pdf_file(tmp.file("annots.pdf"));

    expect_only_own_page(result);
    PdfJson out(result.created_files.at(0));
    // The reference is kept unresolved next to the page it leads to, because /P is compared as a
    // reference: equal references mean the very same object, not a page that merely looks alike.
    const json page_ref = out.resolve(out.root().at("/Pages")).at("/Kids").at(0);
    const json page = out.resolve(page_ref);
    EXPECT_EQ(subtypes(out, page),
              (std::vector<std::string>{"/Text", "/Popup", "/Text", "/Stamp", "/FileAttachment", "/Highlight",
                                        "/Ink", "/FreeText"}));
    const auto copied = out.annotations(page);
    for (const auto& annot : copied) EXPECT_EQ(annot.at("/P"), page_ref) << annot.dump();
    // The note, its popup and the reply still point at each other.
    const json& annot_refs = out.resolve(page.at("/Annots"));
    // `copied` holds the annotations' dictionaries and `annot_refs` the entries of the array as
    // they stand. Comparing with the entries proves that the links lead to the annotations listed
    // on the page, not to second copies of them.
    EXPECT_EQ(copied[0].at("/Popup"), annot_refs.at(1));
    EXPECT_EQ(copied[1].at("/Parent"), annot_refs.at(0));
    EXPECT_EQ(copied[2].at("/IRT"), annot_refs.at(0));
    // Each check goes through the reference to the object behind it, so it fails if the stream was
    // left out or its number now belongs to something else.
    EXPECT_EQ(out.resolve(copied[3].at("/AP").at("/N")).at("/BBox"), json({0, 0, 20, 20}));
    EXPECT_EQ(out.resolve(copied[4].at("/FS").at("/EF").at("/F")).at("/Type"), "/EmbeddedFile");
    EXPECT_EQ(
        subtypes(PdfJson(result.created_files.at(1)), PdfJson(result.created_files.at(1)).pages().at(0)),
        std::vector<std::string>{"/Square"});
}

// Three fields cover the ways a field can sit on pages: one only on page 1, one only on page 2,
// and a group with one kid on each.
TEST(PageContent, KeepsFormFieldsOfThePageFillableWithTheFormDefaults) {
    test::TempDir tmp;
    TwoPages doc;
    PdfBuilder& pdf = doc.pdf;
    // Field and widget are one dictionary here, so the same object is listed both in the page's
    // /Annots and in the form's /Fields.
    const int name = pdf.add(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada) /Rect [10 10 100 30] "
        "/DA (/Helv 0 Tf 0 g) /P " +
        ref(doc.page[0]) + " >>");
    const int group = pdf.reserve();
    // The two kids differ in /AS, /A here and /Off on page 2; by that state the checks below tell
    // which of them a page file kept.
    const int yes1 = pdf.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) +
                             " /Rect [10 50 20 60] /AS /A /AP << /N << /A null /Off null >> >> /P " +
                             ref(doc.page[0]) + " >>");
    const int yes2 = pdf.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) +
                             " /Rect [10 50 20 60] /AS /Off /AP << /N << /B null /Off null >> >> /P " +
                             ref(doc.page[1]) + " >>");
    // The group is no annotation itself: a page reaches it only through a kid's /Parent, and from
    // there its /Kids leads on to the widget of the other page.
    pdf.set(group, "<< /FT /Btn /Ff 49152 /T (choice) /V /A /Kids [" + ref(yes1) + " " + ref(yes2) + "] >>");
    const int check = pdf.add(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /Rect [10 90 20 100] "
        "/P " +
        ref(doc.page[1]) + " >>");
    const int helv = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string annots[2] = {ref(name) + " " + ref(yes1), ref(yes2) + " " + ref(check)};
    // The form has entries that must come along (/DA, /DR, /NeedAppearances) and two that must not
    // (/CO and /XFA), all checked below for both page files.
    doc.write(tmp.file("form.pdf"), annots,
              "/AcroForm << /Fields [" + ref(name) + " " + ref(group) + " " + ref(check) +
                  "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + ref(helv) +
                  " >> >> /NeedAppearances true /CO [" + ref(name) + "] /XFA [(x) 1 0 R] >>");

    const SplitResult result = split_pdf_file(tmp.file("form.pdf"));
    expect_only_own_page(result);

    struct Expected {
        std::vector<std::string> field_names;
        std::string kid_state;  // /AS of the one radio kid left in the group
    };
    // In the JSON a text string starts with "u:" and a PDF name with "/", so the text (name) reads
    // "u:name" while the state reads "/A". The fields keep the order of the source's /Fields:
    // name, choice, agree.
    const Expected expected[2] = {{{"u:name", "u:choice"}, "/A"}, {{"u:choice", "u:agree"}, "/Off"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        PdfJson out(result.created_files.at(i));
        const json& form = out.resolve(out.root().at("/AcroForm"));
        std::vector<std::string> names;
        for (const auto& field : out.resolve(form.at("/Fields")))
            names.push_back(out.resolve(field).at("/T"));
        EXPECT_EQ(names, expected[i].field_names);
        EXPECT_EQ(form.at("/DA"), "u:/Helv 0 Tf 0 g");
        EXPECT_EQ(out.resolve(out.resolve(form.at("/DR")).at("/Font").at("/Helv")).at("/BaseFont"),
                  "/Helvetica");
        EXPECT_EQ(form.at("/NeedAppearances"), true);
        // Both entries are dropped from every page file, also from the first, although the field
        // that /CO lists is on that page.
        EXPECT_FALSE(form.contains("/XFA"));
        EXPECT_FALSE(form.contains("/CO"));
        // The radio group keeps only the kid that sits on this page, and that
        // kid is the page's own widget.
        for (const auto& field : out.resolve(form.at("/Fields"))) {
            const json& dict = out.resolve(field);
            if (dict.at("/T") != "u:choice") continue;
            // The group's value stays as it was, even in the second file, where the kid that is
            // left has the state /Off.
            EXPECT_EQ(dict.at("/V"), "/A");
            ASSERT_EQ(dict.at("/Kids").size(), 1u);
            EXPECT_EQ(out.resolve(dict.at("/Kids").at(0)).at("/AS"), expected[i].kid_state);
            // annotations() gives dictionaries, not references, so the kid is resolved too before
            // it is looked up among them.
            const auto widgets = out.annotations(out.pages().at(0));
            EXPECT_NE(std::find(widgets.begin(), widgets.end(), out.resolve(dict.at("/Kids").at(0))),
                      widgets.end());
        }
    }
    // The text field comes first in the /Annots of page 1, so index 0 is the field whose value
    // must have survived.
    EXPECT_EQ(PdfJson(result.created_files.at(0))
                  .annotations(PdfJson(result.created_files.at(0)).pages().at(0))
                  .at(0)
                  .at("/V"),
              "u:Ada");
}

TEST(PageContent, KeepsWebLinksAndLinksOnThePageAndDisarmsLinksToOtherPages) {
    test::TempDir tmp;
    TwoPages doc;
    PdfBuilder& pdf = doc.pdf;
    // Every link gets the same place and colours, so one pair of checks below fits them all,
    // whether they still work or not.
    const std::string rect = "/Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 1] /C [1 0 0] ";
    // The name tree gives one name for each page: (here) leads to page 1 and stays good in its
    // file, (there) leads to page 2. A name tree lists its names in sorted order.
    const int dests = pdf.add("<< /Names [(here) [" + ref(doc.page[0]) + " /XYZ 0 100 0] (there) [" +
                              ref(doc.page[1]) + " /Fit]] >>");
    struct Link {
        std::string body;
        bool works;  // false: kept, but leading nowhere
    };
    // The position in this list is the link's identity: it goes into /NM as "link0", "link1" and
    // so on, and the reply below picks index 5, a link to page 2. New cases belong at the end, or
    // that index has to move along.
    const std::vector<Link> links = {
        {"/A << /S /URI /URI (https://example.org/) >>", true},
        {"/Dest [" + ref(doc.page[0]) + " /Fit]", true},
        {"/Dest (here)", true},
        {"/A << /S /GoTo /D (here) >>", true},
        {"/Dest /old", true},  // old-style name, looked up in the catalog's /Dests
        {"/Dest [" + ref(doc.page[1]) + " /Fit]", false},
        {"/Dest (there)", false},
        {"/A << /S /GoTo /D [" + ref(doc.page[1]) + " /Fit] >>", false},
        {"/Dest (nowhere)", false},
        {"/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>", true},
    };
    std::string annots[2];
    std::vector<int> link_nums;
    // All links sit on page 1, so only the first page file is examined; /NM finds each of them
    // again there.
    for (size_t i = 0; i < links.size(); ++i)
        link_nums.push_back(
            pdf.add("<< " + rect + "/NM (link" + std::to_string(i) + ") " + links[i].body + " >>"));
    // A reply to a link to another page, ahead of it: the reply reaches the
    // link first, and the page still gets one link, disarmed.
    annots[0] = ref(pdf.add("<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] /NM (reply) /IRT " +
                            ref(link_nums[5]) + " >>")) +
                " ";
    for (int num : link_nums) annots[0] += ref(num) + " ";
    // Two separate places resolve names: strings such as (here) through /Names, the old-style /old
    // through the catalog's own /Dests.
    doc.write(tmp.file("links.pdf"), annots,
              "/Names << /Dests " + ref(dests) + " >> /Dests << /old [" + ref(doc.page[0]) + " /FitH 50] >>");

    const SplitResult result = split_pdf_file(tmp.file("links.pdf"));
    expect_only_own_page(result);

    PdfJson out(result.created_files.at(0));
    const json page_ref = out.resolve(out.root().at("/Pages")).at("/Kids").at(0);
    std::set<std::string> working;
    std::set<std::string> disarmed;
    const auto annotations = out.annotations(out.resolve(page_ref));
    // The links and the one reply: 10 + 1 = 11. A link copied a second time for the reply and
    // listed again would make it 12.
    ASSERT_EQ(annotations.size(), links.size() + 1);
    for (const auto& link : annotations) {
        // The reply has another rectangle and no /C, so it leaves the loop before the checks made
        // for links.
        if (link.at("/NM") == "u:reply") {
            EXPECT_NE(std::find(annotations.begin(), annotations.end(), out.resolve(link.at("/IRT"))),
                      annotations.end())
                << "the reply leads to the link on the page";
            continue;
        }
        // Every link keeps its place and look.
        EXPECT_EQ(link.at("/Rect"), json::parse("[0, 0, 10, 10]")) << link.dump();
        EXPECT_EQ(link.at("/C"), json::parse("[1, 0, 0]")) << link.dump();
        // Disarmed means that neither key is left; the annotation itself stays in the list.
        if (!link.contains("/Dest") && !link.contains("/A")) {
            disarmed.insert(link.at("/NM"));
            continue;
        }
        working.insert(link.at("/NM"));
        // A destination on this page is written out and leads to the new page.
        const json action = out.resolve(link.value("/A", json::object()));
        // These two lead out of the file, so there is no page in it to compare with. A link with a
        // plain /Dest has no /A; its action is then an empty object, /S reads as "" and the check
        // goes on.
        if (action.value("/S", "") == "/URI" || action.value("/S", "") == "/GoToR") continue;
        // A name must have become an array by now, since the page file is not expected to look it
        // up: a destination still reading "u:here" fails the next line.
        const json dest = out.resolve(link.contains("/Dest") ? link.at("/Dest") : action.at("/D"));
        ASSERT_TRUE(dest.is_array()) << link.dump();
        EXPECT_EQ(dest.at(0), page_ref) << link.dump();
    }
    for (size_t i = 0; i < links.size(); ++i) {
        const std::string name = "u:link" + std::to_string(i);
        // Both sets are checked for each link, so one that got lost shows up as well: link5 must
        // be counted 0 times as working and once as disarmed, and a missing link would be counted
        // 0 times in both.
        EXPECT_EQ(working.count(name), links[i].works ? 1u : 0u) << links[i].body;
        EXPECT_EQ(disarmed.count(name), links[i].works ? 0u : 1u) << links[i].body;
    }
}

TEST(PageContent, KeepsLayersHiddenTransparencyGroupInfoAndLanguage) {
    test::TempDir tmp;
    TwoPages doc;
    PdfBuilder& pdf = doc.pdf;
    // The first two layers are named in the pages' /Properties, the third nowhere but in the
    // catalog. That third one also stands in /OFF and /Order, so the lists have to be cut along
    // with the layers.
    const int hidden = pdf.add("<< /Type /OCG /Name (Hidden layer) >>");
    const int shown = pdf.add("<< /Type /OCG /Name (Shown layer) >>");
    const int unused = pdf.add("<< /Type /OCG /Name (Unused layer) >>");
    const int info = pdf.add(
        "<< /Title (Annual report) /Author (Ada) /Subject (Money) /Keywords (a, b) "
        "/Creator (Writer) /Producer (Printer) >>");
    const std::string annots[2] = {"", ""};
    // The extras follow the parameters of write(): catalog, page, trailer, resources.
    doc.write(tmp.file("layers.pdf"), annots,
              "/Lang (de-CH) /OCProperties << /OCGs [" + ref(hidden) + " " + ref(shown) + " " + ref(unused) +
                  "] /D << /OFF [" + ref(hidden) + " " + ref(unused) + "] /Order [" + ref(hidden) + " " +
                  ref(shown) + " " + ref(unused) + "] >> >>",
              "/Group << /S /Transparency /CS /DeviceRGB /I true >>", "/Info " + ref(info),
              "/Properties << /oc1 " + ref(hidden) + " /oc2 " + ref(shown) + " >>");

    const SplitResult result = split_pdf_file(tmp.file("layers.pdf"));
    expect_only_own_page(result);

    PdfJson out(result.created_files.at(0));
    const json page = out.pages().at(0);
    EXPECT_EQ(page.at("/Group").at("/S"), "/Transparency");
    const json& oc = out.resolve(out.root().at("/OCProperties"));
    std::vector<std::string> groups;
    for (const auto& group : out.resolve(oc.at("/OCGs"))) groups.push_back(out.resolve(group).at("/Name"));
    // The unused layer is gone, and the others keep their order.
    EXPECT_EQ(groups, (std::vector<std::string>{"u:Hidden layer", "u:Shown layer"}));
    // The source hides two layers, the hidden and the unused one; only the first exists in the
    // page file. Were /OFF lost altogether, the hidden layer would show up on the page.
    const json& off = out.resolve(out.resolve(oc.at("/D")).at("/OFF"));
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(out.resolve(off.at(0)).at("/Name"), "u:Hidden layer");
    EXPECT_EQ(out.root().at("/Lang"), "u:de-CH");
    const json& copied_info = out.resolve(out.trailer().at("/Info"));
    EXPECT_EQ(copied_info.at("/Title"), "u:Annual report");
    EXPECT_EQ(copied_info.at("/Producer"), "u:Printer");
}

}  // namespace
}  // namespace quirewell

namespace quirewell {
namespace {

// nlohmann::json keeps the keys of an object sorted, so expected lists are written in that order
// whatever the order in the file: /Form1 before /Im1.
std::vector<std::string> keys_of(const json& dict) {
    std::vector<std::string> keys;
    for (auto it = dict.begin(); it != dict.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Pages that share one resource dictionary get only the resources their own
// content names, unless something on the page draws with the page's
// resources without naming them (a form without resources of its own) or a
// name cannot be read for certain.
TEST(PageContent, SharedResourcesAreTrimmedToWhatThePageUses) {
    // `fonts` and `xobjects` are the names expected to be left in the page file; `page_extra` has
    // a default so that most cases can leave it out.
    struct Case {
        std::string content;
        std::vector<std::string> fonts;
        std::vector<std::string> xobjects;
        std::string page_extra = "";
    };
    test::TempDir tmp;
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    // An appearance stream without resources draws with the page's.
    const int bare_appearance = pdf.add_stream("/Im1 Do", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]");
    // The first case names /F1 and /Im1, so /F2 and /Form1 go. In the second, /F1 stands only
    // inside a string and is kept all the same: keeping too much does no harm to the drawing.
    // /F#31 is /F1 with its digit written as a hex escape, and such a name makes the page keep
    // everything. The last case draws with /F1 alone, but its stamp uses /Im1 from the page.
    const std::vector<Case> cases = {
        {"BT /F1 12 Tf (a) Tj ET /Im1 Do", {"/F1"}, {"/Im1"}},
        {"BT /F2 12 Tf (/F1 in a string) Tj ET", {"/F1", "/F2"}, {}},
        {"/Form1 Do", {"/F1", "/F2"}, {"/Form1", "/Im1"}},  // the form borrows the page's resources
        {"BT /F#31 12 Tf (a) Tj ET", {"/F1", "/F2"}, {"/Form1", "/Im1"}},
        {"/Masked gs 0 0 10 10 re f", {"/F1", "/F2"}, {"/Form1", "/Im1"}},  // its mask group too
        {"BT /F1 12 Tf (a) Tj ET",
         {"/F1", "/F2"},
         {"/Form1", "/Im1"},
         "/Annots [<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N " + ref(bare_appearance) +
             " >> >>]"},
    };
    const int f1 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int f2 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    const int image = pdf.add_stream("\xff\x00\x00",
                                     "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                     "/ColorSpace /DeviceRGB /BitsPerComponent 8");
    // Without /Resources of its own, this form finds /Im1 only in the dictionary of the page that
    // draws it; the page's content names just /Form1.
    const int form = pdf.add_stream("/Im1 Do", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]");
    // This group is reached in a less direct way: the content names the graphics state /Masked,
    // whose /SMask points here.
    const int mask_group = pdf.add_stream("/Im1 Do",
                                          "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                          "/Group << /S /Transparency >>");
    // One object for all pages: trimming has to work on each page's copy, or the first case would
    // take away what the later ones need.
    const int resources = pdf.add(
        "<< /ProcSet [/PDF /Text] /Font << /F1 " + ref(f1) + " /F2 " + ref(f2) + " >> /XObject << /Im1 " +
        ref(image) + " /Form1 " + ref(form) + " >> /ExtGState << /Masked << /SMask << /S /Luminosity /G " +
        ref(mask_group) + " >> >> >> /ColorSpace << /DefaultRGB /DeviceRGB /Spare /DeviceGray >> >>");
    std::string kids;
    for (const auto& c : cases)
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 100 100] /Resources " +
                            ref(resources) + " /Contents " + ref(pdf.add_stream(c.content)) + " " +
                            c.page_extra + " >>")) +
                " ";
    // The pages follow the order of `cases`, so created_files.at(i) below belongs to cases[i].
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(cases.size()) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.write(tmp.file("shared.pdf"), catalog);

    const SplitResult result = split_pdf_file(tmp.file("shared.pdf"));

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].content);
        PdfJson out(result.created_files.at(i));
        const json res = out.resolve(out.pages().at(0).at("/Resources"));
        EXPECT_EQ(keys_of(out.resolve(res.at("/Font"))), cases[i].fonts);
        // /XObject may be missing altogether when nothing in it is used, as in the second case, so
        // an absent key counts as an empty dictionary. /Font must be there in every case.
        EXPECT_EQ(keys_of(out.resolve(res.value("/XObject", json::object()))), cases[i].xobjects);
        EXPECT_EQ(res.at("/ProcSet"), json({"/PDF", "/Text"}));
        // A default colour space applies without being named, so it stays.
        EXPECT_TRUE(out.resolve(res.at("/ColorSpace")).contains("/DefaultRGB"));
    }
}

}  // namespace
}  // namespace quirewell

namespace quirewell {
namespace {

// Object graphs a real file may have: an object that is only a reference to
// another, and a cross-reference table that MuPDF has to repair while the
// page is copied (here: the content at a wrong offset, and a link with a named
// destination missing from the table), which finds objects the first reading
// did not know.
TEST(PageContent, FollowsReferenceOnlyObjectsAndObjectsFoundByARepair) {
    test::TempDir tmp;
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int rotate = pdf.add("90");
    // This object holds nothing but a reference, so /Rotate takes two steps: to this object, then
    // to the one that holds 90.
    const int alias = pdf.add(ref(rotate));
    const int content = pdf.add_stream("q 100 0 0 100 0 0 cm /Im1 Do Q");
    const int page = pdf.reserve();
    const int image = pdf.add_stream("\xff\x00\x00",
                                     "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                     "/ColorSpace /DeviceRGB /BitsPerComponent 8");
    const int link = pdf.reserve();
    pdf.set(page, "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 200 100] /Rotate " + ref(alias) +
                      " /Contents " + ref(content) + " /Resources << /XObject << /Im1 " + ref(image) +
                      " >> >> /Annots [" + ref(link) + "] >>");
    // The destination is a name found only in the catalog's /Dests, so a link that turns up late
    // still has to have its name looked up.
    pdf.set(link, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest /here >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.set(catalog,
            "<< /Type /Catalog /Pages " + ref(tree) + " /Dests << /here [" + ref(page) + " /Fit] >> >>");
    const std::string path = tmp.file("odd.pdf");
    // The damage is asked for before write(), which puts out the table.
    pdf.damage_xref(content, link);
    pdf.write(path, catalog);

    const SplitResult result = split_pdf_file(path);

    PdfJson out(result.created_files.at(0));
    const json copied = out.pages().at(0);
    EXPECT_EQ(out.resolve(copied.at("/Rotate")), 90);
    const json xobjects = out.resolve(out.resolve(copied.at("/Resources")).at("/XObject"));
    ASSERT_TRUE(xobjects.contains("/Im1"));
    EXPECT_EQ(out.resolve(xobjects.at("/Im1")).at("/Subtype"), "/Image");
    const auto links = out.annotations(copied);
    ASSERT_EQ(links.size(), 1u);
    // Index 1 exists only in an array, so this also shows that the name /here was replaced by the
    // destination it stands for.
    EXPECT_EQ(out.resolve(links[0].at("/Dest")).at(1), "/Fit");
}

// A page the page tree does not list (an orphan an annotation points to) is
// still a page: it never comes along into another page's file.
TEST(PageContent, PagesOutsideThePageTreeNeverComeAlong) {
    test::TempDir tmp;
    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    // The marker is a PDF comment: it draws nothing, but its text in the output would betray that
    // the orphan's content was copied.
    const int orphan_content = pdf.add_stream("% ORPHAN-CONTENT\n");
    // It has the /Type of a page but no /Parent, and the /Kids below does not list it; the
    // annotation's /P is the only way to reach it.
    const int orphan = pdf.add("<< /Type /Page /MediaBox [0 0 10 10] /Contents " + ref(orphan_content) +
                               " >>");
    const int page = pdf.add("<< /Type /Page /Parent " + ref(tree) +
                             " /MediaBox [0 0 10 10] /Annots [<< /Type "
                             "/Annot /Subtype /Text /Rect [0 0 5 5] /Contents (note) /P " +
                             ref(orphan) + " >>] >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.write(tmp.file("orphan.pdf"), catalog);

    const SplitResult result = split_pdf_file(tmp.file("orphan.pdf"));

    ASSERT_EQ(result.created_files.size(), 1u);
    const std::string bytes = test::read_file(result.created_files[0]);
    EXPECT_EQ(bytes.find("ORPHAN-CONTENT"), std::string::npos);
    PdfJson out(result.created_files[0]);
    // Only the way to the orphan is cut; the annotation that pointed to it stays.
    EXPECT_EQ(out.annotations(out.pages().at(0)).size(), 1u);
}

// References that loop are legal: a key whose chain of references never
// reaches an object is dropped, and everything else on the page is copied.
// Long chains copy too; only nesting deeper than the copy's bound fails the
// page, with an error rather than a crash.
TEST(PageContent, ReferenceLoopsAndDeepNestingNeverStopOrCrashTheSplit) {
    // `fails` tells which outcome the loop below accepts: two page files, or a SplitError about
    // the nesting.
    struct Case {
        std::string name;
        std::function<std::string(PdfBuilder&)> annotation_action;  // builds the link's /A value
        bool fails;
    };
    // The chain is built from its end, as each dictionary needs the number of the next:
    // chain(5000) makes one last action and 5000 before it, and returns the reference to the
    // first.
    const auto chain = [](int length) {
        return [length](PdfBuilder& pdf) {
            int next = pdf.add("<< /S /URI /URI (https://example.org/) >>");
            for (int i = 0; i < length; ++i)
                next = pdf.add("<< /S /URI /URI (https://example.org/) /Next " + ref(next) + " >>");
            return ref(next);
        };
    };
    const std::vector<Case> cases = {
        {"self-reference",
         [](PdfBuilder& pdf) {
             // The whole object is a reference to itself, so following it never arrives at a
             // value.
             const int self = pdf.reserve();
             pdf.set(self, ref(self));
             return ref(self);
         },
         false},
        {"two-object-loop",
         [](PdfBuilder& pdf) {
             const int a = pdf.reserve();
             const int b = pdf.add(ref(a));
             pdf.set(a, ref(b));
             return ref(a);
         },
         false},
        {"long-reference-chain",
         [](PdfBuilder& pdf) {
             // 5000 objects that are only references, but with a real action at the end: this one
             // must be followed to its end, unlike the two loops above.
             int next = pdf.add("<< /S /URI /URI (https://example.org/) >>");
             for (int i = 0; i < 5000; ++i) next = pdf.add(ref(next));
             return ref(next);
         },
         false},
        {"chain-of-5000-dictionaries", chain(5000), false},
        {"chain-of-30000-dictionaries", chain(30000), true},
        {"arrays-nested-200-deep-700-times",
         [](PdfBuilder& pdf) {
             // Counted in dictionaries this is only 701 levels, fewer than the 5000 that pass.
             // With the arrays it is 700 * 201 + 1 = 140701, so the failure shows that arrays
             // count towards the depth too.
             int next = pdf.add("<< /S /URI /URI (https://example.org/) >>");
             for (int i = 0; i < 700; ++i)
                 next = pdf.add("<< /S /URI /URI (https://example.org/) /Next " + std::string(200, '[') +
                                ref(next) + std::string(200, ']') + " >>");
             return ref(next);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        PdfBuilder pdf;
        const int catalog = pdf.reserve();
        const int tree = pdf.reserve();
        // The action's objects come first, since the page's link needs the reference to put into
        // its /A.
        const std::string action = c.annotation_action(pdf);
        const int content = pdf.add_stream("0 0 5 5 re f");
        const int page = pdf.add(
            "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 10 10] /Contents " + ref(content) +
            " /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A " + action + " >>] >>");
        // An ordinary second page, so that the count of two files below shows the split went on
        // after the odd one.
        const int second = pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 10 10] >>");
        pdf.set(tree, "<< /Type /Pages /Kids [" + ref(page) + " " + ref(second) + "] /Count 2 >>");
        pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
        pdf.write(tmp.file("in.pdf"), catalog);

        try {
            const SplitResult result = split_pdf_file(tmp.file("in.pdf"));
            EXPECT_FALSE(c.fails) << "expected a failure";
            ASSERT_EQ(result.created_files.size(), 2u);
            test::PdfJson out(result.created_files[0]);
            // The link is there in every case that passes, also where its /A was a loop and had to
            // go.
            EXPECT_EQ(out.annotations(out.pages().at(0)).size(), 1u);
            EXPECT_NE(test::read_uncompressed(result.created_files[0]).find("0 0 5 5 re f"),
                      std::string::npos);
        } catch (const SplitError& e) {
            // Only a SplitError is caught: another exception leaves the test body and fails it, so
            // a deep chain must be reported as this kind of error and with this reason.
            EXPECT_TRUE(c.fails) << e.what();
            EXPECT_EQ(e.kind(), SplitError::Kind::Damaged);
            EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace quirewell
