/*
 * Finds what a Type 1 subset has to keep by running charstrings on a small stack machine that
 * follows calls and numbers but draws nothing. plan_glyphs keeps a worklist of glyphs. Each one is
 * decrypted and walked, the Subrs it calls are marked, and the two components of a seac join the
 * list. The marks and the decrypted Subrs build up over all the walks, while the stacks and the
 * seac belong to one glyph. Input that cannot be followed ends the plan with KeptWhole.
 */
#include "fonts/type1/type1_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fonts/charstrings.h"
#include "fonts/standard_encoding.h"

namespace quirewell::fonts::type1 {
namespace {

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

// The decrypted bytes of each charstring, made once and handed out as often
// as glyphs call them.
class Charstrings {
public:
    Charstrings(const Bytes& text, int len_iv, Work& work) : text_(text), len_iv_(len_iv), work_(work) {}

    Bytes plain(const Entry& e) const {
        work_.spend_bytes(e.length);
        const unsigned char* data = text_.data() + e.data;
        // A negative lenIV means the charstrings are not encrypted, so the bytes are copied as
        // they stand.
        if (len_iv_ < 0) return {data, data + e.length};
        // FreeType refuses a charstring shorter than its seed.
        if (e.length < size_t(len_iv_)) throw KeptWhole(Reason::BadCharstring);
        Bytes p = decrypt(data, e.length, kCharstringKey);
        // The first lenIV bytes only seed the cipher: with lenIV 4, a 10-byte entry gives 6 bytes
        // of charstring.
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
        // Without this reset, plan_glyphs would take an earlier glyph's components for this one's.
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

    // Returns true once the glyph has ended, by endchar or seac, and false when only this
    // charstring has, by return or by running out of bytes. The depth check also stops a Subr that
    // calls itself.
    bool run(const Bytes& cs, int depth) {
        if (depth > kMaxCallDepth) throw KeptWhole(Reason::TooDeep);
        size_t at = 0;
        auto byte = [&]() -> unsigned {
            if (at >= cs.size()) throw KeptWhole(Reason::Truncated);
            return cs[at++];
        };
        while (at < cs.size()) {
            // Charged per operand or operator, so a Subr costs again at each call although it is
            // decrypted once.
            work_.spend(1);
            const unsigned v = byte();
            if (v >= 32) {
                if (v <= 254) {
                    push(stack_, charstring::small_operand(v, byte));
                } else {
                    uint32_t n = 0;
                    for (int i = 0; i < 4; ++i) n = n << 8 | byte();
                    // The four bytes are a big-endian signed number: FF FF FF FE gives -2.
                    push(stack_, int32_t(n));
                }
                continue;
            }
            if (v == cs_op::CallSubr) {
                // The Subr number is whatever the stack holds, so operands must be tracked exactly
                // up to here. A font with no Subrs leaves an empty range, 0 to -1.
                const long n = checked_integer(pop(), 0, long(subrs_.size()) - 1, Reason::BadSubrCall);
                used_[size_t(n)] = true;
                // An endchar inside a Subr ends the callers too, so true is passed up through
                // every level.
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
                    // The last argument moves first, leaving the first one on top. The othersubr
                    // itself is not run. In "5 1 3 callothersubr pop callsubr", 5 goes across and
                    // comes back, so Subr 5 is marked.
                    for (long i = 0; i < n; ++i) push(ps_stack_, pop());
                } else if (op == cs_op::Pop) {  // back from the PostScript stack
                    if (ps_stack_.empty()) throw KeptWhole(Reason::BadCharstring);
                    push(stack_, ps_stack_.back());
                    ps_stack_.pop_back();
                } else {
                    stack_.clear();
                }
            } else {
                // Other operators, such as hints and path drawing, only empty the operand stack;
                // the PostScript stack keeps its values.
                stack_.clear();
            }
        }
        return false;
    }

    const Charstrings& charstrings_;
    const std::vector<Entry>& subrs_;
    Work& work_;
    std::vector<bool> used_;
    // Sized once and never resized, because run holds a reference to one element while nested
    // calls fill others.
    std::vector<std::optional<Bytes>> decrypted_;
    std::vector<double> stack_, ps_stack_;
    std::optional<std::pair<unsigned, unsigned>> seac_;
};

}  // namespace

Type1Plan plan_glyphs(const Type1Parse& parse, const std::set<std::string>& glyph_names, Work& work) {
    const type1::PrivatePart& part = parse.part;
    const std::vector<Entry>& glyphs = part.glyphs;
    std::vector<bool> keep(glyphs.size(), false);
    std::vector<size_t> pending;
    // Marks a glyph when it is queued, so none is walked twice and seacs that name each other
    // still end. The result is false only for a name the font lacks, which matters just for seac
    // components.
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

}  // namespace quirewell::fonts::type1
