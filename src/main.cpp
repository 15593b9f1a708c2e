#include <iostream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "launch_gui.h"
#include "split_pdf.h"

// Every page file is built in buffers of a few hundred kilobytes to a few
// megabytes (font programs, their subsets, the file written) that are freed
// straight after. glibc's defaults hand such buffers back to the system and
// fault them in again page by page for the next file, which took a third of
// a split's time in the kernel. Memory up to these sizes is kept for reuse.
static void keep_freed_buffers() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

// Paths and messages are bytes on this platform and pass through to the
// console unchanged, so UTF-8 names print as UTF-8.
int main(int argc, char** argv) {
    keep_freed_buffers();
    quirewell::prepare_standard_streams();
    return quirewell::split_pdf_main(argc, argv, quirewell::launch_gui, std::cout, std::cerr);
}
