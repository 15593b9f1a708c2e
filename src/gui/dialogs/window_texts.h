/*
 * Turns counts, names and messages into finished English phrases, keeping no state between calls.
 * Counts go through number_text(); the count phrases build on it, and the functions in `text` set
 * those phrases into sentences. Longer messages are made by joining: some texts begin or end with
 * a space, a comma or a line break because another text is to stand beside them. Where a sentence
 * takes several parts, one arg() call fills them together, so a %1 inside a file name or a search
 * pattern is shown as it is instead of being filled in.
 */
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

// Every text the window shows a person, in one place, so that its wording
// (numbers, plurals, capitals) reads the same everywhere. The counts
// first; then, in `text`, the window's words by where they show.

namespace quirewell {

// A count or a page number in the user's number format: "7", "15,000".
template <typename Number>
QString number_text(Number count) {
    // The cast picks one overload of toString() for int, size_t and qulonglong alike; the value
    // has to fit in a qlonglong, and a fraction would be cut off.
    return QLocale().toString(static_cast<qlonglong>(count));
}

// "1 page", "7 pages", "15,000 pages" (in the user's number format).
inline QString pages_text(int count) {
    // Only exactly 1 takes the singular, so zero reads "0 pages". The same rule holds for the two
    // functions below.
    return count == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(number_text(count));
}

// "1 page file", "2,962 page files" (in the user's number format).
inline QString page_files_text(int count) {
    return count == 1 ? QStringLiteral("1 page file")
                      : QStringLiteral("%1 page files").arg(number_text(count));
}

// "1 file", "12 files" (in the user's number format).
inline QString files_text(int count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(number_text(count));
}

// Pages for people, runs of pages as ranges: "3, 7-9, 12" (in the user's
// number format); past `most` items, the count of the rest: "3, 5, 7 and 40
// more".
inline QString page_list_text(const std::vector<int>& pages, int most = 12) {
    // Expects ascending page numbers: a run goes on only while the next number is exactly one
    // higher. With 3, 7, 8, 9, 12 the loop makes three items, "3", "7-9" and "12". A repeated
    // number starts a new item.
    QStringList items;
    int left = 0;
    for (std::size_t i = 0; i < pages.size();) {
        // `end` is the index of the last page of the run, not one past it; for a page on its own
        // it stays equal to `i`.
        std::size_t end = i;
        while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1) ++end;
        // The limit counts items, not pages: a run of a hundred pages takes one place, the same as
        // a single page.
        if (static_cast<int>(items.size()) < most) {
            items << (end > i ? QStringLiteral("%1-%2").arg(number_text(pages[i]), number_text(pages[end]))
                              : number_text(pages[i]));
        } else {
            // A run left out also counts once. With `most` at 2, the pages 1, 3, 5, 6, 7 give "1,
            // 3 and 1 more", although three pages are not named.
            ++left;
        }
        // `end` is at least `i`, so each pass moves on by one page or more and the loop ends.
        i = end + 1;
    }
    // No pages give an empty string, so a caller that puts the list after a label has to handle
    // that case itself.
    const QString list = items.join(QStringLiteral(", "));
    return left == 0 ? list : QStringLiteral("%1 and %2 more").arg(list, number_text(left));
}

// What is wrong with the file `name`, from the engine's message, which
// usually reads "<name> is <what>": "Not a PDF file (no objects found)",
// "Damaged: page 3 cannot be read (...)".
inline QString plain_problem(QString message, const QString& name) {
    // For "a.pdf is damaged: page 3" and the name "a.pdf", the prefix "a.pdf is " is cut and the
    // rest becomes "Damaged: page 3". A message without the prefix keeps all its words and only
    // gets its first letter raised.
    const QString prefix = name + QStringLiteral(" is ");
    if (message.startsWith(prefix)) message = message.mid(prefix.size());
    // The message can be empty here, when it came so or held nothing but the prefix; then there is
    // no first character to change.
    if (!message.isEmpty()) message[0] = message[0].toUpper();
    return message;
}

// The window's words. Each names where it shows; the arguments are its
// variable parts, already in the user's number format where they count.
namespace text {

// The main window.
inline QString app_name() { return QStringLiteral("Quirewell"); }
inline QString heading() { return QStringLiteral("\u2702\uFE0F Quirewell"); }
inline QString select_button() { return QStringLiteral("\U0001F4C1 Select PDF File"); }
// Only words: the shortcut itself is not set by this text, so a change of key has to be made in
// both places.
inline QString select_tooltip() { return QStringLiteral("Ctrl+O"); }
inline QString split_button() { return QStringLiteral("\u2702\uFE0F Split PDF Pages Now"); }
inline QString stop_button() { return QStringLiteral("Stop"); }
inline QString stop_tooltip() { return QStringLiteral("Stop after the current page (Esc)"); }
inline QString footer_pages() { return QStringLiteral("Quirewell \u00B7 one PDF page per file"); }
inline QString footer_parts() { return QStringLiteral("Quirewell \u00B7 one PDF file per part"); }

// The drop area and what it says of the files chosen.
inline QString drop_invitation() { return QStringLiteral("Drag & Drop PDF file here or click to browse"); }
// Ends in a space so that the file name can follow directly.
inline QString selected_file_prefix() { return QStringLiteral("Selected File: "); }
// The count phrase brings its own noun: 7 gives "(7 pages detected)" and 1 gives "(1 page
// detected)".
inline QString pages_detected(int pages) { return QStringLiteral("(%1 detected)").arg(pages_text(pages)); }
// "3 files selected (412 pages)".
inline QString files_selected(int files, int pages) {
    return QStringLiteral("%1 selected (%2)").arg(files_text(files), pages_text(pages));
}
inline QString cannot_be_split_one(const QString& problem) {
    return QStringLiteral("Cannot be split: %1").arg(problem);
}
// Needs one entry for each file, since the count shown is the length of the list. The semicolon
// keeps the problems apart even when one of them holds a comma.
inline QString cannot_be_split_many(const QStringList& problems) {
    return QStringLiteral("%1 cannot be split: %2")
        .arg(files_text(problems.size()), problems.join(QStringLiteral("; ")));
}
// A file and what became of it or is wrong with it: "a.pdf: File not found".
inline QString named(const QString& name, const QString& what) {
    return QStringLiteral("%1: %2").arg(name, what);
}
// A path in a tooltip, with its problem: "/x/a.pdf (File not found)".
inline QString path_with_problem(const QString& path, const QString& problem) {
    return QStringLiteral("%1 (%2)").arg(path, problem);
}
// Begins with a capital, as the results of plain_problem() do, so both kinds can stand in the same
// sentences.
inline QString file_not_found() { return QStringLiteral("File not found"); }
inline QString has_no_pages() { return QStringLiteral("Has no pages"); }

// Choosing files.
inline QString select_file_caption() { return QStringLiteral("Select PDF File"); }
// In a Qt file dialog the part in parentheses is the pattern that files are matched against; only
// the words before it are free to change.
inline QString pdf_filter() { return QStringLiteral("PDF Files (*.pdf)"); }
inline QString invalid_file_title() { return QStringLiteral("Invalid File"); }
inline QString not_a_pdf_dropped(const QString& name) {
    return QStringLiteral("%1 is not a PDF file. Please drop a valid PDF file.").arg(name);
}
inline QString type_the_password() { return QStringLiteral("Please type the password."); }
inline QString wrong_password() { return QStringLiteral("Wrong password. Please try again."); }

// The password box.
inline QString password_title() { return QStringLiteral("Password Required"); }
// QtDialogs::ask_password() passes the result through breakable() and shows it as plain text, so
// the name goes in here as it is, without escaping.
inline QString password_prompt(const QString& file_name) {
    return QStringLiteral("%1 is protected by a password. Enter it to open the file.").arg(file_name);
}
// The label of the tick box whose state comes back as PasswordAnswer::decrypt.
inline QString decrypt_choice() { return QStringLiteral("Save the pages without a password"); }

// The plan chooser.
inline QString plan_caption() { return QStringLiteral("&Split into:"); }
// The Alt+S named here comes from the & before the S in plan_caption(); moving that & means
// changing this text too.
inline QString plan_kind_tooltip() { return QStringLiteral("How to cut the document into files (Alt+S)"); }
inline QString kind_pages() { return QStringLiteral("Single pages"); }
inline QString kind_every() { return QStringLiteral("Parts of N pages"); }
inline QString kind_bookmarks() { return QStringLiteral("At bookmarks"); }
// Stands in for kind_bookmarks() when the document has none, so the list itself says why the
// choice is of no use.
inline QString kind_bookmarks_none() { return QStringLiteral("At bookmarks (no bookmarks)"); }
inline QString kind_ranges() { return QStringLiteral("Page ranges"); }
inline QString kind_size() { return QStringLiteral("Parts under a size (MB)"); }
inline QString kind_blank() { return QStringLiteral("At blank pages"); }
inline QString kind_text() { return QStringLiteral("Where a text appears"); }
inline QString every_pages_name() { return QStringLiteral("Pages in each part"); }
// Ends in a space for the number that follows, as in "levels 1 to 3". For 1 that would read
// "levels 1 to 1", which is why level_one() gives a whole phrase of its own.
inline QString levels_prefix() { return QStringLiteral("levels 1 to "); }
inline QString level_one() { return QStringLiteral("level 1"); }
inline QString levels_tooltip() {
    return QStringLiteral("A new part at each bookmark of these levels (1: the top level)");
}
inline QString levels_name() { return QStringLiteral("Deepest bookmark level"); }
// The same example stands in type_ranges(), and ranges_tooltip() explains its z. In a file of 12
// pages it means 1-3, 7 and 10-12, so three files.
inline QString ranges_placeholder() { return QStringLiteral("1-3, 7, 10-z"); }
inline QString ranges_tooltip() {
    return QStringLiteral("One file per page or range, in this order (z: the last page)");
}
// Calls kind_ranges() instead of repeating its words, so the two cannot drift apart.
inline QString ranges_name() { return kind_ranges(); }
// The leading space keeps the unit apart from the number before it: "5 MB".
inline QString megabytes_suffix() { return QStringLiteral(" MB"); }
inline QString size_name() { return QStringLiteral("Largest part size in megabytes"); }
// The doubled backslash is C++ escaping; the person sees \d+, which in a regular expression means
// one or more digits, so "INVOICE 42" would match.
inline QString pattern_placeholder() { return QStringLiteral("INVOICE \\d+"); }
inline QString pattern_tooltip() {
    // The compiler joins the two literals into one string, so the space before the closing quote
    // of the first is what parts the words.
    return QStringLiteral(
        "A part starts at each page whose text holds this (a regular expression: "
        "INVOICE \\d+ is INVOICE and a number)");
}
inline QString pattern_name() { return QStringLiteral("Text that starts a part"); }
// Kept apart from stop_button() although the word is the same: this one stops the search through
// the pages, not a split.
inline QString stop_search_button() { return QStringLiteral("Stop"); }
inline QString stop_search_tooltip() { return QStringLiteral("Stop looking through the pages (Esc)"); }
inline QString search_again_button() { return QStringLiteral("Look Again"); }
// The & makes the p the Alt key letter of the button and is not shown; an & meant to be seen would
// have to be doubled.
inline QString show_pages_button() { return QStringLiteral("Show &pages"); }
inline QString show_pages_tooltip() {
    return QStringLiteral("Show the pages and click between two to cut there");
}
inline QString show_pages_several() {
    return QStringLiteral("Pages are shown for one file at a time; several are chosen");
}
inline QString show_pages_no_count() {
    return QStringLiteral("Pages are shown once the file's page count is known");
}

// The plan line.
// Between the names of a list: "a_split, b_split".
inline QString list_separator() { return QStringLiteral(", "); }
inline QString no_files() { return QStringLiteral("No files"); }
// The singular partner of files_plan(), which has no wording of its own for one file.
inline QString one_file_plan(const QString& name) { return QStringLiteral("1 file: %1").arg(name); }
// "12 files: first.pdf … last.pdf", "2 files: first.pdf, last.pdf".
inline QString files_plan(qulonglong files, const QString& first, const QString& last) {
    // Two names are the whole list, so a comma joins them; from three files on, the ellipsis
    // stands for those between. %2%3%4 have no spaces between them because each separator brings
    // its own.
    return QStringLiteral("%1 files: %2%3%4")
        .arg(number_text(files), first, files == 2 ? list_separator() : QStringLiteral(" \u2026 "), last);
}
inline QString type_pages_per_part() {
    return QStringLiteral("Type how many pages go into each part, from 1");
}
inline QString type_largest_size() { return QStringLiteral("Type the largest size of a part, above 0 MB"); }
inline QString type_ranges() { return QStringLiteral("Type the pages and ranges, such as 1-3, 7, 10-z"); }
// The each_ texts are lower case and without a full stop because they go inside each_file_into():
// 7 gives "Each file into parts of 7 pages".
inline QString each_every(int pages) { return QStringLiteral("parts of %1").arg(pages_text(pages)); }
inline QString each_bookmarks(int levels) {
    // Levels count from 1, the top one; at 1 a range would read "levels 1 to 1", hence the
    // separate wording.
    return levels == 1 ? QStringLiteral("parts at its bookmarks of level 1")
                       : QStringLiteral("parts at its bookmarks of levels 1 to %1").arg(levels);
}
inline QString each_ranges(const QString& ranges) { return QStringLiteral("the page ranges %1").arg(ranges); }
// `size` comes with its unit, such as "5 MB"; neither this nor size_plan() adds one.
inline QString each_size(const QString& size) { return QStringLiteral("parts under %1").arg(size); }
inline QString each_pages() { return QStringLiteral("single pages"); }
inline QString each_file_into(const QString& each) { return QStringLiteral("Each file into %1").arg(each); }
// Gives no number of files, unlike files_plan(): how many parts fit under a size comes out only
// while splitting.
inline QString size_plan(const QString& size) {
    return QStringLiteral("Parts under %1; their number is known after the split").arg(size);
}
inline QString plan_after_password() { return QStringLiteral("The plan shows once the password is given."); }
inline QString reading_bookmarks() { return QStringLiteral("Reading the bookmarks\u2026"); }
inline QString type_pattern() {
    return QStringLiteral("Type the text that starts each part, such as INVOICE");
}
inline QString each_blank() { return QStringLiteral("parts at its blank pages"); }
// The curly quotes mark where the pattern begins and ends, which matters when it holds spaces or
// ends in punctuation.
inline QString each_text(const QString& pattern) {
    return QStringLiteral("parts where \u201C%1\u201D appears").arg(pattern);
}
// While the pages are looked through: "Looking for blank pages… 40%".
inline QString looking_for_blank() { return QStringLiteral("Looking for blank pages\u2026"); }
inline QString looking_for_text(const QString& pattern) {
    return QStringLiteral("Looking for \u201C%1\u201D\u2026").arg(pattern);
}
// `looking` is one of the two texts above, with its ellipsis. The last % has no digit after it, so
// arg() leaves it as the percent sign: "Looking for blank pages… 40%".
inline QString looking_percent(const QString& looking, int percent) {
    return QStringLiteral("%1 %2%").arg(looking, number_text(percent));
}
inline QString search_stopped() {
    return QStringLiteral("Stopped looking through the pages; the split looks through them again.");
}
// Under the parts of a plan that a search made, on a line of its own.
inline QString blank_left_out(const std::vector<int>& pages) {
    // Singular or plural goes by the number of pages, not of items: 7 and 8 make the one item
    // "7-8" but still read "Blank pages left out: 7-8". The list stops after the default 12 items.
    return pages.empty() ? QStringLiteral("No blank pages found")
                         : QStringLiteral("Blank %1 left out: %2")
                               .arg(pages.size() == 1 ? QStringLiteral("page") : QStringLiteral("pages"),
                                    page_list_text(pages));
}
// Needs at least one page; unlike blank_left_out() it has no words for an empty list.
inline QString found_on(const std::vector<int>& pages) {
    return QStringLiteral("Found on %1 %2")
        .arg(pages.size() == 1 ? QStringLiteral("page") : QStringLiteral("pages"), page_list_text(pages));
}
// What a person should know of how the pages were looked through (the
// engine's first warning), and how many more warnings there are.
inline QString search_warning(const QString& first, int more) {
    // `more` counts the warnings after the first, not all of them: three warnings mean 2 here and
    // end in "(and 2 more)".
    return more == 0 ? first : QStringLiteral("%1 (and %2 more)").arg(first, number_text(more));
}
inline QString unknown_search_error() {
    return QStringLiteral("An unknown error occurred while looking through the pages.");
}

// The page strip.
inline QString strip_name() { return QStringLiteral("Pages"); }
// A cut is named by the page that follows it: the cut between pages 4 and 5 is the one at page 5.
// cut_here_add() and no_cut_before() count the same way.
inline QString cut_here_remove(int page) {
    return QStringLiteral("A part starts at page %1. Click to remove this cut.").arg(number_text(page));
}
inline QString cut_here_add(int page) {
    return QStringLiteral("Click to start a part at page %1.").arg(number_text(page));
}
inline QString page_tip(int page) { return QStringLiteral("Page %1").arg(number_text(page)); }
inline QString in_no_part() { return QStringLiteral("In no part"); }
// On a blank page left out, and in its tooltip; the text found on a page.
inline QString blank_mark() { return QStringLiteral("blank"); }
inline QString blank_tip() { return QStringLiteral("Blank: left out"); }
// On a page where the pattern matched nothing it could name.
inline QString found_mark() { return QStringLiteral("found"); }
// For a match that can be quoted; found_mark() is the word for a page where there is none to name.
inline QString found_tip(const QString& match) { return QStringLiteral("Found: %1").arg(match); }
inline QString cannot_be_shown(const QString& why) { return QStringLiteral("Cannot be shown: %1").arg(why); }
// The bookmark titles under a page, on one line.
inline QString titles_mark() { return QStringLiteral("▸ "); }
inline QString titles_separator() { return QStringLiteral(" · "); }
inline QString nothing_drawn() { return QStringLiteral("Nothing was drawn."); }
inline QString page_not_drawn() { return QStringLiteral("The page could not be drawn."); }
inline QString correct_choice_first() {
    return QStringLiteral("Correct the split choice first, then click between the pages again.");
}
inline QString wait_for_search() {
    return QStringLiteral("The pages are being looked through; click between them once the plan shows.");
}
// Gives all three possible causes in one sentence, since the only argument is the page and it does
// not tell which of them applies.
inline QString no_cut_before(int page) {
    return QStringLiteral(
               "No cut can go before page %1: the page ranges overlap, are out of order, "
               "or leave that page out.")
        .arg(number_text(page));
}

// A run: its folder, its progress and its end.
inline QString destination_caption() { return QStringLiteral("Select Destination Directory"); }
// Opens with a space and a bracket because it is added to the end of another text.
inline QString destination_not_writable() {
    return QStringLiteral(" (the PDF's folder cannot be written to)");
}
// Breaks off after "in " so that the folder can follow; it is not a whole sentence by itself.
inline QString cannot_write_beside() { return QStringLiteral("Cannot write beside the PDF, in "); }
inline QString input_replaced_title() { return QStringLiteral("Input Would Be Replaced"); }
// `name` in `dir` is the input `input_name` itself.
inline QString input_clash(const QString& name, const QString& dir, const QString& input_name) {
    // %1 and %3 each stand more than once, and arg() fills every occurrence, so three arguments
    // are enough. The order is the file that would be written, its folder, then the input.
    return QStringLiteral(
               "%1 in %2 is %3 itself (the same file under another name), and splitting %3 there "
               "would replace or remove it. Nothing was split.\n\nMove %1 away or choose another "
               "folder.")
        .arg(name, dir, input_name);
}
inline QString earlier_split_title() { return QStringLiteral("Earlier Split Found"); }
// `folder` holds `what` ("12 page files") of an earlier split; `fresh` is the new folder offered.
inline QString earlier_split_one(const QString& folder, const QString& what, const QString& fresh) {
    // "Use a New Folder" quotes a button from earlier_split_buttons(); rewording one means
    // rewording the other, here and in earlier_split_many().
    return QStringLiteral(
               "%1 already holds %2 from an earlier split. Replace them?\n\n"
               "Use a New Folder splits into %3 instead.")
        .arg(folder, what, fresh);
}
// Worded for two folders or more; a single one has earlier_split_one(), which can also name the
// new folder.
inline QString earlier_split_many(int folders, const QStringList& names) {
    return QStringLiteral(
               "%1 folders already hold files from an earlier split (%2). Replace them?\n\n"
               "Use a New Folder splits each into a new folder beside it instead.")
        .arg(number_text(folders), names.join(list_separator()));
}
inline QString cancel_choice() { return QStringLiteral("Cancel"); }
// The order matters to Dialogs::choose(), which returns an index and takes the last button as the
// answer to Escape or a closed box: 0 replaces, 1 takes a new folder, 2 cancels.
inline QStringList earlier_split_buttons() {
    return {QStringLiteral("Replace"), QStringLiteral("Use a New Folder"), cancel_choice()};
}
inline QString did_not_remove_input(const QString& path, const QString& input_name) {
    return QStringLiteral("Did not remove %1: it is %2 itself, the PDF being split.").arg(path, input_name);
}
inline QString could_not_remove(const QString& path, const QString& why) {
    return QStringLiteral("Could not remove %1: %2").arg(path, why);
}
inline QString splitting() { return QStringLiteral("Splitting PDF pages..."); }
inline QString stopping() { return QStringLiteral("Stopping after the current page..."); }
// Lower case, like the other progress_ texts for pages and parts, so that it can stand after "File
// 2 of 5 ·" in progress_queue().
inline QString progress_pages(int done, int total) {
    return QStringLiteral("page %1 of %2").arg(number_text(done), number_text(total));
}
inline QString progress_parts(int done, int total) {
    return QStringLiteral("part %1 of %2").arg(number_text(done), number_text(total));
}
inline QString progress_looking() { return QStringLiteral("looking through the pages"); }
// Without "of", for a run whose number of parts is not known beforehand.
inline QString progress_part(int done) { return QStringLiteral("part %1").arg(number_text(done)); }
// "File 2 of 5 · page 40 of 120".
inline QString progress_queue_file(std::size_t file, std::size_t files) {
    return QStringLiteral("File %1 of %2").arg(number_text(file), number_text(files));
}
// `within` is the progress inside the current file, such as "page 40 of 120"; when there is none
// yet, progress_queue_file() gives the first half alone.
inline QString progress_queue(std::size_t file, std::size_t files, const QString& within) {
    return QStringLiteral("File %1 of %2 \u00B7 %3").arg(number_text(file), number_text(files), within);
}
inline QString success_title() { return QStringLiteral("Success"); }
// Uses the bare number because the label already says pages; pages_text() would repeat the word.
inline QString extracted(int pages) {
    return QStringLiteral("Total Pages Extracted: %1").arg(number_text(pages));
}
// For runs that leave pages out or put several in a file: 10, 12 and 3 give "10 of 12" and, on the
// next line, "Files Written: 3".
inline QString extracted_of(int written, int pages, int files) {
    return QStringLiteral("Total Pages Extracted: %1 of %2\nFiles Written: %3")
        .arg(number_text(written), number_text(pages), number_text(files));
}
// Starts with a line break because it continues the text of extracted() or extracted_of() on a
// line of its own.
inline QString total_parts(int files) { return QStringLiteral("\nTotal Parts: %1").arg(number_text(files)); }
// As the console says it: "Blank Pages: 3, 7-8 (left out)".
inline QString blank_pages_left_out(const std::vector<int>& pages) {
    // Allows 40 items instead of the default 12; pages 3, 7 and 8 give "3, 7-8 (left out)".
    return QStringLiteral("\nBlank Pages: %1 (left out)").arg(page_list_text(pages, 40));
}
// "Text Found: 2, 4".
inline QString text_found(const std::vector<int>& pages) {
    return QStringLiteral("\nText Found: %1").arg(page_list_text(pages, 40));
}
inline QString split_some_into(int written, int pages, int files) {
    // pages_text() follows the total, not the number written: 1 of 12 reads "1 of 12 pages".
    return QStringLiteral("Successfully split %1 of %2 into %3.")
        .arg(number_text(written), pages_text(pages), files_text(files));
}
// `what`: "12 files", "249 pages".
inline QString split_into(const QString& what) {
    return QStringLiteral("Successfully split into %1.").arg(what);
}
// Inside this function `extracted` is the argument, a finished text, and hides the function of
// that name. The same holds in completed_with_warnings().
inline QString completed(const QString& extracted, const QString& folder) {
    return QStringLiteral("Splitting completed successfully! \U0001F389\n\n%1\nSaved Folder: %2")
        .arg(extracted, folder);
}
inline QString split_with_warnings() { return QStringLiteral("Split with warnings."); }
inline QString warnings_title() { return QStringLiteral("Split with Warnings"); }
// Ends in a line break, and warning_line() starts with one, so together they leave an empty line
// before the first warning.
inline QString completed_with_warnings(const QString& extracted, const QString& folder) {
    return QStringLiteral("Splitting completed with warnings.\n\n%1\nSaved Folder: %2\n")
        .arg(extracted, folder);
}
// Adds the full stop itself, so `warning` should come without one.
inline QString warning_line(const QString& warning) { return QStringLiteral("\nWarning: %1.").arg(warning); }
// Covers a part that is a single page and so cannot be cut any smaller. `megabytes` is already in
// that unit and is shown with one decimal in the user's format: 12.34 reads 12.3 in English.
inline QString over_size_limit(const QString& name, int page, double megabytes) {
    return QStringLiteral("\n\nOver the size limit: %1 (page %2 alone is %3 MB).")
        .arg(name, number_text(page), QLocale().toString(megabytes, 'f', 1));
}
// The N is shown as a letter, standing for the page number in each name; only `page_base` is
// filled in.
inline QString names_shortened(const QString& page_base) {
    return QStringLiteral(
               "\n\nFile names shortened to %1_page_N.pdf: the whole name is too long for the "
               "file system.")
        .arg(page_base);
}
// A sentence of its own; stopped_after_lower() has the same words without capital and full stop,
// for the line of one file in a queue.
inline QString stopped_after(int written, int pages) {
    return QStringLiteral("Stopped after %1 of %2.").arg(number_text(written), pages_text(pages));
}
// The space in front parts it from the sentence before, the one behind from the folder that
// follows.
inline QString saved_in_status() { return QStringLiteral(" Saved in "); }
inline QString open_folder_title() { return QStringLiteral("Open Folder"); }
// The closing words hold only in a box whose text can be selected. In QtDialogs that is so for
// warning(), information() and critical(), but not set for confirm() or choose().
inline QString cannot_open_folder(const QString& folder) {
    return QStringLiteral(
               "Could not open the folder:\n%1\n\nNo file manager could be started to show "
               "it; the path above can be selected and copied.")
        .arg(folder);
}
inline QString split_failed() { return QStringLiteral("Split failed."); }
inline QString error_title() { return QStringLiteral("Splitting Error"); }
inline QString failed(const QString& why) { return QStringLiteral("Failed: %1").arg(why); }
// For a run that failed after writing some pages: it names the folder so that they can be found.
// failed() is the form without one.
inline QString failed_with_pages(const QString& why, const QString& folder) {
    return QStringLiteral("Failed: %1\n\nThe pages written are in:\n%2").arg(why, folder);
}
inline QString unknown_error() { return QStringLiteral("An unknown error occurred while splitting."); }
inline QString running_title() { return QStringLiteral("Split Running"); }
inline QString stop_and_close() { return QStringLiteral("A split is running. Stop it and close?"); }
// Takes its word from stop_button(), so the answer in the question and the button in the window
// change together.
inline QString stop_choice() { return stop_button(); }
inline QString continue_choice() { return QStringLiteral("Continue"); }

// A queue of several files.
inline QString several_title() { return QStringLiteral("Split Several Files"); }
inline QString split_beside(int files) {
    // One file needs its own sentence, as "each into a folder" makes sense only for several.
    return files == 1
               ? QStringLiteral("Split 1 file into a folder beside it?")
               : QStringLiteral("Split %1 files, each into a folder beside it?").arg(number_text(files));
}
inline QStringList split_beside_buttons() {
    // Indexes as Dialogs::choose() returns them: 0 splits beside the files, 1 asks for a parent
    // folder, 2 cancels, also on Escape. The & letters give Alt+S and Alt+P.
    return {QStringLiteral("&Split"), QStringLiteral("Choose a &Parent Folder\u2026"), cancel_choice()};
}
inline QString parent_caption() { return QStringLiteral("Select Parent Directory"); }
inline QString stopped_at_file(std::size_t file, std::size_t files) {
    return QStringLiteral("Stopped at file %1 of %2.").arg(number_text(file), number_text(files));
}
inline QString queue_stopped_title() { return QStringLiteral("Splitting Stopped"); }
// Both arguments count files, not pages, and the noun follows the total: 2 and 5 give "2 of 5
// files split".
inline QString queue_stopped(int split, int files) {
    return QStringLiteral("Splitting stopped: %1 of %2 split.").arg(number_text(split), files_text(files));
}
inline QString queue_stopped_status(int split, int files) {
    return QStringLiteral("Stopped: %1 of %2 split.").arg(number_text(split), files_text(files));
}
// Takes only one count, so it fits a queue in which every file was split; queue_finished() gives
// split and total apart and does not speak of success.
inline QString queue_completed(int files) {
    return QStringLiteral("Splitting completed successfully! \U0001F389 %1 split.").arg(files_text(files));
}
inline QString queue_split_status(int files) {
    return QStringLiteral("Successfully split %1.").arg(files_text(files));
}
inline QString queue_finished_title() { return QStringLiteral("Splitting Finished"); }
inline QString queue_finished(int split, int files) {
    return QStringLiteral("%1 of %2 split.").arg(number_text(split), files_text(files));
}
inline QString queue_finished_status(int split, int files) {
    return QStringLiteral("Split %1 of %2.").arg(number_text(split), files_text(files));
}
// Begins with an empty line so that it can be added below one of the queue's closing sentences.
inline QString queue_saved_in(const QString& folder) {
    return QStringLiteral("\n\nSaved in: %1").arg(folder);
}
// What became of one file of a queue.
inline QString not_split(const QString& why) { return QStringLiteral("not split: %1").arg(why); }
// Lower case because it comes after a file name and a colon, as named() puts them: "a.pdf:
// skipped: no password was given".
inline QString skipped_no_password() { return QStringLiteral("skipped: no password was given"); }
inline QString not_split_input(const QString& name, const QString& folder) {
    return QStringLiteral("not split: %1 in %2 is this file itself").arg(name, folder);
}
// "12 files in book_split".
inline QString written_in(int files, const QString& folder) {
    return QStringLiteral("%1 in %2").arg(files_text(files), folder);
}
// Begins with a comma to continue written_in(): "12 files in book_split, with warnings".
inline QString with_warnings() { return QStringLiteral(", with warnings"); }
inline QString stopped_after_lower(int written, int pages) {
    return QStringLiteral("stopped after %1 of %2").arg(number_text(written), pages_text(pages));
}
inline QString failed_lower(const QString& why) { return QStringLiteral("failed: %1").arg(why); }
inline QString queue_was_stopped() { return QStringLiteral("not split: the queue was stopped"); }
// `what` ("3 page files") of an earlier split kept in `folder`.
inline QString earlier_kept(const QString& what, const QString& folder, int count) {
    // `count` is not shown; it only chooses between "is" and "are", so it has to be the number
    // already written in `what`: "3 page files" with 3 gives "are kept". The leading semicolon
    // joins this to the file's own result.
    return QStringLiteral("; the %1 of an earlier split in %2 %3 kept")
        .arg(what, folder, count == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

}  // namespace text

}  // namespace quirewell
