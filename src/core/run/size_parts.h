#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "copy/page_file.h"
#include "run/pdf_source.h"
#include "quirewell/pdf_splitter.h"
#include "quirewell/split_plan.h"

namespace quirewell {

// The bytes of the parts of a size-limited split as they were measured, kept
// for writing them without building them again. They wait in an unnamed
// temporary file, which vanishes with the process however it ends, so they
// take no memory whatever the limit. When no such file can be made or
// written (a file system without unnamed files, a full disk), nothing more
// is kept and the parts are built again for writing.
class MeasuredParts {
public:
    // Keeps nothing until keep_in().
    MeasuredParts() = default;
    ~MeasuredParts();

    // Keeps the parts from now on in an unnamed file on the file system of
    // `dir`, the output folder: in it, or in the nearest folder above it
    // that exists, since the output folder is made once the parts are
    // known; else in the temporary folder.
    void keep_in(const std::string& dir);

    MeasuredParts(const MeasuredParts&) = delete;
    MeasuredParts& operator=(const MeasuredParts&) = delete;

    // Keeps `file` as the bytes of part `index` (from 0). Parts come in
    // order; a part may be kept again, replacing what was kept of it, until
    // the next one is kept.
    void keep(size_t index, const PageFile& file);

    // The bytes kept of part `index`, read back once and then let go; empty
    // when they were not kept or cannot be read. Callable from several
    // threads at once for different parts.
    PageFile take(size_t index);

private:
    int fd_ = -1;
    bool failed_ = true;  // nothing is kept
    // Where each part's bytes lie in the file: offset and size; size 0 when
    // the part is not kept.
    std::vector<std::pair<std::uint64_t, size_t>> parts_;
};

// Measures the parts of a split of `total` pages under `limit` bytes: from
// each part's first page, the part takes the pages that fit, and is as full
// as the pages allow: one page more would take it over the limit, or it is
// within 1/64 of the limit. A page that alone is over the limit is a part of
// its own. The parts are built by `source` and, when given, `second`, another
// reader of the same file, with `options`.
//
// Each part is measured by building it, so the search builds as few as it
// can: it guesses the part's last page from the bytes per page measured so
// far (those of the part before, or of the first page alone), and refines
// the guess by where the sizes it measured, taken as growing linearly with
// the pages, reach the limit, halving the pages in doubt when that stalls.
// Under small limits it builds two candidates at once, one page apart; under
// large ones one at a time, so that no more than one part is in memory.
//
// `kept`, when given, receives the bytes of each part as measured.
// `progress_callback` is called after each part is measured; `stop` is asked
// before each build, and true ends the search with SplitError (Stopped).
// Throws SplitError as PdfSource::part_file() does.
std::vector<PageSpan> measure_parts(PdfSource& source, PdfSource* second, const PageOptions& options,
                                    int total, std::uint64_t limit, MeasuredParts* kept,
                                    const ProgressCallback& progress_callback,
                                    const std::function<bool()>& stop);

}  // namespace quirewell
