#pragma once

#include <mupdf/pdf.h>

namespace quirewell::internal {

// True when `doc`, encrypted with AES-256 (revision 5 or 6), opens with an
// empty owner password; its objects are then decrypted with the key that
// password unlocks.
//
// MuPDF turns an empty owner password away unless the user password is empty
// too, as Acrobat does, so such a file "needs a password" to it. For AES-256
// the two passwords are independent, and an empty owner password opens the
// file for anyone: qpdf, poppler and pdf.js open it without asking, and so do
// we. (For the older revisions an empty owner password stands for the user
// password, so MuPDF's answer is already the right one.)
//
// Never longjmps.
bool opens_with_empty_owner_password(fz_context* ctx, pdf_document* doc);

}  // namespace quirewell::internal
