#pragma once

#include <string>
#include <vector>

namespace quirewell {

// Creates the application object from the process's arguments, shows the
// main window with the files `select` selected (none: nothing), and runs the
// event loop; returns the loop's exit status.
int launch_gui(int argc, char** argv, const std::vector<std::string>& select = {});

}  // namespace quirewell
