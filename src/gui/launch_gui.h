#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "runs/split_engine.h"

namespace quirewell {

// Creates the application object from the process's arguments, shows the
// main window with the files `select` selected (none: nothing), and runs the
// event loop; returns the loop's exit status.
int launch_gui(int argc, char** argv, const std::vector<std::string>& select = {});

// The window's process once its application object exists: SIGINT, SIGTERM
// and SIGHUP remove the page file being written before they end it (as
// remove_partial_files_on_interrupt() does for the console); shows the main
// window on `dialogs` and `engine` with the files `select` selected, and
// runs the event loop; returns its exit status.
int run_window(std::unique_ptr<Dialogs> dialogs, SplitEngine engine, const std::vector<std::string>& select);

}  // namespace quirewell
