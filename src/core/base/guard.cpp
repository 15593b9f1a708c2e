/*
 * Serves a MuPDF context's memory requests from the C heap, refusing single requests above a
 * ceiling. The allocator callbacks read that ceiling through a pointer on each request, so an
 * AllocationCap takes effect on a context already in use. Caps on one context must end in reverse
 * order, since each restores what it found.
 */
#include "base/guard.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quirewell::internal {

namespace {

void ignore_message(void*, const char*) {}

}  // namespace

void* Context::allocate(void* user, size_t size) {
    auto* allocations = static_cast<Allocations*>(user);
    if (allocations->cap != 0 && size > allocations->cap) {
        allocations->refused = std::max(allocations->refused, size);
        return nullptr;
    }
    return std::malloc(size);
}

void* Context::reallocate(void* user, void* old, size_t size) {
    auto* allocations = static_cast<Allocations*>(user);
    if (allocations->cap != 0 && size > allocations->cap) {
        allocations->refused = std::max(allocations->refused, size);
        // As with a failed realloc, `old` stays allocated and unchanged, still its holder's to
        // release.
        return nullptr;
    }
    return std::realloc(old, size);
}

void Context::release(void*, void* block) { std::free(block); }

Context::Context(size_t store_bytes) {
    // MuPDF keeps its own copy of these, with the address of allocations_.
    fz_alloc_context alloc = {&allocations_, allocate, reallocate, release};
    ctx_ = fz_new_context(&alloc, nullptr, store_bytes);
    if (!ctx_) throw SplitError(SplitError::Kind::Pdf, "cannot create a MuPDF context");
    fz_set_error_callback(ctx_, ignore_message, nullptr);
    fz_set_warning_callback(ctx_, ignore_message, nullptr);
}

Context::~Context() { fz_drop_context(ctx_); }

AllocationCap::AllocationCap(Context& context, std::uint64_t cap)
    : allocations_(context.allocations_), before_(context.allocations_) {
    // Clamped because a plain cast to a 32-bit size_t would turn 4 GiB into 0, which means no cap.
    allocations_.cap = static_cast<size_t>(std::min<std::uint64_t>(cap, std::numeric_limits<size_t>::max()));
    allocations_.refused = 0;
}

AllocationCap::~AllocationCap() {
    // An outer cap also learns what was refused under this one.
    allocations_.refused = std::max(before_.refused, allocations_.refused);
    // With 100 refused before and 300 under this cap, the outer one reads 300.
    allocations_.cap = before_.cap;
}

}  // namespace quirewell::internal
