#include "copy/document_settings.h"

#include <cstdio>
#include <cstring>

#include "copy/object_copier.h"

namespace quirewell::internal {

namespace {

// XMP packets past this size are copied as they are, not edited: a packet
// is a few kilobytes, and one of megabytes is not worth reading.
constexpr size_t kMaxXmpBytes = 4 << 20;

const char kMediaManagementNs[] = "http://ns.adobe.com/xap/1.0/mm/";

// The prefix that `xmp` declares for the namespace `ns` (xmlns:prefix="ns"
// or with single quotes); empty when it declares none.
std::string prefix_of(const std::string& xmp, const std::string& ns) {
    for (const char quote : {'"', '\''}) {
        const std::string value = "=" + std::string(1, quote) + ns + quote;
        for (size_t at = xmp.find(value); at != std::string::npos; at = xmp.find(value, at + 1)) {
            const size_t colon = xmp.rfind("xmlns:", at);
            if (colon == std::string::npos) continue;
            const std::string prefix = xmp.substr(colon + 6, at - colon - 6);
            if (!prefix.empty() && prefix.find_first_of(" \t\r\n<>=\"'") == std::string::npos) return prefix;
        }
    }
    return "";
}

// Replaces the value of `name` in `xmp`, written as an attribute
// (name="v") or as an element (<name>v</name>); false when it is in
// neither form.
bool replace_value(std::string& xmp, const std::string& name, const std::string& value) {
    for (const char quote : {'"', '\''}) {
        const std::string attribute = name + "=" + quote;
        const size_t at = xmp.find(attribute);
        if (at == std::string::npos) continue;
        const size_t start = at + attribute.size();
        const size_t end = xmp.find(quote, start);
        if (end == std::string::npos) return false;
        xmp.replace(start, end - start, value);
        return true;
    }
    const std::string open = "<" + name + ">";
    const size_t at = xmp.find(open);
    if (at == std::string::npos) return false;
    const size_t start = at + open.size();
    const size_t end = xmp.find("</" + name + ">", start);
    if (end == std::string::npos) return false;
    xmp.replace(start, end - start, value);
    return true;
}

// 16 bytes that name this file: the MD5 of the source's /ID (or, without
// one, its trailer's /Info and /Root numbers), the pages written and `salt`.
// May longjmp; call only inside guarded().
void file_digest(CopyJob* job, const char* salt, unsigned char digest[16]) {
    fz_context* ctx = job->ctx;
    fz_md5 md5;
    fz_md5_init(&md5);
    pdf_obj* trailer = pdf_trailer(ctx, job->src);
    pdf_obj* id = pdf_dict_get(ctx, trailer, PDF_NAME(ID));
    for (int i = 0; i < pdf_array_len(ctx, id); ++i) {
        pdf_obj* part = pdf_array_get(ctx, id, i);
        fz_md5_update(&md5, reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, part)),
                      pdf_to_str_len(ctx, part));
    }
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %d %s", pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Info))),
                  pdf_to_num(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Root))), job->first_index, job->page_count,
                  salt);
    fz_md5_update(&md5, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    fz_md5_final(&md5, digest);
}

std::string uuid_of(const unsigned char digest[16]) {
    char text[48];
    std::snprintf(text, sizeof text, "uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], (digest[6] & 0x0f) | 0x40,
                  digest[7], (digest[8] & 0x3f) | 0x80, digest[9], digest[10], digest[11], digest[12], digest[13],
                  digest[14], digest[15]);
    return text;
}

// Copies the source's XMP packet into the new catalog with a new instance
// ID; one that cannot be edited (or is too large to) is copied as it is.
// May longjmp; call only inside guarded().
void copy_metadata(CopyJob* job, pdf_obj* src_metadata, pdf_obj* dst_root) {
    fz_context* ctx = job->ctx;
    std::optional<std::string> edited;
    if (pdf_dict_get_int(ctx, src_metadata, PDF_NAME(Length)) <= int64_t(kMaxXmpBytes)) {
        // A stream that does not decode is copied as it is, below.
        fz_buffer* data = NULL;
        fz_var(data);
        fz_try(ctx) { data = pdf_load_stream(ctx, src_metadata); }
        fz_catch(ctx) { data = NULL; }
        unsigned char* bytes = nullptr;
        const size_t size = data ? fz_buffer_storage(ctx, data, &bytes) : 0;
        std::string xmp;
        if (size <= kMaxXmpBytes) xmp.assign(reinterpret_cast<const char*>(bytes), size);
        fz_drop_buffer(ctx, data);
        unsigned char digest[16];
        file_digest(job, "instance", digest);
        if (!xmp.empty()) edited = xmp_with_instance_id(xmp, uuid_of(digest));
    }
    if (!edited) {
        put_copy(job, dst_root, PDF_NAME(Metadata), src_metadata);
        return;
    }
    // Uncompressed, as PDF/A asks of the document's metadata: a reader must
    // find it without decoding.
    fz_buffer* data = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(edited->data()),
                                                     edited->size());
    pdf_obj* stream = NULL;
    fz_var(stream);
    fz_try(ctx) {
        stream = pdf_add_stream(ctx, job->dst, data, NULL, 0);
        pdf_dict_put(ctx, stream, PDF_NAME(Type), PDF_NAME(Metadata));
        pdf_dict_put(ctx, stream, PDF_NAME(Subtype), PDF_NAME(XML));
        pdf_dict_put(ctx, dst_root, PDF_NAME(Metadata), stream);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, stream);
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// Whether the file being written can show what page mode `mode` opens.
// May longjmp; call only inside guarded().
bool mode_fits(fz_context* ctx, pdf_obj* mode, pdf_obj* dst_root) {
    if (pdf_name_eq(ctx, mode, PDF_NAME(UseOutlines))) return pdf_dict_get(ctx, dst_root, PDF_NAME(Outlines));
    const char* name = pdf_to_name(ctx, mode);
    if (!std::strcmp(name, "UseOC")) return pdf_dict_get(ctx, dst_root, PDF_NAME(OCProperties));
    // Attachments are not carried.
    if (!std::strcmp(name, "UseAttachments")) return false;
    return pdf_is_name(ctx, mode);
}

}  // namespace

std::optional<std::string> xmp_with_instance_id(const std::string& xmp, const std::string& instance_id) {
    const size_t rdf_end = xmp.rfind("</rdf:RDF>");
    if (rdf_end == std::string::npos || xmp.find("<rdf:RDF") == std::string::npos) return std::nullopt;
    std::string edited = xmp;
    const std::string prefix = prefix_of(xmp, kMediaManagementNs);
    if (!prefix.empty() && replace_value(edited, prefix + ":InstanceID", instance_id)) return edited;
    edited.insert(rdf_end, "<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"" + std::string(kMediaManagementNs) +
                               "\" xmpMM:InstanceID=\"" + instance_id + "\"/>\n");
    return edited;
}

void copy_document_settings(CopyJob* job) {
    fz_context* ctx = job->ctx;
    pdf_obj* src_root = pdf_dict_get(ctx, pdf_trailer(ctx, job->src), PDF_NAME(Root));
    pdf_obj* dst_trailer = pdf_trailer(ctx, job->dst);
    pdf_obj* dst_root = pdf_dict_get(ctx, dst_trailer, PDF_NAME(Root));

    pdf_obj* preferences = pdf_dict_gets(ctx, src_root, "ViewerPreferences");
    if (pdf_is_dict(ctx, preferences)) {
        pdf_obj* key = pdf_new_name(ctx, "ViewerPreferences");
        fz_try(ctx) { put_copy(job, dst_root, key, preferences); }
        fz_always(ctx) { pdf_drop_obj(ctx, key); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    }
    pdf_obj* layout = pdf_dict_gets(ctx, src_root, "PageLayout");
    if (pdf_is_name(ctx, layout)) pdf_dict_puts(ctx, dst_root, "PageLayout", layout);
    pdf_obj* mode = pdf_dict_get(ctx, src_root, PDF_NAME(PageMode));
    if (mode_fits(ctx, mode, dst_root)) pdf_dict_put(ctx, dst_root, PDF_NAME(PageMode), mode);

    pdf_obj* metadata = pdf_dict_get(ctx, src_root, PDF_NAME(Metadata));
    if (pdf_is_stream(ctx, metadata)) copy_metadata(job, metadata, dst_root);

    pdf_obj* intents = pdf_dict_get(ctx, src_root, PDF_NAME(OutputIntents));
    if (!pdf_is_array(ctx, intents) || !pdf_is_stream(ctx, metadata)) return;
    put_copy(job, dst_root, PDF_NAME(OutputIntents), intents);
    unsigned char digest[16];
    file_digest(job, "file", digest);
    pdf_obj* id = pdf_dict_put_array(ctx, dst_trailer, PDF_NAME(ID), 2);
    pdf_array_push_string(ctx, id, reinterpret_cast<const char*>(digest), sizeof digest);
    pdf_array_push_string(ctx, id, reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace quirewell::internal
