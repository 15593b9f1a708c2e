#include "split_pdf.h"

#include "console_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "quirewell/input_guard.h"
#include "quirewell/interrupt_cleanup.h"
#include "quirewell/output_naming.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_error.h"

namespace quirewell {

namespace {

using cli::dry_run;
using cli::plan_error;
using cli::split_on_console;

// Reads the password from the first line of `path` ("-": standard input),
// without its line ending. Returns false, with the reason in `reason`, when
// the file cannot be opened or read.
bool read_password_file(const std::string& path, std::string& password, std::string& reason) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            reason = std::generic_category().message(EISDIR);
            return false;
        }
        file.open(path, std::ios::binary);
        if (!file) {
            reason = std::generic_category().message(errno);
            return false;
        }
        in = &file;
    }
    password.clear();
    std::getline(*in, password);
    if (in->bad()) {
        reason = "read error";
        return false;
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

// The arguments for the parser, last first as it takes them. A level after
// --bookmarks is optional: "--bookmarks report.pdf" names the input, so a
// --bookmarks not followed by a number is given level 1, the default.
std::vector<std::string> bookmarks_level_given(int argc, char** argv) {
    std::vector<std::string> args;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        options_end = options_end || arg == "--";
        if (!options_end && arg == "--bookmarks") {
            const std::string next = i + 1 < argc ? argv[i + 1] : "";
            const bool level = !next.empty() && next.find_first_not_of("0123456789 ") == std::string::npos;
            if (!level) arg = "--bookmarks=1";
        }
        args.push_back(arg);
    }
    std::reverse(args.begin(), args.end());
    return args;
}

// The command line's parser and what it parsed into. Its options point at
// its members, so it stays where it is made.
struct CommandLine {
    CLI::App app{"Quirewell Tool", "quirewell"};
    std::string input;
    std::string output_dir;
    std::string password_file;
    bool gui = false;
    bool decrypt = false;
    bool no_subset = false;
    std::vector<std::string> select;
    CLI::Option* select_option = nullptr;
    // The kinds of parts; at most one of them.
    std::string every;
    std::string at;
    std::string ranges;
    std::string max_size;
    CLI::Option* bookmarks = nullptr;
    bool at_blank = false;
    std::string at_text;
    std::vector<CLI::Option*> kinds;
    std::string name;
    bool dry = false;
};

// The options of the kinds of parts, with --name and --dry-run.
void add_part_options(CommandLine& cl) {
    CLI::App& app = cl.app;
    cl.kinds.push_back(app.add_option("--every", cl.every, "Parts of N pages each (the last may be shorter)")
                           ->type_name("N"));
    cl.kinds.push_back(
        app.add_option("--at", cl.at, "A new part starts at each listed page: 5,12,30 (z: the last page)")
            ->type_name("LIST"));
    cl.kinds.push_back(app.add_option("--ranges", cl.ranges,
                                      "One part per listed page or range, in the order given: 1-3,7,10-z "
                                      "(z: the last page, r2: the one before); A-B/N cuts a range into "
                                      "parts of N pages: 3-z/1")
                           ->type_name("LIST"));
    cl.bookmarks = app.add_option(
                          "--bookmarks",
                          "A new part at each bookmark of levels 1 to LEVEL (default 1), named after it")
                       ->type_name("LEVEL")
                       ->expected(0, 1);
    cl.kinds.push_back(cl.bookmarks);
    cl.kinds.push_back(app.add_option("--max-size", cl.max_size,
                                      "Parts of consecutive pages as large as fit under SIZE as written: "
                                      "bytes, or 500K, 10M, 1G")
                           ->type_name("SIZE"));
    cl.kinds.push_back(app.add_flag("--at-blank", cl.at_blank,
                                    "Parts separated by blank pages, as a scanner delivers a batch; "
                                    "the blank pages are left out"));
    cl.kinds.push_back(app.add_option("--at-text", cl.at_text,
                                      "A new part at each page whose text matches PATTERN, a regular "
                                      "expression: 'Invoice No\\. (\\d+)'; {match} in --name is the "
                                      "first group, or the whole match")
                           ->type_name("PATTERN"));
    app.add_option("--name", cl.name,
                   "The file name of each part, from {base}, {n}, {first}, {last}, {title} and {match}; "
                   "\".pdf\" is added")
        ->type_name("TEMPLATE");
    app.add_flag("--dry-run", cl.dry, "Print the parts (file name and pages) and write nothing");
}

// Every option and argument of the command line, in the order the help
// lists them.
void add_options(CommandLine& cl) {
    CLI::App& app = cl.app;
    app.add_option("input", cl.input, "Input PDF file path");
    app.add_option("output_dir", cl.output_dir, "Output directory path");
    app.add_flag("--gui", cl.gui, "Launch Graphical User Interface");
    // The desktop's "Open With" runs `quirewell --select %F`: the window,
    // with those files chosen (none given: nothing chosen).
    cl.select_option = app.add_option("--select", cl.select, "Open the window with these PDF files selected")
                           ->type_name("FILE")
                           ->expected(0, CLI::detail::expected_max_vector_size);
    app.add_option("--password-file", cl.password_file,
                   "Read the PDF's password from the first line of FILE ('-': standard input)")
        ->type_name("FILE");
    app.add_flag("--decrypt", cl.decrypt, "Write the pages of a password-protected PDF without encryption");
    app.add_flag("--no-subset", cl.no_subset,
                 "Copy embedded fonts whole instead of only the glyphs each page uses");
    add_part_options(cl);
    app.set_version_flag("--version", "quirewell " QUIREWELL_VERSION, "Print the version and exit");
    app.footer("A file name that starts with '-' goes after '--': quirewell -- -notes.pdf");
    // A usage error shows the whole usage text, then what was wrong.
    app.failure_message(CLI::FailureMessage::help);
}

// Parses the command line into `cl`. Returns the exit status when the parse
// ends the program: a usage error, or the help or version printed.
std::optional<int> parse_arguments(CommandLine& cl, int argc, char** argv, std::ostream& out,
                                   std::ostream& err) {
    try {
        cl.app.parse(bookmarks_level_given(argc, argv));
    } catch (const CLI::ParseError& e) {
        const int status = cl.app.exit(e, out, err);
        return status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : 2;
    }
    return std::nullopt;
}

// The parts the command line asks for, in `parts`. Returns the exit status
// of a usage error: two kinds of parts, or options no plan can be made of.
std::optional<int> choose_parts(const CommandLine& cl, PlanOptions& parts, std::ostream& err) {
    // One kind of parts at a time. (Checked here rather than by the
    // parser, whose help would then list the exclusions on every line.)
    std::vector<std::string> given;
    for (CLI::Option* kind : cl.kinds)
        if (kind->count()) given.push_back(kind->get_name());
    if (given.size() > 1) {
        err << "quirewell: " << given[0] << " and " << given[1]
            << " cannot be used together: choose one way to cut the document into parts\n"
            << std::flush;
        return 2;
    }
    const CLI::App& app = cl.app;
    if (app.count("--every")) {
        parts.kind = PlanKind::Every;
        parts.value = cl.every;
    } else if (app.count("--at")) {
        parts.kind = PlanKind::At;
        parts.value = cl.at;
    } else if (app.count("--ranges")) {
        parts.kind = PlanKind::Ranges;
        parts.value = cl.ranges;
    } else if (cl.bookmarks->count()) {
        parts.kind = PlanKind::Bookmarks;
        parts.value = cl.bookmarks->results().empty() ? std::string() : cl.bookmarks->results().front();
    } else if (app.count("--max-size")) {
        parts.kind = PlanKind::MaxSize;
        parts.value = cl.max_size;
    } else if (cl.at_blank) {
        parts.kind = PlanKind::AtBlank;
    } else if (app.count("--at-text")) {
        parts.kind = PlanKind::AtText;
        parts.value = cl.at_text;
    }
    if (app.count("--name")) {
        parts.name_template = cl.name;
        // Named files of one page each: parts of one page.
        if (parts.kind == PlanKind::Pages) {
            parts.kind = PlanKind::Every;
            parts.value = "1";
        }
    }
    try {
        check_plan_options(parts);
    } catch (const PlanError& e) {
        return plan_error(e, parts, err);
    }
    return std::nullopt;
}

// Splits the input on the console (or prints what a dry run would write),
// with the options of `cl`, and reports; returns the exit status.
int split_from_console(const CommandLine& cl, const ConsoleSplitter& splitter, std::ostream& out,
                       std::ostream& err) {
    SplitOptions options;
    options.decrypt = cl.decrypt;
    options.subset_fonts = !cl.no_subset;
    if (const std::optional<int> status = choose_parts(cl, options.parts, err)) return *status;
    std::string reason;
    if (!cl.password_file.empty() && !read_password_file(cl.password_file, options.password, reason)) {
        err << "quirewell: cannot read the password file " << cl.password_file << ": " << reason << '\n'
            << std::flush;
        return 2;
    }
    if (cl.dry) return dry_run(cl.input, cl.output_dir, options, out, err);
    return split_on_console(cl.input, cl.output_dir, options, splitter, out, err);
}

}  // namespace

int split_pdf_main(int argc, char** argv, const GuiLauncher& launch_gui, std::ostream& out, std::ostream& err,
                   const ConsoleSplitter& splitter) {
    CommandLine cl;
    add_options(cl);
    if (const std::optional<int> status = parse_arguments(cl, argc, argv, out, err)) return *status;

    if (cl.select_option->count()) {
        // `--select` alone gives one empty value.
        std::vector<std::string> select = cl.select;
        select.erase(std::remove(select.begin(), select.end(), std::string()), select.end());
        return launch_gui(argc, argv, select);
    }
    if (cl.gui || argc <= 1) return launch_gui(argc, argv, {});
    if (!cl.input.empty()) return split_from_console(cl, splitter, out, err);
    out << cl.app.help() << std::flush;
    return 0;
}

void prepare_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    // A console whose reader went away must not kill a split half-way.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace quirewell
