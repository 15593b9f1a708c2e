#include "render/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "render/font_finder.h"

namespace quirewell::internal {

namespace {

// The largest font file read; CJK collections run to a few tens of MB.
constexpr std::streamoff kMaxFontFile = 256L << 20;

std::string squeezed(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Families standing in for the fonts viewers are expected to have, by the
// name's family part with spaces dropped and letters lowered. The first of
// each is metric-compatible; the rest are what fontconfig may hold instead.
struct KnownFamily {
    const char* name;
    std::vector<std::string> families;
};
const std::vector<KnownFamily>& known_families() {
    static const std::vector<KnownFamily> table = {
        {"helvetica", {"Nimbus Sans", "Helvetica", "Liberation Sans", "Arial"}},
        {"helv", {"Nimbus Sans", "Helvetica", "Liberation Sans"}},
        {"arial", {"Liberation Sans", "Arial", "Nimbus Sans"}},
        {"times", {"Nimbus Roman", "Times", "Liberation Serif"}},
        {"timesroman", {"Nimbus Roman", "Times", "Liberation Serif"}},
        {"tiro", {"Nimbus Roman", "Times", "Liberation Serif"}},
        {"timesnewroman", {"Liberation Serif", "Times New Roman", "Nimbus Roman"}},
        {"courier", {"Nimbus Mono PS", "Courier", "Liberation Mono"}},
        {"cour", {"Nimbus Mono PS", "Courier", "Liberation Mono"}},
        {"couriernew", {"Liberation Mono", "Courier New", "Nimbus Mono PS"}},
        {"symbol", {"Standard Symbols PS", "Symbol"}},
        {"symb", {"Standard Symbols PS", "Symbol"}},
        {"zapfdingbats", {"D050000L", "ZapfDingbats", "Dingbats"}},
        {"dingbats", {"D050000L", "ZapfDingbats", "Dingbats"}},
        {"zadb", {"D050000L", "ZapfDingbats", "Dingbats"}},
    };
    return table;
}

// The family part of a name without the makers' suffixes ("ArialMT",
// "TimesNewRomanPSMT"), squeezed.
std::string plain_family(std::string family) {
    family = squeezed(family);
    for (const char* suffix : {"psmt", "mt", "ps"}) {
        const std::string end(suffix);
        if (family.size() > end.size() && family.compare(family.size() - end.size(), end.size(), end) == 0) {
            family.resize(family.size() - end.size());
            break;
        }
    }
    return family;
}

// A font's data, read once per file and kept for the process: MuPDF keeps
// pointers into it in every font made from it, on every thread.
const std::vector<unsigned char>* file_data(const std::string& file) {
    static auto* files = new std::map<std::string, std::unique_ptr<std::vector<unsigned char>>>();
    auto found = files->find(file);
    if (found != files->end()) return found->second.get();
    std::unique_ptr<std::vector<unsigned char>> data;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (size > 0 && size <= kMaxFontFile) {
            data = std::make_unique<std::vector<unsigned char>>(static_cast<size_t>(size));
            if (!in.read(reinterpret_cast<char*>(data->data()), size)) data.reset();
        }
    }
    const std::vector<unsigned char>* kept = data.get();
    (*files)[file] = std::move(data);  // a file that cannot be read is not tried again
    return kept;
}

// Everything fontconfig is asked goes through this lock: it is set up once,
// and its answers and the files read are kept under it.
std::mutex& fontconfig_lock() {
    static std::mutex lock;
    return lock;
}

// fontconfig's first match for `pattern`, which this takes; call with the
// lock held. When `exact`, only a font of one of `families` will do.
SystemFont match(FcPattern* pattern, bool exact, const std::vector<std::string>& families) {
    static const bool ready = FcInit() == FcTrue;
    SystemFont font;
    if (!ready || !pattern) {
        if (pattern) FcPatternDestroy(pattern);
        return font;
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* matched = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!matched) return font;
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0;
    bool wanted = !exact;
    for (int n = 0; FcPatternGetString(matched, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        if (n == 0) font.family = reinterpret_cast<const char*>(family);
        for (const std::string& wish : families)
            if (squeezed(reinterpret_cast<const char*>(family)) == squeezed(wish)) wanted = true;
    }
    if (wanted && FcPatternGetString(matched, FC_FILE, 0, &file) == FcResultMatch) {
        if (FcPatternGetInteger(matched, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        const std::vector<unsigned char>* data = file_data(reinterpret_cast<const char*>(file));
        if (data) {
            font.data = data->data();
            font.size = static_cast<int>(data->size());
            font.index = index;
        }
    }
    FcPatternDestroy(matched);
    if (!font.data) font.family.clear();
    return font;
}

// Answers kept by what was asked, so fontconfig is asked once per font.
std::map<std::string, SystemFont>& answers() {
    static auto* kept = new std::map<std::string, SystemFont>();
    return *kept;
}

// The contexts drawing with the system's fonts.
std::mutex contexts_lock;
std::unordered_set<const fz_context*>& drawing_contexts() {
    static auto* contexts = new std::unordered_set<const fz_context*>();
    return *contexts;
}

bool draws_with_system_fonts(const fz_context* ctx) {
    std::lock_guard<std::mutex> lock(contexts_lock);
    return drawing_contexts().count(ctx) != 0;
}

// The finder MuPDF's lookups call (see font_finder.h): never throws.
const unsigned char* answer_by_name(fz_context* ctx, const char* name, int bold, int italic, int* len,
                                    int* index) noexcept {
    *len = 0;
    *index = 0;
    try {
        if (!draws_with_system_fonts(ctx)) return nullptr;
        const SystemFont font = find_system_font(font_wish(name, bold != 0, italic != 0), false);
        *len = font.size;
        *index = font.index;
        return font.data;
    } catch (...) {
        *len = 0;
        return nullptr;
    }
}

const unsigned char* answer_cjk(fz_context* ctx, int ordering, int* len, int* index) noexcept {
    *len = 0;
    *index = 0;
    try {
        if (!draws_with_system_fonts(ctx)) return nullptr;
        const SystemFont font = find_cjk_font(ordering, false);
        *len = font.size;
        *index = font.index;
        return font.data;
    } catch (...) {
        *len = 0;
        return nullptr;
    }
}

const quirewell_font_finder kFinder = {answer_by_name, answer_cjk};

// Where a font's data is, without anything that needs destroying.
struct FontData {
    const unsigned char* data;
    int size;
    int index;
};

// What MuPDF asks first for a font the file names but does not embed: a
// font of that very family, or one known to stand in for it. Anything else
// has no data, and MuPDF then takes the standard font for the style its
// descriptor says (serif, fixed pitch), through the lookups above.
FontData named_font(const char* name, int bold, int italic) noexcept {
    try {
        const FontWish wish = font_wish(name ? name : "", bold != 0, italic != 0);
        const SystemFont found = find_system_font(wish, !wish.known);
        return FontData{found.data, found.size, found.index};
    } catch (...) {
        return FontData{nullptr, 0, 0};
    }
}

// Called by MuPDF (fz_load_system_font) on a drawing context; holds nothing
// with a destructor, and MuPDF's error ends in its fz_catch.
fz_font* load_named_font(fz_context* ctx, const char* name, int bold, int italic, int needs_exact_metrics) {
    (void)needs_exact_metrics;  // a known stand-in keeps the metrics; any other is the named family
    const FontData found = named_font(name, bold, italic);
    if (!found.data) return nullptr;
    fz_font* font = nullptr;
    fz_var(font);
    fz_try(ctx) { font = fz_new_font_from_memory(ctx, name, found.data, found.size, found.index, 0); }
    fz_catch(ctx) { font = nullptr; }
    return font;
}

}  // namespace

FontWish font_wish(const std::string& name, bool bold, bool italic) {
    std::string rest = name;
    // A subset's tag: six capitals and a plus sign.
    if (rest.size() > 7 && rest[6] == '+' &&
        std::all_of(rest.begin(), rest.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        rest.erase(0, 7);
    const size_t cut = rest.find_first_of(",-");
    const std::string family = rest.substr(0, cut);
    const std::string style = cut == std::string::npos ? std::string() : squeezed(rest.substr(cut + 1));
    FontWish wish;
    wish.bold = bold || has(style, "bold") || has(style, "black") || has(style, "heavy");
    wish.italic = italic || has(style, "italic") || has(style, "oblique");
    const std::string plain = plain_family(family);
    for (const KnownFamily& known : known_families()) {
        if (plain == known.name) {
            wish.families = known.families;
            wish.known = true;
            return wish;
        }
    }
    if (!family.empty()) wish.families.push_back(family);
    return wish;
}

SystemFont find_system_font(const FontWish& wish, bool exact) {
    std::string key = exact ? "=" : "~";
    for (const std::string& family : wish.families) key += family + "|";
    key += wish.bold ? "b" : "";
    key += wish.italic ? "i" : "";
    std::lock_guard<std::mutex> lock(fontconfig_lock());
    auto kept = answers().find(key);
    if (kept != answers().end()) return kept->second;
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
        for (const std::string& family : wish.families)
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, wish.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, wish.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // Fonts that draw outlines, for any size.
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    }
    return answers()[key] = match(pattern, exact, wish.families);
}

SystemFont find_cjk_font(int ordering, bool serif) {
    const char* lang = ordering == FZ_ADOBE_CNS     ? "zh-tw"
                       : ordering == FZ_ADOBE_GB    ? "zh-cn"
                       : ordering == FZ_ADOBE_JAPAN ? "ja"
                       : ordering == FZ_ADOBE_KOREA ? "ko"
                                                    : "zh-cn";
    const std::string key = std::string("cjk:") + lang + (serif ? ":serif" : ":sans");
    std::lock_guard<std::mutex> lock(fontconfig_lock());
    auto kept = answers().find(key);
    if (kept != answers().end()) return kept->second;
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(serif ? "serif" : "sans-serif"));
        FcLangSet* langs = FcLangSetCreate();
        if (langs) {
            FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(lang));
            FcPatternAddLangSet(pattern, FC_LANG, langs);
            FcLangSetDestroy(langs);
        }
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    }
    return answers()[key] = match(pattern, false, {});
}

SystemFontUse::SystemFontUse(fz_context* ctx) : ctx_(ctx) {
    static std::once_flag installed;
    std::call_once(installed, [] { quirewell_set_font_finder(&kFinder); });
    {
        std::lock_guard<std::mutex> lock(contexts_lock);
        drawing_contexts().insert(ctx_);
    }
    // Sets three pointers in the context; cannot fail.
    fz_install_load_system_font_funcs(ctx_, load_named_font, nullptr, nullptr);
}

SystemFontUse::~SystemFontUse() {
    fz_install_load_system_font_funcs(ctx_, nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(contexts_lock);
    drawing_contexts().erase(ctx_);
}

}  // namespace quirewell::internal
