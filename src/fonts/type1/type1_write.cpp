// Subsetting of Type 1 programs (/FontFile). The clear-text part and the
// trailer are kept as they are; in the encrypted part, the CharStrings of
// glyphs not kept are removed and Subrs no kept glyph calls become a bare
// return, keeping their numbers (those after the last one called go). The
// encrypted part is read once per program (type1_parse.cpp); what is done
// here depends on the glyphs a page keeps.
//
// The glyphs and Subrs kept are planned in type1_plan.cpp; here the private
// part is edited from that plan and the program put together again.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fonts/charstrings.h"
#include "fonts/font_subset.h"
#include "fonts/subsetters.h"
#include "fonts/type1/type1_parse.h"
#include "fonts/type1/type1_plan.h"

namespace quirewell::fonts {
namespace {

using type1::Entry;
using type1::kCharstringKey;
using type1::kEexecKey;
using type1::plan_glyphs;
using type1::Type1Plan;

// The charstring a dropped Subr becomes.
namespace cs_op {
using charstring::op::Return;
}  // namespace cs_op

Bytes encrypt(const Bytes& plain, uint16_t r) {
    Bytes cipher(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        cipher[i] = plain[i] ^ (r >> 8);
        r = uint16_t((cipher[i] + r) * 52845U + 22719U);
    }
    return cipher;
}

void append(Bytes& out, ByteView text, size_t from, size_t to) {
    out.insert(out.end(), text.begin() + long(from), text.begin() + long(to));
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
