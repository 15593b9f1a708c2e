#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "quirewell/pdf_splitter.h"

namespace quirewell {

// Opens the window with `select` selected (none: nothing) and runs it;
// returns the event loop's exit status.
using GuiLauncher = std::function<int(int argc, char** argv, const std::vector<std::string>& select)>;

// Splits one file on the console; split_pdf_file() unless a test stands in.
using ConsoleSplitter = std::function<SplitResult(const std::string& input, const std::string& output_dir,
                                                  const SplitOptions& options)>;

// The program's entry: parses the command line and either opens the window
// (through `launch_gui`, with the files of `--select FILE...` selected; the
// input of `--gui FILE` is ignored), splits one file on the console (through `splitter`,
// or split_pdf_file() when it is empty), or prints help or the version.
// Returns the process exit status: 0 after help, the version or a successful
// split, 1 after a failed split, 2 on a usage error (including a password file
// that cannot be read), 3 after a split that wrote its pages with warnings (a
// damaged file whose pages were recovered; the report then ends with a
// "Warning: " line for each), the event loop's status in window mode.
// The console paths never touch `launch_gui`, so no window toolkit is set up.
// `--password-file -` reads the password from std::cin.
int split_pdf_main(int argc, char** argv, const GuiLauncher& launch_gui, std::ostream& out, std::ostream& err,
                   const ConsoleSplitter& splitter = ConsoleSplitter());

// Makes sure standard input, output and error are open (on /dev/null when
// the process was started without them), so that writes to a missing console
// are dropped and no file the program opens can land on those descriptors.
void prepare_standard_streams();

}  // namespace quirewell
