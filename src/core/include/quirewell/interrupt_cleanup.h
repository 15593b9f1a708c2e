#pragma once

namespace quirewell {

// For the console: makes SIGINT, SIGTERM and SIGHUP remove the page file that
// is being written (a hidden temporary file in the output folder) before the
// process ends as the signal asks, with status 128 + the signal's number. A
// signal that was ignored when the program started stays ignored. Call once,
// from the main thread, before splitting.
void remove_partial_files_on_interrupt();

}  // namespace quirewell
