#include "split_pdf.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <string>
#include <system_error>

#include "interrupt_cleanup.h"
#include "output_naming.h"
#include "pdf_splitter.h"

namespace quirewell {

namespace {

const char* const kRule = "========================================";

// The exit status of a split that wrote its pages with warnings, as qpdf's.
constexpr int kSplitWithWarnings = 3;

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

int split_on_console(const std::string& input, const std::string& output_dir, const SplitOptions& options,
                     const ConsoleSplitter& splitter, std::ostream& out) {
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
            << " Total Pages: " << result.total_pages << '\n'
            << " Output Dir:  " << result.output_dir << '\n';
        if (!result.page_base.empty() && result.page_base != base_name(input))
            out << " File names:  " << result.page_base
                << "_page_N.pdf (shortened: the whole name is too long for the file system)\n";
        if (result.replaced_files > 0)
            out << " Replaced:    " << result.replaced_files
                << (result.replaced_files == 1 ? " page file" : " page files") << " already in the folder\n";
        out << kRule << '\n';
        for (const std::string& warning : result.warnings) out << "Warning: " << warning << ".\n";
        out << std::flush;
        return warned ? kSplitWithWarnings : 0;
    } catch (const std::exception& e) {
        out << "Error during splitting: " << e.what() << '\n' << std::flush;
    } catch (...) {
        out << "Error during splitting: unknown error\n" << std::flush;
    }
    return 1;
}

}  // namespace

int split_pdf_main(int argc, char** argv, const GuiLauncher& launch_gui, std::ostream& out, std::ostream& err,
                   const ConsoleSplitter& splitter) {
    CLI::App app{"Quirewell Tool", "quirewell"};
    std::string input;
    std::string output_dir;
    std::string password_file;
    bool gui = false;
    bool decrypt = false;
    bool no_subset = false;
    app.add_option("input", input, "Input PDF file path");
    app.add_option("output_dir", output_dir, "Output directory path");
    app.add_flag("--gui", gui, "Launch Graphical User Interface");
    app.add_option("--password-file", password_file,
                   "Read the PDF's password from the first line of FILE ('-': standard input)")
        ->type_name("FILE");
    app.add_flag("--decrypt", decrypt, "Write the pages of a password-protected PDF without encryption");
    app.add_flag("--no-subset", no_subset,
                 "Copy embedded fonts whole instead of only the glyphs each page uses");
    app.set_version_flag("--version", "quirewell " QUIREWELL_VERSION, "Print the version and exit");
    app.footer("A file name that starts with '-' goes after '--': quirewell -- -notes.pdf");
    // A usage error shows the whole usage text, then what was wrong.
    app.failure_message(CLI::FailureMessage::help);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e, out, err);
        return status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : 2;
    }

    if (gui || argc <= 1) return launch_gui(argc, argv);
    if (!input.empty()) {
        SplitOptions options;
        options.decrypt = decrypt;
        options.subset_fonts = !no_subset;
        std::string reason;
        if (!password_file.empty() && !read_password_file(password_file, options.password, reason)) {
            err << "quirewell: cannot read the password file " << password_file << ": " << reason << '\n'
                << std::flush;
            return 2;
        }
        return split_on_console(input, output_dir, options, splitter, out);
    }
    out << app.help() << std::flush;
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
