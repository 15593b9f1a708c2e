/*
 * Looks at every page of a document to find the blank ones or those matching a text pattern, and
 * turns the results into page numbers and warnings. Both searches run through one shared loop, in
 * which one or two readers draw page indexes from a common counter. Each page's result goes into
 * its own slot of vectors sized beforehand, so the readers need no lock. The slots are read in
 * page order only after the second thread has been joined, so the lists come out ascending
 * whichever reader finished first.
 */
#include "run/pages_found.h"

#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "plan/text_pattern.h"
#include "quirewell/split_error.h"

namespace quirewell {

namespace {

// Gives `look(reader, i)` every page index below `count`, once each, on this
// thread and, when given, on a second one with `second`, a reader of the
// same file; asks `stop` between pages and reports the percent of pages
// looked at. Throws SplitError (Stopped, with `stopped_while` as its
// message, or what a reader threw).
template <typename Reader, typename Look>
void look_at_pages(int count, Reader& source, Reader* second, const std::function<bool()>& stop,
                   const ProgressCallback& progress, const char* stopped_while, Look&& look) {
    // next can end above count, since each reader that runs out of pages still adds one; done
    // counts only pages fully looked at, by both readers together.
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> ended{false};
    // Each reader takes the next page not yet taken, until none is left.
    auto judge = [&](Reader& reader, bool asks) {
        // Starts at -1 so that 0 percent is reported too: of 300 pages, the first gives 0, the
        // second is left out as a repeat, and the third gives 1.
        int reported = -1;
        for (int i = next++; i < count && !ended; i = next++) {
            // Only the calling thread asks and reports, so the caller's callbacks never run on the
            // helper thread.
            if (asks && stop && stop()) {
                ended = true;
                throw SplitError(SplitError::Kind::Stopped, stopped_while);
            }
            look(reader, i);
            const int looked = ++done;
            // Widened before multiplying, as looked * 100 would overflow an int above some 21
            // million pages. The division rounds down: 3 of 16 gives 18.
            const int percent = static_cast<int>(static_cast<long long>(looked) * 100 / count);
            if (asks && progress && percent != reported) progress(reported = percent);
        }
    };
    std::exception_ptr failure;
    std::thread helper;
    if (second)
        helper = std::thread([&] {
            try {
                judge(*second, false);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // and rethrown after the join; setting ended makes the other reader stop after its
                // current page.
                failure = std::current_exception();
                ended = true;
            }
        });
    try {
        judge(source, true);
    } catch (...) {
        ended = true;
        // The helper uses locals of this function, and destroying a thread that is still joinable
        // ends the program. When both readers fail, the failure on this thread is the one thrown.
        if (helper.joinable()) helper.join();
        throw;
    }
    if (helper.joinable()) helper.join();
    if (failure) std::rethrow_exception(failure);
}

// "3 pages" or "pages 2, 5-6", for a warning.
std::string pages_named(const std::vector<int>& pages) {
    // Up to eight pages are named by number; nine give "9 pages", which keeps the warning short.
    if (pages.size() > 8) return std::to_string(pages.size()) + " pages";
    return (pages.size() == 1 ? "page " : "pages ") + page_runs(pages);
}

}  // namespace

PagesFound find_blank_pages(PdfSource& source, PdfSource* second, const std::string& name,
                            const std::function<bool()>& stop, const ProgressCallback& progress) {
    std::vector<internal::PageInk> ink(static_cast<size_t>(source.page_count()));
    look_at_pages(source.page_count(), source, second, stop, progress,
                  "Stopped while looking for blank pages.",
                  [&](PdfSource& reader, int i) { ink[static_cast<size_t>(i)] = reader.page_ink(i); });
    PagesFound found;
    for (size_t i = 0; i < ink.size(); ++i) {
        const internal::PageInk& page = ink[i];
        if (page.blank()) found.blank.push_back(static_cast<int>(i) + 1);
        if (page.verdict == internal::PageInk::Verdict::Unreadable ||
            page.verdict == internal::PageInk::Verdict::TooSlow)
            found.warnings.push_back("page " + std::to_string(i + 1) + " of " + name +
                                     " could not be checked for blankness (" + page.detail +
                                     "); it is kept as a page that is not blank");
    }
    return found;
}

PagesFound find_text_pages(PdfSource& source, const std::string& name, const std::string& pattern,
                           const std::function<bool()>& stop, const ProgressCallback& progress) {
    // Compiled before any page is read, so a bad pattern fails at once.
    const internal::TextPattern compiled(pattern);
    const size_t count = static_cast<size_t>(source.page_count());
    std::unique_ptr<internal::TextReader> reader = source.text_reader();
    std::unique_ptr<internal::TextReader> second;
    if (reader && count >= kPagesForTwoReaders && std::thread::hardware_concurrency() >= 2)
        second = source.text_reader();
    std::vector<internal::PageText> unread(count);  // the verdict and detail of each page, not its text
    std::vector<std::optional<std::string>> found_on(count);
    // char rather than bool: vector<bool> packs its elements into shared words, so two threads
    // setting neighbouring pages would race.
    std::vector<char> textless(count);
    // Generic because the reader is either a TextReader or the PdfSource itself. The text is
    // dropped once searched, so each reader holds one page's text at a time.
    auto read = [&](auto& reader, int i) {
        const size_t at = static_cast<size_t>(i);
        internal::PageText page = reader.page_text(i);
        found_on[at] = compiled.find(page.text);
        // Only a page that was read counts as textless; one that could not be read gets its own
        // warning below.
        textless[at] = page.read() && page.text.find_first_not_of(" \n") == std::string::npos;
        unread[at].verdict = page.verdict;
        unread[at].detail = std::move(page.detail);
    };
    const char* const stopped = "Stopped while looking for the text.";
    // Without a separate text reader, source reads all the pages on this thread.
    if (reader)
        look_at_pages(static_cast<int>(count), *reader, second.get(), stop, progress, stopped, read);
    else
        look_at_pages<PdfSource>(static_cast<int>(count), source, nullptr, stop, progress, stopped, read);
    PagesFound found;
    std::vector<int> without_text;
    for (size_t i = 0; i < count; ++i) {
        const int page = static_cast<int>(i) + 1;
        if (found_on[i]) found.matches.push_back(TextMatch{page, *found_on[i]});
        if (!unread[i].read())
            found.warnings.push_back("page " + std::to_string(page) + " of " + name +
                                     " could not be searched (" + unread[i].detail + "); it matches nothing");
        if (textless[i]) without_text.push_back(page);
    }
    if (!without_text.empty())
        found.warnings.push_back(pages_named(without_text) + " of " + name +
                                 (without_text.size() == 1 ? " has" : " have") +
                                 " no text to search, as a scan without recognised text");
    return found;
}

}  // namespace quirewell
