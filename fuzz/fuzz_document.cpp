// Arbitrary bytes as a whole PDF, through what the program does with a
// document: counting its pages, reading its bookmarks, planning and
// splitting it into pages or parts, and drawing thumbnails. The first byte
// picks the plan; the rest is the file.
//
// Half of the mutations work on the file's objects (pdf_mutator.h), the
// rest on its bytes.
//
// Beyond the sanitizers, a run fails by itself when a split that reports
// success did not write exactly the files its plan says, each with the
// pages the plan gives it, or wrote anything outside its folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quirewell/page_render.h"
#include "pdf_mutator.h"
#include "quirewell/pdf_bookmarks.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "quirewell/split_plan.h"

namespace fs = std::filesystem;

namespace {

using namespace quirewell;

const std::string& work_dir() {
    static const std::string dir = [] {
        std::string pattern = (fs::temp_directory_path() / "quirewell-fuzz-doc-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return dir;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_document: %s\n", what.c_str());
    std::abort();
}

std::set<std::string> entries_of(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
    return names;
}

// The plans a run may try, each with and without a name template.
PlanOptions plan_for(unsigned choice) {
    static const struct {
        PlanKind kind;
        const char* value;
    } kPlans[] = {
        {PlanKind::Pages, ""},          {PlanKind::Every, "2"},         {PlanKind::At, "2,3"},
        {PlanKind::Ranges, "1,2-z"},    {PlanKind::Bookmarks, "2"},     {PlanKind::MaxSize, "4K"},
        {PlanKind::Ranges, "r1-z,1-1"}, {PlanKind::Every, "1"},
    };
    PlanOptions options;
    options.kind = kPlans[choice % 8].kind;
    options.value = kPlans[choice % 8].value;
    if (choice & 8) options.name_template = "{base}_{n}_{title}_{first}-{last}";
    return options;
}

void check_split(const std::string& input, unsigned choice) {
    const std::string out = work_dir() + "/out";
    fs::remove_all(out);
    SplitOptions options;
    options.parts = plan_for(choice);
    options.subset_fonts = (choice & 16) == 0;
    SplitPlan plan;
    bool planned = false;
    if (options.parts.kind != PlanKind::Pages && options.parts.kind != PlanKind::MaxSize) {
        try {
            plan = plan_pdf_split(input, options);
            planned = true;
        } catch (const std::exception&) {
        }
    }
    const std::set<std::string> around = entries_of(work_dir());
    SplitResult result;
    try {
        result = split_pdf_file(input, out, ProgressCallback(), options);
    } catch (const SplitError&) {
        return;
    } catch (const PlanError&) {
        return;
    }
    // Nothing beside the folder changed.
    std::set<std::string> after = entries_of(work_dir());
    after.insert("out");
    std::set<std::string> before = around;
    before.insert("out");
    if (after != before) fail("a file was written outside the output folder");
    // The files reported are the files in the folder, one each.
    std::set<std::string> written;
    for (const std::string& path : result.created_files) {
        const std::string name = fs::path(path).filename().string();
        if (fs::path(path).parent_path() != fs::path(out)) fail("a file outside the folder: " + path);
        if (!written.insert(name).second) fail("a file reported twice: " + name);
    }
    if (written != entries_of(out)) fail("the folder does not hold exactly the files reported");
    if (planned && plan.parts.size() != result.created_files.size())
        fail("the plan had " + std::to_string(plan.parts.size()) + " parts, the split wrote " +
             std::to_string(result.created_files.size()));
    // Each file holds the pages its part says.
    for (size_t i = 0; i < result.created_files.size(); ++i) {
        int pages = 0;
        try {
            pages = count_pdf_pages(result.created_files[i]);
        } catch (const SplitError& e) {
            fail("a written file cannot be read: " + std::string(e.what()));
        }
        const int expected = planned ? plan.parts[i].page_count() : pages;
        if (!options.parts.name_template && options.parts.kind == PlanKind::Pages) {
            if (pages != 1) fail("a page file holds " + std::to_string(pages) + " pages");
        } else if (pages != expected) {
            fail("part " + std::to_string(i + 1) + " holds " + std::to_string(pages) + " pages, not " +
                 std::to_string(expected));
        }
    }
}

void check_reading(const std::string& input) {
    try {
        (void)count_pdf_pages(input);
    } catch (const SplitError&) {
    }
    try {
        (void)read_pdf_bookmarks(input);
    } catch (const std::exception&) {
    }
    PageRenderer renderer;
    RenderLimits limits;
    limits.time_limit = std::chrono::milliseconds(300);
    for (int index : {0, 1}) {
        try {
            const PageImage image = renderer.render(input, std::string(), index, 48, 64, limits);
            if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
                fail("a thumbnail's pixels do not match its size");
        } catch (const RenderError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned choice = data[0];
    const std::string input = work_dir() + "/doc.pdf";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    if (choice & 32)
        check_reading(input);
    else
        check_split(input, choice);
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    std::mt19937 rng(seed);
    if (size < 2 || rng() % 2) return LLVMFuzzerMutate(data, size, max_size);
    std::string pdf(reinterpret_cast<const char*>(data) + 1, size - 1);
    pdf = quirewell::fuzz::mutate_structure(pdf, rng);
    if (rng() % 2) pdf = quirewell::fuzz::with_fresh_xref(pdf);
    if (rng() % 8 == 0) data[0] = static_cast<uint8_t>(rng());  // another plan
    if (pdf.size() + 1 > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data + 1, pdf.data(), pdf.size());
    return pdf.size() + 1;
}
