#include "copy/structure_tree.h"

#include <cstring>
#include <string>

#include "base/guard.h"
#include "copy/object_copier.h"
#include "source/page_index.h"

namespace quirewell::internal {

namespace {

// What tree_objects notes of an object.
constexpr unsigned char kTreeElement = 1;
constexpr unsigned char kTreeArray = 2;

int ref_num(fz_context* ctx, pdf_obj* obj) { return pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0; }

bool is_named(fz_context* ctx, pdf_obj* obj, const char* name) {
    return pdf_is_name(ctx, obj) && !strcmp(pdf_to_name(ctx, obj), name);
}

// One entry of a /K, as read; `obj` is a child element's dictionary, held.
struct Kid {
    StructItem::Kind kind;
    int value;
    int page;
    int stm;
    int num;
    pdf_obj* obj;
};

// The entries of one element's /K, flattened, in storage of MuPDF's.
struct KidList {
    Kid* data = nullptr;
    int len = 0;
    int cap = 0;
};

struct ListState {
    fz_context* ctx;
    TableView<unsigned char> never_copy;
    ObjectTable<unsigned char>* tree_objects;
    int len;
    long budget;  // entries still allowed
    KidList* out;
    int over;  // the budget ran out
};

// May longjmp; call only inside guarded().
void push_kid(ListState* s, const Kid& kid) {
    KidList* out = s->out;
    if (out->len == out->cap) {
        const int cap = out->cap < 16 ? 32 : out->cap * 2;
        out->data = fz_realloc_array(s->ctx, out->data, cap, Kid);
        out->cap = cap;
    }
    out->data[out->len++] = kid;
    if (kid.obj) pdf_keep_obj(s->ctx, kid.obj);
}

// Takes object `num` into the tree, unless it cannot be told apart from
// others (no number, or one past the tables), must never be copied, or was
// taken already (a loop, or a second parent). May longjmp; call only inside
// guarded().
bool claim(ListState* s, int num, unsigned char what) {
    if (num <= 0 || num >= s->len || (s->never_copy[num] & kNeverCopy)) return false;
    unsigned char& flags = s->tree_objects->at(s->ctx, num);
    if (flags) return false;
    flags = what;
    return true;
}

// Adds the entries `entry` stands for to s->out: marked-content numbers,
// marked-content and object references, child elements, and the entries
// of arrays nested up to budgets::kMaxStructureNesting deep. May longjmp;
// call only inside guarded().
void list_kid(ListState* s, pdf_obj* entry, int depth) {
    fz_context* ctx = s->ctx;
    if (s->over) return;
    if (s->out->len >= s->budget) {
        s->over = 1;
        return;
    }
    if (pdf_is_array(ctx, entry)) {
        if (depth >= budgets::kMaxStructureNesting) return;
        const int num = ref_num(ctx, entry);
        if (num && !claim(s, num, kTreeArray)) return;
        const int n = pdf_array_len(ctx, entry);
        for (int i = 0; i < n && !s->over; ++i) list_kid(s, pdf_array_get(ctx, entry, i), depth + 1);
        return;
    }
    if (pdf_is_int(ctx, entry)) {
        const int mcid = pdf_to_int(ctx, entry);
        if (mcid >= 0) push_kid(s, {StructItem::Mcid, mcid, 0, 0, 0, NULL});
        return;
    }
    if (!pdf_is_dict(ctx, entry)) return;
    pdf_obj* type = pdf_dict_get(ctx, entry, PDF_NAME(Type));
    if (is_named(ctx, type, "MCR")) {
        pdf_obj* mcid = pdf_dict_get(ctx, entry, PDF_NAME(MCID));
        if (!pdf_is_int(ctx, mcid) || pdf_to_int(ctx, mcid) < 0) return;
        push_kid(s, {StructItem::Mcr, pdf_to_int(ctx, mcid), ref_num(ctx, pdf_dict_gets(ctx, entry, "Pg")),
                     ref_num(ctx, pdf_dict_gets(ctx, entry, "Stm")), 0, NULL});
        return;
    }
    if (is_named(ctx, type, "OBJR")) {
        pdf_obj* obj = pdf_dict_gets(ctx, entry, "Obj");
        const int num = ref_num(ctx, obj);
        if (num <= 0) return;
        int page = ref_num(ctx, pdf_dict_gets(ctx, entry, "Pg"));
        if (!page) page = ref_num(ctx, pdf_dict_get(ctx, obj, PDF_NAME(P)));
        push_kid(s, {StructItem::Objr, num, page, 0, 0, NULL});
        return;
    }
    // An element has a structure type; a page, or a dictionary of another
    // kind, has none.
    if (!pdf_is_name(ctx, pdf_dict_get(ctx, entry, PDF_NAME(S)))) return;
    const int num = ref_num(ctx, entry);
    if (num && !claim(s, num, kTreeElement)) return;
    push_kid(s, {StructItem::Child, 0, 0, 0, num, pdf_resolve_indirect(ctx, entry)});
}

// The object number of a page: page lookups hand out the resolved dictionary,
// which knows the number of the object it was read from.
int page_object_number(fz_context* ctx, pdf_obj* page) {
    return pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : pdf_obj_parent_num(ctx, page);
}

}  // namespace

StructureTree::~StructureTree() { clear(); }

void StructureTree::clear() noexcept {
    for (const Element& element : elements_) pdf_drop_obj(ctx_, element.obj);  // never throws
    elements_.clear();
    items_.clear();
    by_page_.clear();
    tree_objects_.reset(0);
    marks_.clear();
}

void StructureTree::read(pdf_document* doc, TableView<unsigned char> never_copy, int len,
                         long max_entries) noexcept {
    try {
        clear();
        read_tree(doc, never_copy, len, max_entries);
    } catch (...) {
        clear();
    }
}

void StructureTree::read_tree(pdf_document* doc, TableView<unsigned char> never_copy, int len,
                              long max_entries) {
    fz_context* ctx = ctx_;
    pdf_obj* root = nullptr;
    int root_num = 0;
    guarded(ctx, [&] {
        pdf_obj* ref = pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)),
                                     "StructTreeRoot");
        if (!pdf_is_dict(ctx, ref)) return;
        root_num = ref_num(ctx, ref);
        root = pdf_keep_obj(ctx, pdf_resolve_indirect(ctx, ref));
    });
    if (!root) return;
    Element top;
    top.obj = root;
    top.num = root_num;
    elements_.push_back(top);
    tree_objects_.reset(len);

    KidList kids;
    struct KidsHolder {
        fz_context* ctx;
        KidList* kids;
        // Drops what a failed listing still holds, and the storage (neither
        // throws).
        ~KidsHolder() {
            for (int i = 0; i < kids->len; ++i) pdf_drop_obj(ctx, kids->data[i].obj);
            fz_free(ctx, kids->data);
        }
    } holder{ctx, &kids};
    ListState state{ctx, never_copy, &tree_objects_, len, 0, &kids, 0};
    long entries = 1;
    std::vector<int> pending{0};
    while (!pending.empty()) {
        const int e = pending.back();
        pending.pop_back();
        kids.len = 0;
        state.budget = max_entries - entries;
        int own_page = 0;
        pdf_obj* obj = elements_[static_cast<size_t>(e)].obj;
        guarded(ctx, [&] {
            own_page = ref_num(ctx, pdf_dict_gets(ctx, obj, "Pg"));
            list_kid(&state, pdf_dict_get(ctx, obj, PDF_NAME(K)), 0);
        });
        if (state.over) {
            clear();
            return;
        }
        entries += kids.len;
        if (e > 0 && own_page) elements_[static_cast<size_t>(e)].page = own_page;
        const int page = elements_[static_cast<size_t>(e)].page;
        elements_[static_cast<size_t>(e)].first_item = static_cast<int>(items_.size());
        for (int i = 0; i < kids.len; ++i) {
            Kid& kid = kids.data[i];
            StructItem item;
            item.kind = kid.kind;
            item.owner = e;
            item.value = kid.value;
            item.page = kid.page ? kid.page : page;
            item.stm = kid.stm;
            // The root lists elements only; what else it lists holds nothing.
            if (e == 0 && kid.kind != StructItem::Child) continue;
            if (kid.kind == StructItem::Child) {
                Element child;
                child.obj = kid.obj;
                child.num = kid.num;
                child.parent = e;
                child.parent_item = static_cast<int>(items_.size());
                child.page = page;
                item.value = static_cast<int>(elements_.size());
                item.page = 0;
                elements_.push_back(child);  // now holds the object
                kid.obj = nullptr;
                pending.push_back(item.value);
            }
            items_.push_back(item);
        }
        elements_[static_cast<size_t>(e)].item_count = static_cast<int>(items_.size()) -
                                                       elements_[static_cast<size_t>(e)].first_item;
    }
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].kind != StructItem::Child && items_[i].page > 0)
            by_page_.emplace_back(items_[i].page, static_cast<int>(i));
    std::sort(by_page_.begin(), by_page_.end());
}

namespace {

bool copied(const CopyJob* job, int num) { return in_range(job, num) && job->map[num].stamp == job->stamp; }

// Whether a file keeps `item` of an element with content on its pages: its
// page is one of the file's, and the form or the object it refers to was
// copied into it.
bool item_copied(const CopyJob* job, const StructureTree& tree, const StructItem& item) {
    switch (item.kind) {
        case StructItem::Mcid:
            return page_in_file(job, item.page);
        case StructItem::Mcr:
            return page_in_file(job, item.page) && (!item.stm || copied(job, item.stm));
        case StructItem::Objr:
            return copied(job, item.value) && !(job->never_copy[item.value] & kNeverCopy) &&
                   !tree.tree_objects()[item.value];
        case StructItem::Child:
            break;
    }
    return false;
}

// What the copy of a kept item refers to in the new file.
struct ItemTarget {
    int num;   // Child: the element; Objr: the object
    int page;  // the page, 0 for none
    int stm;   // Mcr: the form
};

// A kept element, as written.
struct ElementOut {
    pdf_obj* src;  // the source element's dictionary
    int num;       // its new object
    int parent;    // the new object of the element above, the root's for the top ones
    int page;      // the new page of its /Pg, 0 for none
    int first;     // its kept items: first .. end - 1 of the part's
    int end;
};

// Fills the new element `out` from its source: every entry but the
// structure's own (/K, /P, /Pg), which are written for the new file. May
// longjmp; call only inside guarded().
void fill_element(CopyJob* job, const ElementOut& out, const StructItem* items, const int* kept,
                  const ItemTarget* targets) {
    fz_context* ctx = job->ctx;
    pdf_obj* dict = pdf_load_object(ctx, job->dst, out.num);
    fz_try(ctx) {
        const int n = pdf_dict_len(ctx, out.src);
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, out.src, i);
            if (pdf_name_eq(ctx, key, PDF_NAME(K)) || pdf_name_eq(ctx, key, PDF_NAME(P)) ||
                is_named(ctx, key, "Pg"))
                continue;
            put_copy(job, dict, key, pdf_dict_get_val(ctx, out.src, i));
        }
        pdf_dict_put_drop(ctx, dict, PDF_NAME(P), pdf_new_indirect(ctx, job->dst, out.parent, 0));
        if (out.page) pdf_dict_puts_drop(ctx, dict, "Pg", pdf_new_indirect(ctx, job->dst, out.page, 0));
        pdf_obj* k = pdf_dict_put_array(ctx, dict, PDF_NAME(K), out.end - out.first);
        for (int at = out.first; at < out.end; ++at) {
            const StructItem& item = items[kept[at]];
            const ItemTarget& target = targets[at];
            if (item.kind == StructItem::Child) {
                pdf_array_push_drop(ctx, k, pdf_new_indirect(ctx, job->dst, target.num, 0));
            } else if (item.kind == StructItem::Mcid) {
                pdf_array_push_int(ctx, k, item.value);
            } else if (item.kind == StructItem::Mcr) {
                pdf_obj* mcr = pdf_array_push_dict(ctx, k, 4);
                pdf_dict_put_drop(ctx, mcr, PDF_NAME(Type), pdf_new_name(ctx, "MCR"));
                pdf_dict_puts_drop(ctx, mcr, "Pg", pdf_new_indirect(ctx, job->dst, target.page, 0));
                if (target.stm)
                    pdf_dict_puts_drop(ctx, mcr, "Stm", pdf_new_indirect(ctx, job->dst, target.stm, 0));
                pdf_dict_put_int(ctx, mcr, PDF_NAME(MCID), item.value);
            } else {
                pdf_obj* objr = pdf_array_push_dict(ctx, k, 3);
                pdf_dict_put_drop(ctx, objr, PDF_NAME(Type), pdf_new_name(ctx, "OBJR"));
                pdf_dict_puts_drop(ctx, objr, "Obj", pdf_new_indirect(ctx, job->dst, target.num, 0));
                if (target.page)
                    pdf_dict_puts_drop(ctx, objr, "Pg", pdf_new_indirect(ctx, job->dst, target.page, 0));
            }
        }
    }
    fz_always(ctx) { pdf_drop_obj(ctx, dict); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// A marked-content number on a page (or in a form) of the file, and the new
// element whose content it marks.
struct MarkedContent {
    int carrier;  // the source page or form
    int mcid;
    int element;
};

// A key of the new /ParentTree: a page's or form's /StructParents (`first`
// .. `end` of the marked content, by carrier) or an object's /StructParent
// (`element`).
struct ParentKey {
    long long key;
    int first;
    int end;
    int element;  // 0 for an array of marked content
};

// The integer value of `key` in source object `num`, or -1. May longjmp; call
// only inside guarded().
long long source_key(fz_context* ctx, pdf_document* src, int num, pdf_obj* key) {
    pdf_obj* obj = pdf_load_object(ctx, src, num);
    pdf_obj* val = pdf_dict_get(ctx, obj, key);
    const long long found = pdf_is_int(ctx, val) && pdf_to_int64(ctx, val) >= 0 ? pdf_to_int64(ctx, val) : -1;
    pdf_drop_obj(ctx, obj);
    return found;
}

// The /Nums of the new /ParentTree, from `keys` sorted and each key once.
// May longjmp; call only inside guarded().
void fill_parent_tree(CopyJob* job, pdf_obj* nums, const ParentKey* keys, int key_count,
                      const MarkedContent* marked) {
    fz_context* ctx = job->ctx;
    for (int i = 0; i < key_count; ++i) {
        const ParentKey& key = keys[i];
        pdf_array_push_drop(ctx, nums, pdf_new_int(ctx, key.key));
        if (key.element) {
            pdf_array_push_drop(ctx, nums, pdf_new_indirect(ctx, job->dst, key.element, 0));
            continue;
        }
        // Numbers far past those the page uses are left out: a page has
        // them from 0 up, and a hostile one must not make a vast array.
        const int used = key.end - key.first;
        const long long cap = 2LL * used + budgets::kParentTreeSpareIds;
        int size = 0;
        for (int at = key.first; at < key.end; ++at)
            if (marked[at].mcid < cap && marked[at].mcid + 1 > size) size = marked[at].mcid + 1;
        pdf_obj* array = pdf_array_push_array(ctx, nums, size);
        for (int at = 0; at < size; ++at) pdf_array_push(ctx, array, PDF_NULL);
        for (int at = key.first; at < key.end; ++at)
            if (marked[at].mcid < size)
                pdf_array_put_drop(ctx, array, marked[at].mcid,
                                   pdf_new_indirect(ctx, job->dst, marked[at].element, 0));
    }
}

// An /ID of a kept element and its new object.
struct IdEntry {
    pdf_obj* id;
    const char* bytes;
    size_t size;
    int element;
};

// Writes what a file keeps of the tree into job->dst. Throws SplitError
// and std::bad_alloc; a failure leaves objects nothing refers to yet, which
// the writer leaves out.
void write_part(CopyJob* job, StructureTree& tree, const PartStructure& part) {
    fz_context* ctx = job->ctx;
    const std::vector<StructureTree::Element>& elements = tree.elements();
    const std::vector<StructItem>& items = tree.items();
    const size_t n = part.elements.size();
    const auto position = [&](int element) {
        return static_cast<size_t>(std::lower_bound(part.elements.begin(), part.elements.end(), element) -
                                   part.elements.begin());
    };
    const auto page_copy = [&](int page) { return page_in_file(job, page) ? job->map[page].num : 0; };

    std::vector<ElementOut> out(n);
    guarded(ctx, [&] {
        for (size_t i = 0; i < n; ++i) {
            out[i].num = pdf_create_object(ctx, job->dst);
            pdf_obj* dict = pdf_new_dict(ctx, job->dst, 8);
            pdf_update_object(ctx, job->dst, out[i].num, dict);
            pdf_drop_obj(ctx, dict);
        }
        // References to a kept element, from the attributes copied, lead
        // to its new object; to any other part of the tree, nowhere.
        for (size_t i = 1; i < n; ++i) {
            const int num = elements[static_cast<size_t>(part.elements[i])].num;
            if (!in_range(job, num)) continue;
            MapEntry& entry = job->map.at(ctx, num);
            entry.stamp = job->stamp;
            entry.num = out[i].num;
        }
    });
    for (size_t i = 0; i < n; ++i) {
        const StructureTree::Element& element = elements[static_cast<size_t>(part.elements[i])];
        out[i].src = element.obj;
        out[i].parent = element.parent >= 0 ? out[position(element.parent)].num : 0;
        out[i].page = page_copy(element.page);
        out[i].first = out[i].end = -1;
    }
    std::vector<ItemTarget> targets(part.items.size());
    std::vector<MarkedContent> marked;
    std::vector<ParentKey> keys;
    for (size_t at = 0; at < part.items.size(); ++at) {
        const StructItem& item = items[static_cast<size_t>(part.items[at])];
        ElementOut& owner = out[position(item.owner)];
        if (owner.first < 0) owner.first = static_cast<int>(at);
        owner.end = static_cast<int>(at) + 1;
        ItemTarget& target = targets[at];
        target = {0, page_copy(item.page), item.stm ? job->map[item.stm].num : 0};
        if (item.kind == StructItem::Child) target.num = out[position(item.value)].num;
        if (item.kind == StructItem::Objr) {
            target.num = job->map[item.value].num;
            // `first` holds the source object until its key is read.
            keys.push_back({-1, item.value, 0, owner.num});
        }
        if (item.kind == StructItem::Mcid || item.kind == StructItem::Mcr)
            marked.push_back({item.stm ? item.stm : item.page, item.value, owner.num});
    }
    std::sort(marked.begin(), marked.end(), [](const MarkedContent& a, const MarkedContent& b) {
        return a.carrier != b.carrier ? a.carrier < b.carrier : a.mcid < b.mcid;
    });
    for (size_t at = 0; at < marked.size(); ++at) {
        if (at == 0 || marked[at].carrier != marked[at - 1].carrier)
            keys.push_back({-1, static_cast<int>(at), static_cast<int>(at), 0});
        keys.back().end = static_cast<int>(at) + 1;
    }
    std::vector<IdEntry> ids(n);
    size_t id_count = 0;
    guarded(ctx, [&] {
        for (ParentKey& key : keys) {
            if (key.element)
                key.key = source_key(ctx, job->src, key.first, PDF_NAME(StructParent));
            else
                key.key = source_key(ctx, job->src, marked[static_cast<size_t>(key.first)].carrier,
                                     PDF_NAME(StructParents));
        }
        for (size_t i = 1; i < n; ++i) {
            pdf_obj* id = pdf_dict_get(ctx, out[i].src, PDF_NAME(ID));
            if (!pdf_is_string(ctx, id)) continue;
            ids[id_count++] = {id, pdf_to_str_buf(ctx, id), pdf_to_str_len(ctx, id), out[i].num};
        }
    });
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const ParentKey& key) { return key.key < 0; }),
               keys.end());
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ParentKey& a, const ParentKey& b) { return a.key < b.key; });
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const ParentKey& a, const ParentKey& b) { return a.key == b.key; }),
               keys.end());
    ids.resize(id_count);
    const auto id_less = [](const IdEntry& a, const IdEntry& b) {
        const int c = memcmp(a.bytes, b.bytes, std::min(a.size, b.size));
        return c != 0 ? c < 0 : a.size < b.size;
    };
    std::stable_sort(ids.begin(), ids.end(), id_less);
    ids.erase(
        std::unique(ids.begin(), ids.end(),
                    [&](const IdEntry& a, const IdEntry& b) { return !id_less(a, b) && !id_less(b, a); }),
        ids.end());

    const ObjectTable<unsigned char>* mapped_only = job->mapped_only;
    job->mapped_only = &tree.tree_objects();
    struct Restore {
        CopyJob* job;
        const ObjectTable<unsigned char>* mapped_only;
        ~Restore() { job->mapped_only = mapped_only; }
    } restore{job, mapped_only};
    guarded(ctx, [&] {
        for (size_t i = 1; i < n; ++i) {
            if (out[i].first < 0) out[i].first = out[i].end = 0;
            fill_element(job, out[i], items.data(), part.items.data(), targets.data());
        }
    });
    guarded(ctx, [&] {
        pdf_obj* src_root = out[0].src;
        pdf_obj* root = pdf_load_object(ctx, job->dst, out[0].num);
        pdf_obj* key = NULL;
        fz_var(key);
        fz_try(ctx) {
            pdf_dict_put_drop(ctx, root, PDF_NAME(Type), pdf_new_name(ctx, "StructTreeRoot"));
            pdf_obj* k = pdf_dict_put_array(ctx, root, PDF_NAME(K), out[0].end - out[0].first);
            for (int at = out[0].first; at < out[0].end; ++at)
                pdf_array_push_drop(ctx, k,
                                    pdf_new_indirect(ctx, job->dst, targets[static_cast<size_t>(at)].num, 0));
            static const char* const maps[] = {"RoleMap", "ClassMap", "Namespaces"};
            for (const char* name : maps) {
                pdf_obj* val = pdf_dict_gets(ctx, src_root, name);
                if (!val) continue;
                key = pdf_new_name(ctx, name);
                put_copy(job, root, key, val);
                pdf_drop_obj(ctx, key);
                key = NULL;
            }
            pdf_obj* tree_dict = pdf_new_dict(ctx, job->dst, 1);
            pdf_dict_puts_drop(ctx, root, "ParentTree", tree_dict);
            pdf_obj* nums = pdf_dict_put_array(ctx, tree_dict, PDF_NAME(Nums),
                                               2 * static_cast<int>(keys.size()));
            fill_parent_tree(job, nums, keys.data(), static_cast<int>(keys.size()), marked.data());
            pdf_dict_puts_drop(ctx, root, "ParentTreeNextKey",
                               pdf_new_int(ctx, keys.empty() ? 0 : keys.back().key + 1));
            if (!ids.empty()) {
                pdf_obj* id_tree = pdf_new_dict(ctx, job->dst, 1);
                pdf_dict_puts_drop(ctx, root, "IDTree", id_tree);
                pdf_obj* names = pdf_dict_put_array(ctx, id_tree, PDF_NAME(Names),
                                                    2 * static_cast<int>(ids.size()));
                for (const IdEntry& id : ids) {
                    pdf_array_push(ctx, names, id.id);
                    pdf_array_push_drop(ctx, names, pdf_new_indirect(ctx, job->dst, id.element, 0));
                }
            }
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, key);
            pdf_drop_obj(ctx, root);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    guarded(ctx, [&] {
        pdf_obj* src_catalog = pdf_dict_get(ctx, pdf_trailer(ctx, job->src), PDF_NAME(Root));
        pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, job->dst), PDF_NAME(Root));
        pdf_obj* mark_info = pdf_new_dict(ctx, job->dst, 2);
        pdf_dict_puts_drop(ctx, catalog, "MarkInfo", mark_info);
        pdf_dict_puts(ctx, mark_info, "Marked", PDF_TRUE);
        pdf_obj* suspects = pdf_dict_gets(ctx, pdf_dict_gets(ctx, src_catalog, "MarkInfo"), "Suspects");
        if (pdf_is_bool(ctx, suspects)) pdf_dict_puts(ctx, mark_info, "Suspects", suspects);
        pdf_dict_puts_drop(ctx, catalog, "StructTreeRoot", pdf_new_indirect(ctx, job->dst, out[0].num, 0));
    });
}

}  // namespace

void copy_structure(CopyJob* job, pdf_obj* const* src_pages, int count,
                    std::shared_ptr<StructureTree>* tree) noexcept {
    fz_context* ctx = job->ctx;
    try {
        if (!*tree) {
            auto read = std::make_shared<StructureTree>(ctx);
            read->read(job->src, job->never_copy, job->len);
            *tree = std::move(read);
        }
        StructureTree& structure = **tree;
        if (structure.empty()) return;
        std::vector<int> page_nums(static_cast<size_t>(count));
        guarded(ctx, [&] {
            for (int i = 0; i < count; ++i)
                page_nums[static_cast<size_t>(i)] = page_object_number(ctx, src_pages[i]);
        });
        const PartStructure part = structure.for_pages(
            std::move(page_nums), [&](const StructItem& item) { return item_copied(job, structure, item); });
        if (part.elements.empty()) return;
        write_part(job, structure, part);
    } catch (...) {
        // Whatever was written of the tree is left for the writer to drop:
        // the file goes without its structure, as it went before.
        try {
            guarded(ctx, [&] {
                pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, job->dst), PDF_NAME(Root));
                pdf_dict_dels(ctx, catalog, "StructTreeRoot");
                pdf_dict_dels(ctx, catalog, "MarkInfo");
            });
        } catch (const SplitError&) {
        }
    }
}

}  // namespace quirewell::internal
