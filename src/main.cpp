#include <iostream>

#include "launch_gui.h"
#include "split_pdf.h"

// Paths and messages are bytes on this platform and pass through to the
// console unchanged, so UTF-8 names print as UTF-8.
int main(int argc, char** argv) {
    quirewell::prepare_standard_streams();
    return quirewell::split_pdf_main(argc, argv, quirewell::launch_gui, std::cout, std::cerr);
}
