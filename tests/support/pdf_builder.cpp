/*
 * Assembles PDFs in memory from object bodies and writes each out in one go. Bodies are collected
 * first, and a number reserved early can be filled in later, which lets objects refer to each
 * other in both directions. Offsets are recorded only while writing, so the cross-reference table
 * follows from the final bodies and their order in the file.
 */
#include "pdf_builder.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace quirewell::test {

int PdfBuilder::add(const std::string& body) {
    bodies_.push_back(body);
    return static_cast<int>(bodies_.size());
}

// /Length counts the data alone, not the newline put before endstream.
int PdfBuilder::add_stream(const std::string& data, const std::string& extra_dict) {
    return add("<< /Length " + std::to_string(data.size()) + " " + extra_dict + " >>\nstream\n" + data +
               "\nendstream");
}

// Throws std::out_of_range for a number that was not handed out.
void PdfBuilder::set(int num, const std::string& body) { bodies_.at(num - 1) = body; }

int PdfBuilder::reserve() { return add("null"); }

void PdfBuilder::write(const std::string& path, int root, const std::string& trailer_extra) const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Indexed by object number less one, not by place in the file, because the table lists objects
    // by number even when one was moved to the end.
    std::vector<size_t> offsets(bodies_.size());
    std::vector<size_t> order;
    for (size_t i = 0; i < bodies_.size(); ++i)
        if (static_cast<int>(i) + 1 != last_) order.push_back(i);
    if (last_ > 0) order.push_back(static_cast<size_t>(last_ - 1));
    for (size_t i : order) {
        offsets[i] = out.size();
        out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // Only the highest-numbered object can be left out, as the table is one unbroken run. Its body
    // is still in the file.
    const size_t listed = omitted_ == static_cast<int>(bodies_.size()) ? bodies_.size() - 1 : bodies_.size();
    out += "xref\n0 " + std::to_string(listed + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < listed; ++i) {
        // Three bytes too far lands past the start of the object's "n 0 obj" line.
        std::string num = std::to_string(offsets[i] + (static_cast<int>(i) + 1 == misplaced_ ? 3 : 0));
        // Entries must be exactly 20 bytes, hence the padding and the space before the newline.
        // The first object written starts at 15, after the header, and is listed as 0000000015.
        out += std::string(10 - num.size(), '0') + num + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(listed + 1) + " /Root " + ref(root) + " " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream file(path, std::ios::binary);
    file << out;
    // Also catches a file that could not be opened, since the failed state persists.
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ref(int num) { return std::to_string(num) + " 0 R"; }

void write_simple_pdf(const std::string& path, int pages) {
    PdfBuilder pdf;
    // Pages name the tree as their parent and the tree lists the pages, so its number is needed
    // before its body can be known.
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        // Sides run from 10 to 189, so a square placed at 10,10 stays on the page. Page 27 wraps
        // round to 12, and no side repeats within 180 pages.
        const int side = 10 + (i * 7) % 180;
        const int contents = pdf.add_stream("0 0 1 rg 10 10 " + std::to_string(side) + " " +
                                            std::to_string(side) + " re f");
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 200 200] " +
                            "/Resources << >> /Contents " + ref(contents) + " >>")) +
                " ";
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.write(path, catalog);
}

std::string flate(const std::string& data) {
    // Starts as the worst-case size; compress2 replaces it with the real one, and the string is
    // then cut to that.
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  data.size(), 1) != Z_OK)
        throw std::runtime_error("cannot compress a fixture's stream");
    packed.resize(size);
    return packed;
}

}  // namespace quirewell::test
