// Mutations of a PDF's objects rather than of its bytes: a reference sent to
// another object or repeated, a count or length set to an edge value, an
// object dropped, cloned or given a huge number, a key left empty, a page
// made a tree node. A byte mutation rarely keeps a file readable enough to
// reach the page walk or the copier; these do, and half the time the file
// gets a fresh cross-reference table so that MuPDF reads it without repair.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace quirewell::fuzz {

// One "N G obj ... endobj" of a file, by byte offsets.
struct PdfObject {
    int number = 0;
    int generation = 0;
    size_t body_begin = 0;  // just past "obj"
    size_t body_end = 0;    // at "endobj"
};

// The objects written out in `pdf` (not those inside object streams), in file order.
std::vector<PdfObject> find_objects(const std::string& pdf);

// `pdf` with one to three structure mutations; unchanged when it has no objects.
std::string mutate_structure(const std::string& pdf, std::mt19937& rng);

// `pdf` rewritten as its objects, a classic cross-reference table and a
// trailer that keeps the original's /Root, /Info and /Encrypt; unchanged
// when it has no objects or keeps its table in a stream.
std::string with_fresh_xref(const std::string& pdf);

}  // namespace quirewell::fuzz
