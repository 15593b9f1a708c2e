#pragma once

#include <ostream>
#include <string>

#include "quirewell/pdf_splitter.h"
#include "quirewell/split_plan.h"
#include "split_pdf.h"

// What the console prints: the report of a split or of a dry run, and the
// usage errors a plan gives.
namespace quirewell::cli {

// Reports a plan that cannot be made as a usage error, naming the option at
// fault; returns 2, the status.
int plan_error(const PlanError& e, const PlanOptions& parts, std::ostream& err);

// Splits `input` into `output_dir` with `options` (through `splitter` when
// given) and prints the report; returns the exit status.
int split_on_console(const std::string& input, const std::string& output_dir, const SplitOptions& options,
                     const ConsoleSplitter& splitter, std::ostream& out, std::ostream& err);

// Prints the files a split would write, one line each, and writes nothing;
// returns the exit status.
int dry_run(const std::string& input, const std::string& output_dir, const SplitOptions& options,
            std::ostream& out, std::ostream& err);

}  // namespace quirewell::cli
