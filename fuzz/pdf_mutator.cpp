/*
 * Changes a PDF as text, object by object, through byte offsets and regular expressions instead of
 * a parser. mutate_structure finds the objects, lets mutate_once splice one random change into the
 * string, and finds them again before the next round, because a splice moves the offsets behind
 * it. with_fresh_xref is a separate step for afterwards: it writes the objects out anew with a
 * table that fits their new places. The random choices come from the caller's generator, and no
 * state but constant tables and patterns is kept between calls.
 */
#include "pdf_mutator.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <regex>

namespace quirewell::fuzz {

namespace {

// A reference "N G R" inside `text`, by offsets.
struct Reference {
    // Offsets count from the start of the whole text, not of the range searched.
    size_t begin = 0;
    size_t end = 0;
    size_t number_end = 0;  // where N ends
};

std::vector<Reference> references_in(const std::string& text, size_t begin, size_t end) {
    // The lookahead keeps the colour operator in "0 0 RG" from passing for a reference.
    static const std::regex kRef(R"((\d+)\s+(\d+)\s+R(?![A-Za-z0-9]))");
    std::vector<Reference> refs;
    const auto first = text.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = text.begin() + static_cast<std::ptrdiff_t>(end);
    for (auto it = std::sregex_iterator(first, last, kRef); it != std::sregex_iterator(); ++it) {
        // Matches are placed relative to `first`, so `begin` is added back. A "12 0 R" at 50 gives
        // begin 50, end 56 and number_end 52.
        const size_t at = begin + static_cast<size_t>(it->position(0));
        refs.push_back({at, at + static_cast<size_t>(it->length(0)), at + static_cast<size_t>(it->length(1))});
    }
    return refs;
}

// `items` must not be empty, or size() - 1 wraps round to the largest size_t; callers test for
// that first. The result refers into `items`, which must outlive it.
template <class T>
const T& pick(const std::vector<T>& items, std::mt19937& rng) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(rng)];
}

// Values at the edges of what readers expect of counts, lengths and numbers.
std::string edge_number(std::mt19937& rng) {
    // Kept as text, so that values too big for an int, such as 4294967296, go in as written.
    static const std::vector<std::string> kEdges = {
        "0", "-1", "1", "2", "3", "7", "255", "65535", "2147483647", "-2147483648", "4294967296", "99999999",
    };
    return pick(kEdges, rng);
}

// Keys whose numbers steer a reader: counts, lengths, sizes and indexes.
const std::regex& numbered_key() {
    // Group 2 is the number to replace. For "/Length 12 0 R" that is the 12, so the length then
    // points at another object.
    static const std::regex kKey(R"(/(Count|Length|Size|N|First|Columns|Rows|Prev|Length1|Length2|Length3|Rotate)\s+(-?\d+))");
    return kKey;
}

std::string body_of(const std::string& pdf, const PdfObject& object) {
    return pdf.substr(object.body_begin, object.body_end - object.body_begin);
}

// The range is half open; begin equal to end inserts without removing anything.
std::string replaced(const std::string& pdf, size_t begin, size_t end, const std::string& with) {
    return pdf.substr(0, begin) + with + pdf.substr(end);
}

// `objects` must be non-empty and found in this very `pdf`. A case with nothing to work on breaks
// out and returns the text unchanged, so a round may do nothing. `other` may turn out to be
// `object` itself.
std::string mutate_once(const std::string& pdf, const std::vector<PdfObject>& objects, std::mt19937& rng) {
    const PdfObject& object = pick(objects, rng);
    const PdfObject& other = pick(objects, rng);
    const std::vector<Reference> refs = references_in(pdf, object.body_begin, object.body_end);
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0:  // a reference sent to another object, the object itself among them
            if (refs.empty()) break;
            {
                const Reference& ref = pick(refs, rng);
                // Only the object number changes: "12 0 R" sent to object 7 becomes "7 0 R".
                return replaced(pdf, ref.begin, ref.number_end, std::to_string(other.number));
            }
        case 1:  // a reference listed once more: a page twice, a node under itself
            if (refs.empty()) break;
            {
                const Reference& ref = pick(refs, rng);
                const std::string text = pdf.substr(ref.begin, ref.end - ref.begin);
                return replaced(pdf, ref.end, ref.end, " " + text);
            }
        case 2: {  // a count, length or size at an edge
            // A named string, because the matches collected below hold iterators into it.
            const std::string body = body_of(pdf, object);
            std::vector<std::smatch> found;
            for (auto it = std::sregex_iterator(body.begin(), body.end(), numbered_key());
                 it != std::sregex_iterator(); ++it)
                found.push_back(*it);
            if (found.empty()) break;
            const std::smatch& match = pick(found, rng);
            const size_t at = object.body_begin + static_cast<size_t>(match.position(2));
            return replaced(pdf, at, at + static_cast<size_t>(match.length(2)), edge_number(rng));
        }
        case 3:  // an object gone
            // The header and "endobj" stay, so references still find an object, now null.
            return replaced(pdf, object.body_begin, object.body_end, "\nnull\n");
        case 4:  // an object given another's body: a page as the tree, a font as a page
            return replaced(pdf, object.body_begin, object.body_end, body_of(pdf, other));
        case 5: {  // an object numbered far past the rest, named by another
            // with_fresh_xref leaves a file alone when its highest number is 1048576 or more, so
            // only the lower part of this range can get a new table.
            const int huge = std::uniform_int_distribution<int>(100000, 8388607)(rng);
            std::string out = pdf;
            // Without a dictionary in `other`, the new object is still added but nothing names it.
            const size_t dict = out.find("<<", other.body_begin);
            if (dict != std::string::npos && dict < other.body_end)
                out.insert(dict + 2, " /Q " + std::to_string(huge) + " 0 R ");
            // Searched in `out` after the insertion, so the position already allows for the added
            // key. The body is copied from `pdf`, where the object's offsets still hold.
            const size_t end = out.rfind("endobj");
            const size_t at = end == std::string::npos ? out.size() : end + 6;
            return out.insert(at, "\n" + std::to_string(huge) + " 0 obj\n" + body_of(pdf, object) + "\nendobj\n");
        }
        case 6: {  // a key left empty, which a writer may run into its value
            const size_t dict = pdf.find("<<", object.body_begin);
            if (dict == std::string::npos || dict >= object.body_end) break;
            static const std::vector<std::string> kEmpty = {"/ null ", "/ 0 R ", "/ /Page ", "/ 1 ", "/ true "};
            // Inserted just after "<<", ahead of the first key: "<</Type" becomes "<</ null
            // /Type".
            return replaced(pdf, dict + 2, dict + 2, pick(kEmpty, rng));
        }
        case 7: {  // a page made a tree node, a node made a page
            // The \b keeps /FontDescriptor from matching as /Font.
            static const std::regex kType(R"(/Type\s*/(Pages|Page|Catalog|Outlines|Font|XObject|Annot)\b)");
            const std::string body = body_of(pdf, object);
            std::smatch match;
            if (!std::regex_search(body, match, kType)) break;
            static const std::vector<std::string> kTypes = {"/Type /Pages", "/Type /Page", "/Type /Outlines",
                                                            "/Type /Catalog"};
            const size_t at = object.body_begin + static_cast<size_t>(match.position(0));
            return replaced(pdf, at, at + static_cast<size_t>(match.length(0)), pick(kTypes, rng));
        }
        case 8:  // an object wrapped one level deeper
            return replaced(pdf, object.body_begin, object.body_end,
                            std::uniform_int_distribution<int>(0, 1)(rng)
                                ? " [" + body_of(pdf, object) + "] "
                                : " << /Kids [" + body_of(pdf, object) + "] /Count 1 >> ");
        case 9: {  // a reference's generation changed, as a stale entry would have it
            if (refs.empty()) break;
            const Reference& ref = pick(refs, rng);
            static const std::regex kGeneration(R"(\d+\s+(\d+)\s+R)");
            const std::string text = pdf.substr(ref.begin, ref.end - ref.begin);
            std::smatch match;
            if (!std::regex_search(text, match, kGeneration)) break;
            // Group 1 is the generation, placed within `text`; in "12 0 R" it is at 3.
            const size_t at = ref.begin + static_cast<size_t>(match.position(1));
            return replaced(pdf, at, at + static_cast<size_t>(match.length(1)), edge_number(rng));
        }
    }
    return pdf;
}

}  // namespace

std::vector<PdfObject> find_objects(const std::string& pdf) {
    // Text such as "1 0 object" is no header, because a letter follows "obj".
    static const std::regex kHeader(R"((\d+)\s+(\d+)\s+obj(?![A-Za-z]))");
    std::vector<PdfObject> objects;
    size_t from = 0;
    std::smatch match;
    while (from < pdf.size() &&
           std::regex_search(pdf.begin() + static_cast<std::ptrdiff_t>(from), pdf.end(), match, kHeader)) {
        // For "1 0 obj\n<<>>\nendobj" at 0 the body runs from 7 to 13, line breaks included, and
        // the search goes on at 19.
        const size_t header = from + static_cast<size_t>(match.position(0));
        const size_t body = header + static_cast<size_t>(match.length(0));
        const size_t end = pdf.find("endobj", body);
        // With no "endobj" from here to the end of the file, no later object could be complete
        // either.
        if (end == std::string::npos) break;
        // A number too long to be one is text that looks like a header.
        if (match.length(1) <= 9 && match.length(2) <= 5)
            objects.push_back({std::stoi(match.str(1)), std::stoi(match.str(2)), body, end});
        // Going on past the body keeps header-like text inside it from counting as an object.
        from = end + 6;
    }
    return objects;
}

std::string mutate_structure(const std::string& pdf, std::mt19937& rng) {
    std::string out = pdf;
    const int rounds = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < rounds; ++i) {
        const std::vector<PdfObject> objects = find_objects(out);
        // Also stops later rounds, should a change leave no object to be found.
        if (objects.empty()) break;
        out = mutate_once(out, objects, rng);
    }
    return out;
}

std::string with_fresh_xref(const std::string& pdf) {
    const std::vector<PdfObject> objects = find_objects(pdf);
    // A cross-reference stream is itself an object with offsets in it, which a rewrite would make
    // stale.
    if (objects.empty() || pdf.find("/XRef") != std::string::npos) return pdf;
    std::string trailer_keys;
    // /Size is computed anew, and /Prev is dropped because it points at a table of the old layout.
    static const std::regex kKept(R"(/(Root|Info|Encrypt)\s+\d+\s+\d+\s+R)");
    const size_t trailer = pdf.rfind("trailer");
    if (trailer != std::string::npos) {
        const std::string tail = pdf.substr(trailer);
        for (auto it = std::sregex_iterator(tail.begin(), tail.end(), kKept); it != std::sregex_iterator(); ++it)
            trailer_keys += " " + it->str(0);
    }
    if (trailer_keys.empty()) return pdf;
    // /Size must be one more than the highest object number.
    int size = 0;
    for (const PdfObject& object : objects) size = std::max(size, object.number + 1);
    // Entries for object numbers past a few million would make a huge table
    // of free entries; such a file keeps the table it had.
    if (size > 1 << 20) return pdf;
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Generation -1 marks a number no object has; the header pattern takes no minus sign, so a
    // real one is never negative.
    std::vector<std::pair<size_t, int>> offsets(static_cast<size_t>(size), {0, -1});
    for (const PdfObject& object : objects) {
        // The offset is taken before the header is appended. When a number occurs twice, both
        // bodies are written but the later one gets the entry, as in a file with incremental
        // updates.
        offsets[static_cast<size_t>(object.number)] = {out.size(), object.generation};
        out += std::to_string(object.number) + " " + std::to_string(object.generation) + " obj" +
               body_of(pdf, object) + "endobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    char line[32];
    for (const auto& [offset, generation] : offsets) {
        // Each entry must be exactly 20 bytes, since readers find them by position: ten digits, a
        // space, five digits, a space, the letter, a space and the newline. Generations over
        // 65535, the format's highest, are capped.
        if (generation < 0)
            std::snprintf(line, sizeof line, "%010d %05d f \n", 0, 65535);
        else
            std::snprintf(line, sizeof line, "%010zu %05d n \n", offset, std::min(generation, 65535));
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + trailer_keys + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace quirewell::fuzz
