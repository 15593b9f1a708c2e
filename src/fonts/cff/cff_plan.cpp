#include "fonts/cff/cff_plan.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "fonts/charstrings.h"
#include "fonts/standard_encoding.h"

namespace quirewell::fonts::cff {
namespace {

// Type 2 charstring operators.
namespace cs_op {
using charstring::op::CallSubr;
using charstring::op::EndChar;
using charstring::op::Escape;
using charstring::op::Return;
constexpr unsigned HStem = 1;
constexpr unsigned VStem = 3;
constexpr unsigned HStemHm = 18;
constexpr unsigned HintMask = 19;
constexpr unsigned CntrMask = 20;
constexpr unsigned VStemHm = 23;
constexpr unsigned ShortInt = 28;
constexpr unsigned CallGSubr = 29;
constexpr unsigned Fixed = 255;
}  // namespace cs_op

using charstring::kMaxCallDepth;
// The largest argument stack the Type 2 format allows.
constexpr size_t kMaxStack = 48;

long subr_bias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// A seac operand: a StandardEncoding code.
unsigned seac_code(double operand) { return unsigned(checked_integer(operand, 0, 255, Reason::BadSeac)); }

// Walks the Type 2 charstrings of the kept glyphs and records the
// subroutines they call and the glyphs their seac operators name. Every
// charstring is read through a reader that ends where it ends. All glyphs of
// a font share one budget of work.
class CallWalker {
public:
    CallWalker(const Reader& r, const Index& global, Work& work) : r_(r), global_(global), work_(work) {
        global_used_.assign(global.items.size(), false);
    }

    // Walks one glyph. Throws KeptWhole on charstrings it cannot follow.
    void walk_glyph(Span charstring, const Index* local, std::vector<bool>* local_used) {
        local_ = local;
        local_used_ = local_used;
        stack_.clear();
        stems_ = 0;
        seac_.reset();
        run(charstring, 0);
    }

    const std::vector<bool>& global_used() const { return global_used_; }
    // The StandardEncoding codes of the last glyph's seac, if it had one.
    std::optional<std::pair<unsigned, unsigned>> seac() const { return seac_; }

private:
    // Returns true when the charstring ended the glyph (endchar).
    bool run(Span span, int depth) {
        if (depth > kMaxCallDepth) throw KeptWhole(Reason::TooDeep);
        const Reader cs = r_.within(span);
        size_t at = span.begin;
        while (at < span.end) {
            work_.spend(1);
            const unsigned b0 = cs.byte(at++);
            if (b0 >= 32 || b0 == cs_op::ShortInt) {
                if (b0 == cs_op::ShortInt) {
                    stack_.push_back(int16_t(cs.number(at, 2)));
                    at += 2;
                } else if (b0 == cs_op::Fixed) {  // 16.16
                    stack_.push_back(double(int32_t(cs.number(at, 4))) / 65536.0);
                    at += 4;
                } else {
                    stack_.push_back(charstring::small_operand(b0, [&] { return cs.byte(at++); }));
                }
                if (stack_.size() > kMaxStack) throw KeptWhole(Reason::BadCharstring);
                continue;
            }
            switch (b0) {
                case cs_op::HStem:
                case cs_op::VStem:
                case cs_op::HStemHm:
                case cs_op::VStemHm:
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    break;
                case cs_op::HintMask:
                case cs_op::CntrMask:  // their stack is an implicit vstem
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    // The mask's bytes, which must be in the charstring.
                    at = cs.span(at, (stems_ + 7) / 8).end;
                    break;
                case cs_op::CallSubr:
                case cs_op::CallGSubr: {
                    if (stack_.empty()) throw KeptWhole(Reason::BadSubrCall);
                    const Index* subrs = b0 == cs_op::CallSubr ? local_ : &global_;
                    std::vector<bool>* used = b0 == cs_op::CallSubr ? local_used_ : &global_used_;
                    if (!subrs || subrs->items.empty()) throw KeptWhole(Reason::BadSubrCall);
                    const long count = long(subrs->items.size());
                    const long bias = subr_bias(subrs->items.size());
                    const long n = checked_integer(stack_.back(), -bias, count - 1 - bias,
                                                   Reason::BadSubrCall) +
                                   bias;
                    stack_.pop_back();
                    (*used)[size_t(n)] = true;
                    if (run(subrs->items[size_t(n)], depth + 1)) return true;
                    break;
                }
                case cs_op::Return:
                    return false;
                case cs_op::EndChar:  // with four (or five, width first) operands a seac
                    if (stack_.size() >= 4) {
                        const size_t n = stack_.size();
                        seac_ = std::make_pair(seac_code(stack_[n - 2]), seac_code(stack_[n - 1]));
                    }
                    return true;
                case cs_op::Escape: {
                    const unsigned op = cs.byte(at++);
                    // The arithmetic and storage operators could compute a
                    // subroutine number; such fonts are not followed.
                    if (op <= 30 && op != 0) throw KeptWhole(Reason::Unsupported);
                    stack_.clear();
                    break;
                }
                default:
                    stack_.clear();
                    break;
            }
        }
        return false;
    }

    const Reader& r_;
    const Index& global_;
    Work& work_;
    const Index* local_ = nullptr;
    std::vector<bool>* local_used_ = nullptr;
    std::vector<bool> global_used_;
    std::vector<double> stack_;
    size_t stems_ = 0;
    std::optional<std::pair<unsigned, unsigned>> seac_;
};

// The glyphs asked for (CIDs through the charset in a CID-keyed font),
// .notdef and the glyph of code 0.
std::vector<bool> asked_glyphs(const CffFont& font, const std::set<unsigned>& glyph_ids, bool ids_are_cids) {
    const size_t glyphs = font.charstrings.items.size();
    std::vector<bool> keep(glyphs, false);
    keep[0] = true;
    for (unsigned id : glyph_ids) {
        if (font.cid_keyed && ids_are_cids) {
            const auto it = font.glyph_of_sid.find(id);
            if (it != font.glyph_of_sid.end()) keep[it->second] = true;
        } else if (id < glyphs) {
            keep[id] = true;
        }
    }
    if (const auto it = font.code_to_gid.find(0); it != font.code_to_gid.end()) keep[it->second] = true;
    return keep;
}

}  // namespace

GlyphPlan plan_glyphs(const Reader& r, const CffFont& font, const std::set<unsigned>& glyph_ids,
                      bool ids_are_cids, Work& work) {
    GlyphPlan plan;
    plan.keep = asked_glyphs(font, glyph_ids, ids_are_cids);
    std::vector<bool>& keep = plan.keep;
    for (const PrivateDict& p : font.privates)
        plan.local_used.emplace_back(p.has_subrs ? p.subrs.items.size() : 0, false);

    CallWalker walker(r, font.global, work);
    std::vector<size_t> pending;
    for (size_t g = 0; g < keep.size(); ++g)
        if (keep[g]) pending.push_back(g);
    while (!pending.empty()) {
        const size_t g = pending.back();
        pending.pop_back();
        const unsigned fd = font.fd_of_glyph[g];
        const PrivateDict& p = font.privates[fd];
        walker.walk_glyph(font.charstrings.items[g], p.has_subrs ? &p.subrs : nullptr, &plan.local_used[fd]);
        if (const auto seac = walker.seac()) {
            for (unsigned code : {seac->first, seac->second}) {
                const unsigned sid = standard_encoding_sid(code);
                const auto it = font.glyph_of_sid.find(sid);
                if (sid == 0 || it == font.glyph_of_sid.end()) throw KeptWhole(Reason::BadSeac);
                const size_t component = it->second;
                if (!keep[component]) {
                    keep[component] = true;
                    pending.push_back(component);
                }
            }
        }
    }
    plan.global_used = walker.global_used();
    return plan;
}

}  // namespace quirewell::fonts::cff
