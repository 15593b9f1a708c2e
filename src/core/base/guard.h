#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstddef>
#include <cstdint>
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
    friend class AllocationCap;
    // What MuPDF's allocations through this context may take; its allocator
    // is given the address, so a context is never moved.
    struct Allocations {
        size_t cap = 0;      // the largest single allocation allowed; 0 for any
        size_t refused = 0;  // the largest one refused since the cap was set
    };
    static void* allocate(void* user, size_t size);
    static void* reallocate(void* user, void* old, size_t size);
    static void release(void* user, void* block);

    Allocations allocations_;
    fz_context* ctx_ = nullptr;
};

// While it lives, MuPDF refuses through `context` any single allocation above
// `cap` bytes (none when 0), as it refuses one the system cannot give: the
// call fails at once with MuPDF's out-of-memory error, before it fills the
// memory. Set around the calls in which MuPDF builds or repairs its
// cross-reference tables, one block of them for every object number, and
// only there: a drawing may take large blocks for images and fonts.
class AllocationCap {
public:
    AllocationCap(Context& context, std::uint64_t cap);
    ~AllocationCap();
    AllocationCap(const AllocationCap&) = delete;
    AllocationCap& operator=(const AllocationCap&) = delete;

    // The largest allocation refused while the cap was set; 0 when none was.
    // MuPDF passes over some failures (an object stream it cannot read, say),
    // so a call that succeeded may still have been refused.
    size_t refused() const { return allocations_.refused; }

private:
    Context::Allocations& allocations_;
    Context::Allocations before_;
};

}  // namespace quirewell::internal
