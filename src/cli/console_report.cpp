#include "console_report.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "quirewell/input_guard.h"
#include "quirewell/interrupt_cleanup.h"
#include "quirewell/output_naming.h"
#include "quirewell/split_error.h"

namespace quirewell::cli {

namespace {

const char* const kRule = "========================================";

// The exit status of a split that wrote its pages with warnings, as qpdf's.
constexpr int kSplitWithWarnings = 3;

// The option that chose the parts, as the user typed it, for messages.
std::string option_name(PlanKind kind) {
    switch (kind) {
        case PlanKind::Every:
            return "--every";
        case PlanKind::At:
            return "--at";
        case PlanKind::Ranges:
            return "--ranges";
        case PlanKind::Bookmarks:
            return "--bookmarks";
        case PlanKind::MaxSize:
            return "--max-size";
        case PlanKind::AtBlank:
            return "--at-blank";
        case PlanKind::AtText:
            return "--at-text";
        case PlanKind::Pages:
            break;
    }
    return "--name";
}

// A split that would replace its own input is a usage error: nothing was
// written, and another name or folder is the way out.
int overwrites_input(const SplitError& e, const SplitOptions& options, std::ostream& err) {
    std::string message = e.what();
    if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z')
        message[0] = static_cast<char>(message[0] - 'A' + 'a');
    err << "quirewell: " << message << "; choose another "
        << (options.parts.name_template ? "--name or output folder" : "output folder") << '\n'
        << std::flush;
    return 2;
}

// The pages of `matches`, in order.
std::vector<int> pages_of(const std::vector<TextMatch>& matches) {
    std::vector<int> pages;
    pages.reserve(matches.size());
    for (const TextMatch& found : matches) pages.push_back(found.page);
    return pages;
}

// Whether the text was found on `page` of `plan`.
bool is_match_page(const SplitPlan& plan, int page) {
    return std::binary_search(plan.matches.begin(), plan.matches.end(), TextMatch{page, ""},
                              [](const TextMatch& a, const TextMatch& b) { return a.page < b.page; });
}

// `text` for a line of the console: control characters as '?', at most 80
// bytes (cut at a character's end, with "...").
std::string printable(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (shown.size() >= 80 && (c & 0xC0) != 0x80) return shown + "...";
        shown += c < 0x20 || c == 0x7F ? '?' : text[i];
    }
    return shown;
}

// The pages of the document that are in at least one part of `plan`, each
// counted once.
int pages_in_parts(const SplitPlan& plan) {
    std::vector<bool> in_a_part(static_cast<size_t>(std::max(plan.total_pages, 0)));
    int pages = 0;
    for (const PlanPart& part : plan.parts)
        for (int page = std::max(part.first, 1); page <= std::min(part.last, plan.total_pages); ++page)
            if (!in_a_part[static_cast<size_t>(page - 1)]) {
                in_a_part[static_cast<size_t>(page - 1)] = true;
                ++pages;
            }
    return pages;
}

}  // namespace

// A plan that cannot be made is a usage error: nothing was split.
int plan_error(const PlanError& e, const PlanOptions& parts, std::ostream& err) {
    const std::string option = e.kind() == PlanError::Kind::BadTemplate ? std::string("--name")
                                                                        : option_name(parts.kind);
    err << "quirewell: " << option << ": " << e.what() << '\n' << std::flush;
    return 2;
}

int split_on_console(const std::string& input, const std::string& output_dir, const SplitOptions& options,
                     const ConsoleSplitter& splitter, std::ostream& out, std::ostream& err) {
    out << "Splitting PDF file: " << input << '\n' << std::flush;
    // Ctrl+C, a closed terminal or a kill leave no hidden temporary file behind.
    if (!splitter) remove_partial_files_on_interrupt();
    try {
        const SplitResult result = splitter ? splitter(input, output_dir, options)
                                            : split_pdf_file(input, output_dir, ProgressCallback(), options);
        // A split that had to recover its pages from a damaged file says so
        // last, and in its status, so that no script takes it for a clean one.
        const bool warned = !result.warnings.empty();
        out << kRule << '\n'
            << (warned ? " Split with warnings\n" : " Splitting Successful!\n")
            << " Total Pages: " << result.total_pages << '\n';
        // Parts that leave pages out (--ranges 1-3) say how many were written.
        if (result.parts && result.pages_written < result.total_pages)
            out << " Pages Written: " << result.pages_written << '\n';
        if (!result.blank_pages.empty())
            out << " Blank Pages: " << page_runs(result.blank_pages) << " (left out)\n";
        if (!result.matches.empty()) out << " Text Found:  " << page_runs(pages_of(result.matches)) << '\n';
        if (result.parts) out << " Total Parts: " << result.created_files.size() << '\n';
        out << " Output Dir:  " << result.output_dir << '\n';
        if (!result.page_base.empty() && result.page_base != base_name(input))
            out << " File names:  " << result.page_base
                << "_page_N.pdf (shortened: the whole name is too long for the file system)\n";
        if (result.replaced_files > 0) {
            const char* kind = result.parts ? " part file" : " page file";
            out << " Replaced:    " << result.replaced_files << kind
                << (result.replaced_files == 1 ? "" : "s") << " already in the folder\n";
        }
        for (const OversizedPart& part : result.oversized)
            out << " Over the size limit: " << file_name(part.path) << " (page " << part.page << " alone is "
                << part.size << " bytes)\n";
        out << kRule << '\n';
        for (const std::string& warning : result.warnings) out << "Warning: " << warning << ".\n";
        out << std::flush;
        return warned ? kSplitWithWarnings : 0;
    } catch (const PlanError& e) {
        return plan_error(e, options.parts, err);
    } catch (const SplitError& e) {
        if (e.kind() == SplitError::Kind::OverwritesInput) return overwrites_input(e, options, err);
        out << "Error during splitting: " << e.what() << '\n' << std::flush;
    } catch (const std::exception& e) {
        out << "Error during splitting: " << e.what() << '\n' << std::flush;
    } catch (...) {
        out << "Error during splitting: unknown error\n" << std::flush;
    }
    return 1;
}

// Prints the files a split would write, one line each, and writes nothing.
int dry_run(const std::string& input, const std::string& output_dir, const SplitOptions& options,
            std::ostream& out, std::ostream& err) {
    try {
        const SplitPlan plan = plan_pdf_split(input, options);
        // The split would refuse these names; so does the dry run.
        const std::string dir = output_dir.empty() ? default_output_dir(input) : output_dir;
        std::vector<std::string> paths;
        paths.reserve(plan.parts.size());
        for (const PlanPart& part : plan.parts) paths.push_back(join_path(dir, part.file_name));
        refuse_to_replace_input(input, paths, plan.kind != PlanKind::Pages);
        const bool sized = plan.kind == PlanKind::MaxSize;
        out << "Dry run: nothing is written.\n";
        for (const PlanPart& part : plan.parts) {
            out << part.file_name << ": " << describe_pages(part);
            if (sized) {
                out << ", " << part.size << " bytes";
                if (part.size > plan.max_size) out << " (over the size limit alone)";
            }
            if (plan.kind == PlanKind::AtText && is_match_page(plan, part.first))
                out << ", found \"" << printable(part.match) << '"';
            out << '\n';
        }
        out << " Total Pages: " << plan.total_pages << '\n';
        const int in_parts = pages_in_parts(plan);
        if (plan.kind != PlanKind::Pages && in_parts < plan.total_pages)
            out << " Pages Written: " << in_parts << '\n';
        if (!plan.blank_pages.empty())
            out << " Blank Pages: " << page_runs(plan.blank_pages) << " (left out)\n";
        if (!plan.matches.empty()) out << " Text Found:  " << page_runs(pages_of(plan.matches)) << '\n';
        if (plan.kind != PlanKind::Pages) out << " Total Parts: " << plan.parts.size() << '\n';
        out << " Output Dir:  " << (output_dir.empty() ? default_output_dir(input) : output_dir) << '\n';
        for (const std::string& warning : plan.warnings) out << "Warning: " << warning << ".\n";
        out << std::flush;
        return 0;
    } catch (const PlanError& e) {
        return plan_error(e, options.parts, err);
    } catch (const SplitError& e) {
        if (e.kind() == SplitError::Kind::OverwritesInput) return overwrites_input(e, options, err);
        out << "Error during splitting: " << e.what() << '\n' << std::flush;
    } catch (const std::exception& e) {
        out << "Error during splitting: " << e.what() << '\n' << std::flush;
    }
    return 1;
}

}  // namespace quirewell::cli
