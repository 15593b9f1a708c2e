#pragma once

#include <string>
#include <vector>

namespace quirewell::test {

// Writes small PDFs from object bodies given as PDF source text, with a
// correct cross-reference table, so a test shows exactly the structure it
// exercises. Object numbers are 1-based in the order of add().
class PdfBuilder {
public:
    // Adds an object body (e.g. "<< /Type /Page ... >>") and returns its number.
    int add(const std::string& body);
    // Adds a stream object with the given extra dictionary entries.
    int add_stream(const std::string& data, const std::string& extra_dict = "");
    // Replaces the body of an object added earlier (for forward references).
    void set(int num, const std::string& body);
    // Reserves a number whose body is given later with set().
    int reserve();

    // Writes the file; `root` is the catalog's number, `trailer_extra` any more
    // trailer entries (e.g. "/Info 9 0 R"). Throws std::runtime_error on I/O errors.
    void write(const std::string& path, int root, const std::string& trailer_extra = "") const;

    // Makes write() put object `num` after all the others in the file, so
    // that the order of the objects in the file differs from their numbers.
    void place_last(int num) { last_ = num; }

    // Makes write() produce a damaged cross-reference table, as found in real
    // files: object `misplaced` listed at a wrong offset, and the last object
    // (`omitted`) missing from the table. Readers must repair to find them.
    void damage_xref(int misplaced, int omitted) {
        misplaced_ = misplaced;
        omitted_ = omitted;
    }

private:
    std::vector<std::string> bodies_;
    int misplaced_ = 0;
    int omitted_ = 0;
    int last_ = 0;
};

// A plain document of `pages` pages, each 200x200 points with its number drawn
// as a filled square of a different size, so rendered pages differ.
void write_simple_pdf(const std::string& path, int pages);

// "n 0 R"
std::string ref(int num);

// `data` compressed for a stream with /Filter /FlateDecode (zlib's fastest
// level: fixtures of hundreds of megabytes of repeated text stay quick).
std::string flate(const std::string& data);

}  // namespace quirewell::test
