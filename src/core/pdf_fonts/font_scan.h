#pragma once

#include <mupdf/pdf.h>

#include <vector>

// What subsetting the fonts of a page file needs to know of its objects: the
// fonts that embed a program, the objects on the way to each program, and
// which of them only the page's content reaches.

namespace quirewell::internal {

// The kinds of font program, by how the page file embeds them.
enum class Program : unsigned char {
    None,
    TrueType,  // FontFile2
    Cff,       // FontFile3 /Type1C or /CIDFontType0C
    OpenType,  // FontFile3 /OpenType
    Type1,     // FontFile
};

// A font dictionary of the page file (an indirect object) with an embedded
// program, and the objects on the way to it. Plain data, filled by MuPDF code.
struct FontChain {
    int dict = 0;        // the simple font or Type0 font
    int descendant = 0;  // a Type0's CIDFont, when it is an indirect object
    int descriptor = 0;  // the font descriptor, when it is an indirect object
    int program = 0;     // the font program stream
    Program kind = Program::None;
};

// What the fonts need to know of each object of the page file.
struct ObjectInfo {
    int refs = 0;              // references to it from all objects of the file
    unsigned char unsafe = 0;  // reached from annotations, the form or a Type 3 font
    FontChain font;            // set when the object is a font with an embedded program
};

// The objects of one page file, by object number. Every number a FontChain
// holds is below objects.size() (checked by the scan), so the chains may
// index `objects` directly.
struct FontScan {
    std::vector<ObjectInfo> objects;
    bool doubt = false;  // a structure too deep to follow: keep every font whole
};

// Scans every object of the page file `doc`: counts references, finds the
// fonts with embedded programs, and marks what the annotations, the form and
// Type 3 fonts reach. Throws SplitError when MuPDF fails.
FontScan scan_page_file(fz_context* ctx, pdf_document* doc);

// The fonts (by object number) whose chain to their program holds no
// reference from elsewhere and which nothing unsafe reaches: the ones whose
// glyphs the page's content alone decides.
std::vector<int> closed_fonts(const FontScan& scan);

}  // namespace quirewell::internal
