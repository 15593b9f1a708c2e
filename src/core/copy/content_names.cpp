/*
 * Works out which names a page's content can refer to, so that a caller can tell used resources
 * from unused ones. The page's stream numbers are gathered first, each stream is decoded chunk by
 * chunk through a small state machine, and the per-stream results are merged into one set owned by
 * the object. Results are cached by object number alone, so one object must serve a single source
 * document. A stream that could not be scanned to its end makes the answer for the page null,
 * which is not the same as an empty set.
 */
#include "copy/content_names.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/budgets.h"
#include "base/guard.h"

namespace quirewell::internal {

namespace {

constexpr size_t kChunk = 64 * 1024;
// See budgets.h; the chunks bound the scan's memory.
constexpr size_t kMaxDecoded = budgets::kNameScanBytes;
constexpr size_t kMaxName = 127;

bool is_name_end(unsigned char c) {
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '(' || c == ')' ||
           c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// Finds names in a stream handed over in chunks; a name may span two chunks.
class NameScanner {
public:
    // Returns false once a name is found that the scan does not decode.
    bool feed(const unsigned char* data, size_t len) {
        for (size_t i = 0; i < len; ++i) {
            const unsigned char c = data[i];
            if (in_name_) {
                if (!is_name_end(c)) {
                    // An escape gives one name several spellings (/A#42 is /AB), so comparing raw
                    // bytes could miss a match. The size is tested before the byte is added: 127
                    // bytes fit, the 128th gives up.
                    if (c == '#' || name_.size() >= kMaxName) return false;
                    name_ += static_cast<char>(c);
                    continue;
                }
                // The byte that ends a name is still looked at below, so /F1/Im3 yields both F1
                // and Im3.
                finish();
            }
            if (c == '/') in_name_ = true;
        }
        return true;
    }

    // Call once, after the last chunk: a name that runs up to the end of the stream has no
    // delimiter to close it, and the list is moved out.
    std::vector<std::string> take() {
        finish();
        std::sort(names_.begin(), names_.end());
        names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
        return std::move(names_);
    }

private:
    void finish() {
        if (in_name_ && !name_.empty()) names_.push_back(name_);
        in_name_ = false;
        name_.clear();
    }

    bool in_name_ = false;
    std::string name_;
    std::vector<std::string> names_;
};

// Drops a MuPDF stream when the scan leaves, however it leaves.
class OpenStream {
public:
    OpenStream(fz_context* ctx, fz_stream* stream) : ctx_(ctx), stream_(stream) {}
    ~OpenStream() { fz_drop_stream(ctx_, stream_); }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;
    fz_stream* get() const { return stream_; }

private:
    fz_context* ctx_;
    fz_stream* stream_;
};

}  // namespace

// The search relies on the byte order that assign() sorts by; the views avoid building a string
// from `name`.
bool NameSet::contains(const char* name) const noexcept {
    return std::binary_search(names_.begin(), names_.end(), std::string_view(name),
                              [](std::string_view a, std::string_view b) { return a < b; });
}

void NameSet::assign(std::vector<std::string> names) {
    names_ = std::move(names);
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

// The reference outlives later insertions, since an unordered_map does not move its elements.
// Failed scans are cached too and not tried again.
const ContentNames::Scanned& ContentNames::scan(fz_context* ctx, pdf_document* doc, int num) {
    const auto cached = streams_.find(num);
    if (cached != streams_.end()) return cached->second;

    Scanned scanned;
    NameScanner scanner;
    try {
        fz_stream* raw = nullptr;
        guarded(ctx, [&] { raw = pdf_open_stream_number(ctx, doc, num); });
        // Owned from here on, outside guarded(), so that a SplitError from a read still drops the
        // stream.
        const OpenStream stream(ctx, raw);
        unsigned char chunk[kChunk];
        for (size_t decoded = 0;;) {
            size_t n = 0;
            guarded(ctx, [&] { n = fz_read(ctx, stream.get(), chunk, sizeof chunk); });
            if (n == 0) break;
            decoded += n;
            if (decoded > kMaxDecoded || !scanner.feed(chunk, n)) {
                scanned.complete = false;
                break;
            }
        }
    } catch (const SplitError&) {
        // Content that cannot be decoded is still copied as it is; keep every
        // resource it might use.
        scanned.complete = false;
    }
    if (scanned.complete) scanned.names = scanner.take();
    return streams_.emplace(num, std::move(scanned)).first->second;
}

const NameSet* ContentNames::for_page(fz_context* ctx, pdf_document* doc, pdf_obj* page) {
    pdf_obj* contents = nullptr;
    int n = 0;
    guarded(ctx, [&] {
        contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        // A missing /Contents counts as one entry that is no stream, which ends in an empty set.
        n = pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 1;
    });
    std::vector<int> streams;
    for (int i = 0; i < n; ++i) {
        int num = 0;
        guarded(ctx, [&] {
            pdf_obj* stream = pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, i) : contents;
            if (pdf_is_stream(ctx, stream)) num = pdf_to_num(ctx, stream);
        });
        if (num > 0) streams.push_back(num);
    }
    std::sort(streams.begin(), streams.end());
    streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
    std::vector<std::string> names;
    for (const int num : streams) {
        const Scanned& scanned = scan(ctx, doc, num);
        if (!scanned.complete) return nullptr;
        names.insert(names.end(), scanned.names.begin(), scanned.names.end());
    }
    page_.assign(std::move(names));
    return &page_;
}

}  // namespace quirewell::internal
