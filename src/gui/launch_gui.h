#pragma once

namespace quirewell {

// Creates the application object from the process's arguments, shows the
// main window and runs the event loop; returns the loop's exit status.
int launch_gui(int argc, char** argv);

}  // namespace quirewell
