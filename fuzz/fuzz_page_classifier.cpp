// Arbitrary bytes as a whole PDF, through what splitting at blank pages and
// at a text asks of each page: whether it is blank (internal::page_ink,
// with the images it decodes reduced) and what its text reads
// (internal::page_text), then the plans that split at them. The first
// byte picks the pass; the rest is the file.
//
// Half of the mutations work on the file's objects (pdf_mutator.h), the
// rest on its bytes.
//
// Beyond the sanitizers, a run fails by itself when a page judged twice is
// called blank once and marked once (something of the first judging stayed
// behind in the reader), a page that is not judged gives no reason, or a
// page's text is not UTF-8 or longer than its limit. A page unreadable on
// its first judging may be judged on its second: MuPDF warns of a damage it
// repairs (a stream's wrong /Length) only the first time it meets it.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "content/page_ink.h"
#include "content/page_text.h"
#include "pdf_mutator.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"
#include "quirewell/split_plan.h"
#include "source/source_document.h"

namespace fs = std::filesystem;

namespace {

using namespace quirewell;

// The pages of a document looked at, and how long each may take: a
// hostile file ends well within the run's 10 s an input, sanitizers and all.
constexpr int kPages = 3;
constexpr std::chrono::milliseconds kPageTime{700};

const std::string& work_dir() {
    static const std::string dir = [] {
        std::string pattern = (fs::temp_directory_path() / "quirewell-fuzz-pages-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return dir;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_page_classifier: %s\n", what.c_str());
    std::abort();
}

const char* name_of(internal::PageInk::Verdict verdict) {
    switch (verdict) {
        case internal::PageInk::Verdict::Blank:
            return "blank";
        case internal::PageInk::Verdict::Marked:
            return "marked";
        case internal::PageInk::Verdict::Unreadable:
            return "unreadable";
        case internal::PageInk::Verdict::TooSlow:
            return "too slow";
    }
    fail("a verdict out of range");
}

// Judges the first pages twice, in turn, on one reader.
void check_ink(const std::string& input) {
    try {
        internal::SourceDocument source(input, "");
        const int pages = std::min(source.page_count(), kPages);
        internal::PageInk first[kPages];
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < pages; ++i) {
                const internal::PageInk ink = internal::page_ink(source, i, kPageTime);
                const bool judged = ink.verdict == internal::PageInk::Verdict::Blank ||
                                    ink.verdict == internal::PageInk::Verdict::Marked;
                if (!judged && ink.detail.empty())
                    fail(std::string("page ") + std::to_string(i + 1) + " is " + name_of(ink.verdict) +
                         " without a reason");
                const bool first_judged = first[i].verdict == internal::PageInk::Verdict::Blank ||
                                          first[i].verdict == internal::PageInk::Verdict::Marked;
                if (round == 0)
                    first[i] = ink;
                else if (first_judged && judged && first[i].verdict != ink.verdict)
                    fail(std::string("page ") + std::to_string(i + 1) + " was " + name_of(first[i].verdict) +
                         ", then " + name_of(ink.verdict));
            }
        }
    } catch (const SplitError&) {
    }
}

// Whether `text` is well-formed UTF-8.
bool utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

void check_text(const std::string& input) {
    try {
        internal::SourceDocument source(input, "");
        internal::TextReader reader(source);
        const int pages = std::min(source.page_count(), kPages);
        for (int i = 0; i < pages; ++i) {
            const internal::PageText text = reader.page_text(i, kPageTime);
            if (!text.read() && text.detail.empty())
                fail("page " + std::to_string(i + 1) + " was not read, without a reason");
            if (!utf8(text.text)) fail("the text of page " + std::to_string(i + 1) + " is not UTF-8");
            // The limit, and a line's end past it.
            if (text.text.size() > internal::text_limits::kPageBytes + 4)
                fail("the text of page " + std::to_string(i + 1) + " is past its limit");
        }
    } catch (const SplitError&) {
    }
}

// The plan at blank pages or at a text, through the program's own calls
// (two readers on a long document).
void check_plan(const std::string& input, bool at_text) {
    SplitOptions options;
    options.parts.kind = at_text ? PlanKind::AtText : PlanKind::AtBlank;
    if (at_text) options.parts.value = "[A-Za-z]+ [0-9]";
    try {
        const SplitPlan plan = plan_pdf_split(input, options);
        for (const PlanPart& part : plan.parts)
            if (part.page_count() <= 0) fail("a part of no pages");
    } catch (const SplitError&) {
    } catch (const PlanError&) {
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
    switch (choice % 4) {
        case 0:
            check_ink(input);
            break;
        case 1:
            check_text(input);
            break;
        default:
            check_plan(input, choice % 4 == 3);
            break;
    }
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    std::mt19937 rng(seed);
    if (size < 2 || rng() % 2) return LLVMFuzzerMutate(data, size, max_size);
    std::string pdf(reinterpret_cast<const char*>(data) + 1, size - 1);
    pdf = quirewell::fuzz::mutate_structure(pdf, rng);
    if (rng() % 2) pdf = quirewell::fuzz::with_fresh_xref(pdf);
    if (rng() % 8 == 0) data[0] = static_cast<uint8_t>(rng());  // another pass
    if (pdf.size() + 1 > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data + 1, pdf.data(), pdf.size());
    return pdf.size() + 1;
}
