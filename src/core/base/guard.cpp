#include "base/guard.h"

namespace quirewell::internal {

namespace {

void ignore_message(void*, const char*) {}

}  // namespace

Context::Context(size_t store_bytes) {
    ctx_ = fz_new_context(nullptr, nullptr, store_bytes);
    if (!ctx_) throw SplitError(SplitError::Kind::Pdf, "cannot create a MuPDF context");
    fz_set_error_callback(ctx_, ignore_message, nullptr);
    fz_set_warning_callback(ctx_, ignore_message, nullptr);
}

Context::~Context() { fz_drop_context(ctx_); }

}  // namespace quirewell::internal
