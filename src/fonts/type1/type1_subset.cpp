// Subsetting of Type 1 programs (/FontFile). The clear-text part and the
// trailer are kept as they are; in the encrypted part, the CharStrings of
// glyphs not kept are removed and Subrs no kept glyph calls become a bare
// return, keeping their numbers (those after the last one called go). The
// encrypted part is read once per program (type1_parse.cpp); what is done
// here depends on the glyphs a page keeps.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fonts/charstrings.h"
#include "fonts/font_subset.h"
#include "fonts/standard_encoding.h"
#include "fonts/subsetters.h"
#include "fonts/type1/type1_parse.h"

namespace quirewell::fonts {
namespace {

using type1::decrypt;
using type1::Entry;
using type1::kCharstringKey;
using type1::kEexecKey;

// Type 1 charstring operators.
namespace cs_op {
using charstring::op::CallSubr;
using charstring::op::EndChar;
using charstring::op::Escape;
using charstring::op::Return;
// after Escape
constexpr unsigned Seac = 6;
constexpr unsigned Div = 12;
constexpr unsigned CallOtherSubr = 16;
constexpr unsigned Pop = 17;
}  // namespace cs_op

using charstring::kMaxCallDepth;
constexpr size_t kMaxStack = 64;

Bytes encrypt(const Bytes& plain, uint16_t r) {
    Bytes cipher(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        cipher[i] = plain[i] ^ (r >> 8);
        r = uint16_t((cipher[i] + r) * 52845U + 22719U);
    }
    return cipher;
}

// The decrypted bytes of each charstring, made once and handed out as often
// as glyphs call them.
class Charstrings {
public:
    Charstrings(const Bytes& text, int len_iv, Work& work) : text_(text), len_iv_(len_iv), work_(work) {}

    Bytes plain(const Entry& e) const {
        work_.spend_bytes(e.length);
        const unsigned char* data = text_.data() + e.data;
        if (len_iv_ < 0) return {data, data + e.length};
        // FreeType refuses a charstring shorter than its seed.
        if (e.length < size_t(len_iv_)) throw KeptWhole(Reason::BadCharstring);
        Bytes p = decrypt(data, e.length, kCharstringKey);
        return {p.begin() + len_iv_, p.end()};
    }

private:
    const Bytes& text_;
    int len_iv_;
    Work& work_;
};

// Walks Type 1 charstrings for the Subrs and seac components they use. Each
// Subr is decrypted the first time it is called, and all glyphs of the font
// share one budget of work.
class Type1Walker {
public:
    Type1Walker(const Charstrings& charstrings, const std::vector<Entry>& subrs, Work& work)
        : charstrings_(charstrings),
          subrs_(subrs),
          work_(work),
          used_(subrs.size(), false),
          decrypted_(subrs.size()) {}

    void walk(const Entry& glyph) {
        stack_.clear();
        ps_stack_.clear();
        seac_.reset();
        const Bytes cs = charstrings_.plain(glyph);
        run(cs, 0);
    }
    const std::vector<bool>& used() const { return used_; }
    std::optional<std::pair<unsigned, unsigned>> seac() const { return seac_; }

private:
    double pop() {
        if (stack_.empty()) throw KeptWhole(Reason::BadCharstring);
        const double v = stack_.back();
        stack_.pop_back();
        return v;
    }
    void push(std::vector<double>& stack, double v) {
        if (stack.size() >= kMaxStack) throw KeptWhole(Reason::BadCharstring);
        stack.push_back(v);
    }

    const Bytes& subr(size_t n) {
        if (!decrypted_[n]) decrypted_[n] = charstrings_.plain(subrs_[n]);
        return *decrypted_[n];
    }

    bool run(const Bytes& cs, int depth) {
        if (depth > kMaxCallDepth) throw KeptWhole(Reason::TooDeep);
        size_t at = 0;
        auto byte = [&]() -> unsigned {
            if (at >= cs.size()) throw KeptWhole(Reason::Truncated);
            return cs[at++];
        };
        while (at < cs.size()) {
            work_.spend(1);
            const unsigned v = byte();
            if (v >= 32) {
                if (v <= 254) {
                    push(stack_, charstring::small_operand(v, byte));
                } else {
                    uint32_t n = 0;
                    for (int i = 0; i < 4; ++i) n = n << 8 | byte();
                    push(stack_, int32_t(n));
                }
                continue;
            }
            if (v == cs_op::CallSubr) {
                const long n = checked_integer(pop(), 0, long(subrs_.size()) - 1, Reason::BadSubrCall);
                used_[size_t(n)] = true;
                if (run(subr(size_t(n)), depth + 1)) return true;
            } else if (v == cs_op::Return) {
                return false;
            } else if (v == cs_op::EndChar) {
                return true;
            } else if (v == cs_op::Escape) {
                const unsigned op = byte();
                if (op == cs_op::Seac) {  // asb adx ady bchar achar
                    const double achar = pop();
                    const double bchar = pop();
                    seac_ = std::make_pair(unsigned(checked_integer(bchar, 0, 255, Reason::BadSeac)),
                                           unsigned(checked_integer(achar, 0, 255, Reason::BadSeac)));
                    return true;
                }
                if (op == cs_op::Div) {
                    const double b = pop();
                    const double a = pop();
                    push(stack_, b != 0 ? a / b : 0);
                } else if (op == cs_op::CallOtherSubr) {  // its arguments go to the PostScript stack
                    pop();                                // othersubr number
                    const long n = checked_integer(pop(), 0, 32, Reason::BadCharstring);
                    for (long i = 0; i < n; ++i) push(ps_stack_, pop());
                } else if (op == cs_op::Pop) {  // back from the PostScript stack
                    if (ps_stack_.empty()) throw KeptWhole(Reason::BadCharstring);
                    push(stack_, ps_stack_.back());
                    ps_stack_.pop_back();
                } else {
                    stack_.clear();
                }
            } else {
                stack_.clear();
            }
        }
        return false;
    }

    const Charstrings& charstrings_;
    const std::vector<Entry>& subrs_;
    Work& work_;
    std::vector<bool> used_;
    std::vector<std::optional<Bytes>> decrypted_;
    std::vector<double> stack_, ps_stack_;
    std::optional<std::pair<unsigned, unsigned>> seac_;
};

void append(Bytes& out, ByteView text, size_t from, size_t to) {
    out.insert(out.end(), text.begin() + long(from), text.begin() + long(to));
}

// What the subset keeps, settled before the private part is edited: the
// glyphs asked for with .notdef and the seac components of kept glyphs, and
// the Subrs their charstrings call.
struct Type1Plan {
    std::vector<bool> keep;
    std::vector<bool> subr_used;
};

Type1Plan plan_glyphs(const Type1Parse& parse, const std::set<std::string>& glyph_names, Work& work) {
    const type1::PrivatePart& part = parse.part;
    const std::vector<Entry>& glyphs = part.glyphs;
    std::vector<bool> keep(glyphs.size(), false);
    std::vector<size_t> pending;
    auto want = [&](const std::string& name) {
        const std::optional<size_t> g = parse.find(name);
        if (g && !keep[*g]) keep[*g] = true, pending.push_back(*g);
        return g.has_value();
    };
    want(".notdef");
    for (const std::string& name : glyph_names) want(name);
    const Charstrings charstrings(parse.text, part.len_iv, work);
    Type1Walker walker(charstrings, part.subrs, work);
    while (!pending.empty()) {
        const size_t g = pending.back();
        pending.pop_back();
        walker.walk(glyphs[g]);
        if (const auto seac = walker.seac())
            for (unsigned code : {seac->first, seac->second})
                if (!want(standard_encoding_name(code))) throw KeptWhole(Reason::BadSeac);
    }
    return {std::move(keep), walker.used()};
}

// One change to the private part: the bytes from `begin` to `end` replaced.
struct Edit {
    size_t begin, end;
    Bytes replacement;
};

// A Subr that only returns, encrypted as the font's charstrings are.
Bytes bare_return(int len_iv) {
    if (len_iv < 0) return {cs_op::Return};
    Bytes with_iv(size_t(len_iv), 0);
    with_iv.push_back(cs_op::Return);
    return encrypt(with_iv, kCharstringKey);
}

// The edits to the Subrs: unused ones as a bare return, those after the last
// one used gone (with the array made shorter). The first four stay, as the
// hint replacement and flex othersubrs call them.
void edit_subrs(const Type1Parse& parse, const std::vector<bool>& used, std::vector<Edit>& edits) {
    const type1::PrivatePart& part = parse.part;
    const std::vector<Entry>& subrs = part.subrs;
    size_t subr_count = std::min<size_t>(4, subrs.size());
    for (size_t i = 0; i < subrs.size(); ++i)
        if (used[i]) subr_count = std::max(subr_count, i + 1);
    const Bytes plain_return = bare_return(part.len_iv);
    if (subr_count < subrs.size()) {
        const std::string count = std::to_string(subr_count);
        edits.push_back({part.subr_count.begin, part.subr_count.end, Bytes(count.begin(), count.end())});
    }
    for (size_t i = 0; i < subrs.size(); ++i) {
        const Entry& e = subrs[i];
        if (i < 4 || used[i]) continue;
        if (i >= subr_count) {
            edits.push_back({e.begin, e.end, {}});
            continue;
        }
        const std::string head = "dup " + std::to_string(i) + " " + std::to_string(plain_return.size()) + " ";
        Bytes entry(head.begin(), head.end());
        append(entry, parse.text, e.rd_begin, e.rd_end);
        entry.push_back(' ');
        entry.insert(entry.end(), plain_return.begin(), plain_return.end());
        append(entry, parse.text, e.tail, e.end);
        edits.push_back({e.begin, e.end, std::move(entry)});
    }
}

// `text` with `edits` made, in the order they stand in the text.
Bytes edited(const Bytes& text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    Bytes out;
    size_t copied = 0;
    for (const Edit& edit : edits) {
        if (edit.begin < copied) throw KeptWhole(Reason::BadType1);  // overlapping entries
        append(out, text, copied, edit.begin);
        out.insert(out.end(), edit.replacement.begin(), edit.replacement.end());
        copied = edit.end;
    }
    append(out, text, copied, text.size());
    return out;
}

// The new private part: `plan`'s Subrs edits made and dropped glyphs gone.
Bytes subset_private_part(const Type1Parse& parse, const Type1Plan& plan) {
    std::vector<Edit> edits;
    edit_subrs(parse, plan.subr_used, edits);
    const std::vector<Entry>& glyphs = parse.part.glyphs;
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (!plan.keep[i]) edits.push_back({glyphs[i].begin, glyphs[i].end, {}});
    return edited(parse.text, std::move(edits));
}

}  // namespace

// The subset of a Type 1 program: the glyphs and Subrs to keep planned, the
// private part edited, encrypted again and put between the program's
// clear-text part and trailer.
Type1Subset subset_type1_program(const Type1Source& source, const std::set<std::string>& glyph_names,
                                 WorkBudget* page, OriginalCount* memo) {
    const std::shared_ptr<const Type1Parse> parse = type1_parse(source, memo);
    // The page is charged for the parse whether it was made now or kept.
    Work work(page);
    work.spend(parse->work);
    if (parse->failure) throw KeptWhole(*parse->failure);
    const Type1Plan plan = plan_glyphs(*parse, glyph_names, work);
    const Bytes out = subset_private_part(*parse, plan);
    if (out.size() >= parse->text.size()) throw KeptWhole(Reason::NotSmaller);
    work.spend_bytes(out.size());

    const ByteView program = source.data;
    const size_t length1 = source.length1;
    Type1Subset result;
    const Bytes cipher = encrypt(out, kEexecKey);
    append(result.program.data, program, 0, length1);
    result.program.data.insert(result.program.data.end(), cipher.begin(), cipher.end());
    append(result.program.data, program, length1 + parse->length2, program.size());
    result.program.length1 = length1;
    result.program.length2 = cipher.size();
    result.program.length3 = source.length3;
    // FreeType adds a .notdef to a font that has none.
    const size_t notdef = parse->find(".notdef") ? 0 : 1;
    const size_t kept = size_t(std::count(plan.keep.begin(), plan.keep.end(), true));
    result.glyphs_before = parse->part.glyphs.size() + notdef;
    result.glyphs_after = kept + notdef;
    return result;
}

}  // namespace quirewell::fonts
