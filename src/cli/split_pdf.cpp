#include "split_pdf.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <exception>
#include <ostream>
#include <string>

#include "pdf_splitter.h"

namespace quirewell {

namespace {

const char* const kRule = "========================================";

int split_on_console(const std::string& input, const std::string& output_dir, std::ostream& out) {
    out << "Splitting PDF file: " << input << '\n' << std::flush;
    try {
        const SplitResult result = split_pdf_file(input, output_dir);
        out << kRule << '\n'
            << " Splitting Successful!\n"
            << " Total Pages: " << result.total_pages << '\n'
            << " Output Dir:  " << result.output_dir << '\n'
            << kRule << '\n'
            << std::flush;
        return 0;
    } catch (const std::exception& e) {
        out << "Error during splitting: " << e.what() << '\n' << std::flush;
    } catch (...) {
        out << "Error during splitting: unknown error\n" << std::flush;
    }
    return 1;
}

}  // namespace

int split_pdf_main(int argc, char** argv, const GuiLauncher& launch_gui, std::ostream& out,
                   std::ostream& err) {
    CLI::App app{"Quirewell Tool", "quirewell"};
    std::string input;
    std::string output_dir;
    bool gui = false;
    app.add_option("input", input, "Input PDF file path");
    app.add_option("output_dir", output_dir, "Output directory path");
    app.add_flag("--gui", gui, "Launch Graphical User Interface");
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
    if (!input.empty()) return split_on_console(input, output_dir, out);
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
