#include "pdf_fonts/font_scan.h"

#include <cstring>

#include <map>
#include <set>
#include <utility>

#include "base/budgets.h"
#include "base/guard.h"

namespace quirewell::internal {

namespace {

// The tables filled by the scan of the page file.
struct Scan {
    ObjectInfo* objects;
    int len;
    int doubt;  // a structure too deep to follow: keep every font whole
};

constexpr int kMaxDepth = budgets::kMaxFontScanDepth;

// Marks every object reachable from `obj` as unsafe to subset, without
// entering page objects (a link's destination names its page, whose fonts
// are not reached that way). May longjmp; call only inside guarded().
void mark_unsafe(fz_context* ctx, Scan* scan, pdf_obj* obj, int depth) {
    if (depth > kMaxDepth) {
        scan->doubt = 1;
        return;
    }
    if (pdf_is_indirect(ctx, obj)) {
        const int num = pdf_to_num(ctx, obj);
        if (num <= 0 || num >= scan->len || scan->objects[num].unsafe) return;
        scan->objects[num].unsafe = 1;
        obj = pdf_resolve_indirect(ctx, obj);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page))) return;
    }
    if (pdf_is_array(ctx, obj)) {
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) mark_unsafe(ctx, scan, pdf_array_get(ctx, obj, i), depth + 1);
    } else if (pdf_is_dict(ctx, obj)) {
        const int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            if (pdf_name_eq(ctx, pdf_dict_get_key(ctx, obj, i), PDF_NAME(P))) continue;
            mark_unsafe(ctx, scan, pdf_dict_get_val(ctx, obj, i), depth + 1);
        }
    }
}

// Whether a glyph procedure of the Type 3 font `font` may select a font
// (a "Tf" anywhere in it). May longjmp; call only inside guarded().
int glyphs_choose_a_font(fz_context* ctx, pdf_obj* font) {
    pdf_obj* procs = pdf_dict_get(ctx, font, PDF_NAME(CharProcs));
    const int n = pdf_dict_len(ctx, procs);
    int found = 0;
    fz_buffer* buf = NULL;
    fz_var(buf);
    fz_var(found);
    fz_try(ctx) {
        for (int i = 0; i < n && !found; ++i) {
            pdf_obj* proc = pdf_dict_get_val(ctx, procs, i);
            if (!pdf_is_stream(ctx, proc)) continue;
            buf = pdf_load_stream(ctx, proc);
            unsigned char* data = NULL;
            const size_t size = fz_buffer_storage(ctx, buf, &data);
            found = size >= 2 && memmem(data, size, "Tf", 2) != NULL;
            fz_drop_buffer(ctx, buf);
            buf = NULL;
        }
    }
    fz_always(ctx) { fz_drop_buffer(ctx, buf); }
    fz_catch(ctx) { found = 1; }  // unreadable: assume the worst
    return found;
}

// Counts the references that the direct structure of `obj` makes, and marks
// what the glyph procedures of a Type 3 font found in it may draw with.
// May longjmp; call only inside guarded().
void count_references(fz_context* ctx, Scan* scan, pdf_obj* obj, int depth) {
    if (pdf_is_indirect(ctx, obj)) {
        const int num = pdf_to_num(ctx, obj);
        if (num > 0 && num < scan->len) ++scan->objects[num].refs;
        return;
    }
    if (depth > kMaxDepth) {
        scan->doubt = 1;
        return;
    }
    if (pdf_is_array(ctx, obj)) {
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) count_references(ctx, scan, pdf_array_get(ctx, obj, i), depth + 1);
    } else if (pdf_is_dict(ctx, obj)) {
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Type3))) {
            pdf_obj* resources = pdf_dict_get(ctx, obj, PDF_NAME(Resources));
            if (resources)
                mark_unsafe(ctx, scan, resources, 0);
            else if (glyphs_choose_a_font(ctx, obj))
                scan->doubt = 1;  // they draw with the fonts of whatever page uses the font
        }
        const int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; ++i) count_references(ctx, scan, pdf_dict_get_val(ctx, obj, i), depth + 1);
    }
}

int indirect_num(fz_context* ctx, pdf_obj* obj) {
    return pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0;
}

// Fills `chain` when `font` (object `num`) is a simple or Type0 font whose
// program is embedded as a stream of a known kind. May longjmp; call only
// inside guarded().
void inspect_font(fz_context* ctx, pdf_obj* font, int num, FontChain* chain) {
    if (!pdf_is_dict(ctx, font)) return;
    pdf_obj* subtype = pdf_dict_get(ctx, font, PDF_NAME(Subtype));
    pdf_obj* cid_font = NULL;
    pdf_obj* descriptor_ref = NULL;
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0))) {
        pdf_obj* descendants = pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts));
        if (!pdf_is_array(ctx, descendants) || pdf_array_len(ctx, descendants) != 1) return;
        pdf_obj* cid_ref = pdf_array_get(ctx, descendants, 0);
        cid_font = pdf_resolve_indirect(ctx, cid_ref);
        if (!pdf_is_dict(ctx, cid_font)) return;
        chain->descendant = indirect_num(ctx, cid_ref);
        descriptor_ref = pdf_dict_get(ctx, cid_font, PDF_NAME(FontDescriptor));
    } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Type1)) || pdf_name_eq(ctx, subtype, PDF_NAME(MMType1)) ||
               pdf_name_eq(ctx, subtype, PDF_NAME(TrueType))) {
        descriptor_ref = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
    } else {
        return;
    }
    pdf_obj* descriptor = pdf_resolve_indirect(ctx, descriptor_ref);
    if (!pdf_is_dict(ctx, descriptor)) return;
    Program kind = Program::None;
    pdf_obj* program = NULL;
    if ((program = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2)))) {
        kind = Program::TrueType;
    } else if ((program = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3)))) {
        pdf_obj* kind_name = pdf_dict_get(ctx, program, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, kind_name, PDF_NAME(Type1C)) ||
            pdf_name_eq(ctx, kind_name, PDF_NAME(CIDFontType0C)))
            kind = Program::Cff;
        else if (pdf_name_eq(ctx, kind_name, PDF_NAME(OpenType)))
            kind = Program::OpenType;
    } else if ((program = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile)))) {
        if (!cid_font) kind = Program::Type1;
    }
    if (kind == Program::None || !pdf_is_indirect(ctx, program) || !pdf_is_stream(ctx, program)) return;
    chain->dict = num;
    chain->descriptor = indirect_num(ctx, descriptor_ref);
    chain->program = pdf_to_num(ctx, program);
    chain->kind = kind;
}

// Whether every object number of `chain` indexes the scan's tables. MuPDF
// resolves no reference past the end of the document, so a chain it found
// always does; the numbers come from the file, so this is checked all the
// same rather than assumed wherever the tables are indexed.
int chain_in_range(const FontChain& chain, int len) {
    return chain.dict > 0 && chain.dict < len && chain.descendant >= 0 && chain.descendant < len &&
           chain.descriptor >= 0 && chain.descriptor < len && chain.program > 0 && chain.program < len;
}

// Scans every object of the page file: counts references, finds the fonts
// with embedded programs, and marks what the annotations, the form and Type 3
// fonts reach. May longjmp; call only inside guarded().
void scan_objects(fz_context* ctx, pdf_document* doc, Scan* scan) {
    pdf_obj* ref = NULL;
    fz_var(ref);
    fz_try(ctx) {
        for (int num = 1; num < scan->len; ++num) {
            ref = pdf_new_indirect(ctx, doc, num, 0);
            pdf_obj* obj = pdf_resolve_indirect(ctx, ref);
            count_references(ctx, scan, obj, 0);
            inspect_font(ctx, obj, num, &scan->objects[num].font);
            if (!chain_in_range(scan->objects[num].font, scan->len)) scan->objects[num].font = FontChain();
            pdf_drop_obj(ctx, ref);
            ref = NULL;
        }
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        mark_unsafe(ctx, scan, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)), 0);
        // The file's pages, all kids of its page tree's root (as the page
        // copy builds it).
        pdf_obj* kids = pdf_dict_get(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages)), PDF_NAME(Kids));
        const int pages = pdf_array_len(ctx, kids);
        for (int i = 0; i < pages; ++i)
            mark_unsafe(ctx, scan, pdf_dict_get(ctx, pdf_array_get(ctx, kids, i), PDF_NAME(Annots)), 0);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, ref); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}
}  // namespace

FontScan scan_page_file(fz_context* ctx, pdf_document* doc) {
    int len = 0;
    guarded(ctx, [&] { len = pdf_xref_len(ctx, doc); });
    FontScan result;
    result.objects.resize(static_cast<size_t>(len));
    Scan scan = {result.objects.data(), len, 0};
    guarded(ctx, [&] { scan_objects(ctx, doc, &scan); });
    result.doubt = scan.doubt != 0;
    return result;
}

std::vector<int> closed_fonts(const FontScan& scan) {
    const int len = static_cast<int>(scan.objects.size());
    // Each reference along the chains, counted once per referring object.
    std::set<std::pair<int, int>> edges;
    for (int num = 1; num < len; ++num) {
        const FontChain& c = scan.objects[num].font;
        if (c.kind == Program::None) continue;
        int from = c.dict;
        if (c.descendant) {
            edges.emplace(from, c.descendant);
            from = c.descendant;
        }
        if (c.descriptor) {
            edges.emplace(from, c.descriptor);
            from = c.descriptor;
        }
        edges.emplace(from, c.program);
    }
    std::map<int, int> expected;
    for (const auto& edge : edges) ++expected[edge.second];
    std::vector<int> fonts;
    for (int num = 1; num < len; ++num) {
        const FontChain& c = scan.objects[num].font;
        if (c.kind == Program::None) continue;
        bool closed = !scan.objects[c.dict].unsafe;
        for (int part : {c.descendant, c.descriptor, c.program})
            if (part && (scan.objects[part].unsafe || scan.objects[part].refs != expected[part]))
                closed = false;
        if (closed) fonts.push_back(num);
    }
    return fonts;
}

}  // namespace quirewell::internal
