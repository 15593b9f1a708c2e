#pragma once

#include <functional>
#include <iosfwd>

namespace quirewell {

// Opens the window and runs it; returns the event loop's exit status.
using GuiLauncher = std::function<int(int argc, char** argv)>;

// The program's entry: parses the command line and either opens the window
// (through `launch_gui`), splits one file on the console, or prints help.
// Returns the process exit status: 0 after help or a successful split, 1 after
// a failed split, 2 on a usage error, the event loop's status in window mode.
// The console paths never touch `launch_gui`, so no window toolkit is set up.
int split_pdf_main(int argc, char** argv, const GuiLauncher& launch_gui, std::ostream& out,
                   std::ostream& err);

// Makes sure standard input, output and error are open (on /dev/null when
// the process was started without them), so that writes to a missing console
// are dropped and no file the program opens can land on those descriptors.
void prepare_standard_streams();

}  // namespace quirewell
