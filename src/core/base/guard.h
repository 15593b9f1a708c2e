#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>

#include "base/budgets.h"
#include "quirewell/split_error.h"

// MuPDF reports errors by longjmp out of the failing call. The rules that keep
// that away from C++, for every file in this folder:
// - C++ code calls MuPDF only inside guarded(), which turns MuPDF's error into
//   a SplitError carrying MuPDF's own message, thrown after the MuPDF block
//   has been left.
// - Functions documented "may longjmp; call only inside guarded()" are plain C
//   over MuPDF objects and hold nothing with a destructor, so a longjmp only
//   ever crosses their frames. Where one must release something on the way
//   out it has its own fz_try and ends its fz_catch with fz_rethrow.
// - Inside fz_try and fz_always: MuPDF calls and assignments to fz_var'd
//   locals only; no return, throw or goto.

namespace quirewell::internal {

// Runs `body` (MuPDF calls only; may longjmp) and turns a MuPDF error into
// SplitError of the given kind with MuPDF's message.
template <typename Body>
void guarded(fz_context* ctx, Body&& body, SplitError::Kind kind = SplitError::Kind::Pdf) {
    bool failed = false;
    fz_try(ctx) { body(); }
    fz_catch(ctx) { failed = true; }
    if (failed) throw SplitError(kind, fz_caught_message(ctx));
}

// A MuPDF context of our own that prints nothing to the console. One per
// source document or page count, so threads never share one.
class Context {
public:
    // What MuPDF may keep of what it loaded for later use (see budgets.h).
    static constexpr size_t kStoreBytes = budgets::kStoreBytes;
    static constexpr size_t kSplitStoreBytes = budgets::kSplitStoreBytes;

    explicit Context(size_t store_bytes = kStoreBytes);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    fz_context* get() const { return ctx_; }

private:
    fz_context* ctx_ = nullptr;
};

}  // namespace quirewell::internal
