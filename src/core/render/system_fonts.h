#pragma once

#include <mupdf/fitz.h>

#include <string>
#include <vector>

// Text set in a font the file does not embed, drawn with the system's fonts
// as other viewers draw it: the standard 14 with their metric-compatible URW
// equivalents, Arial, Times New Roman and Courier New with Liberation, CJK
// with a font for the language, anything else with what fontconfig finds
// for it. Only contexts made for drawing see these fonts: a split reads no
// system font and writes non-embedded fonts as it finds them.
namespace quirewell::internal {

// While it lives, MuPDF finds the system's fonts through `ctx`: for fonts it
// would take from its built-in set (see src/mupdf_stubs/no_builtin_fonts.c),
// and by name for fonts the file names but does not embed. Destroy it before
// the context. fontconfig is set up once per process, at the first font
// looked up.
class SystemFontUse {
public:
    explicit SystemFontUse(fz_context* ctx);
    ~SystemFontUse();
    SystemFontUse(const SystemFontUse&) = delete;
    SystemFontUse& operator=(const SystemFontUse&) = delete;

private:
    fz_context* ctx_;
};

// What a font name asks of fontconfig.
struct FontWish {
    std::vector<std::string> families;  // in order of preference
    bool bold = false;
    bool italic = false;
    bool known = false;  // a family whose stand-ins are known, such as Helvetica
};

// The wish for the font a PDF calls `name` ("ABCDEF+Arial,Bold",
// "TimesNewRomanPS-BoldItalicMT", "Helvetica-Oblique"), in the style
// `bold` and `italic` or the style its name says.
FontWish font_wish(const std::string& name, bool bold, bool italic);

// A font file found on the system: its data, read once and kept for the
// rest of the process.
struct SystemFont {
    const unsigned char* data = nullptr;  // null when none was found
    int size = 0;
    int index = 0;       // the font's number in a collection file
    std::string family;  // fontconfig's first family name for it
};

// The font fontconfig matches best to `wish`; when `exact`, only a font of
// one of the wished families. Thread-safe; answers from a cache after the
// first time.
SystemFont find_system_font(const FontWish& wish, bool exact);

// A font for CJK character collection `ordering` (FZ_ADOBE_CNS, _GB,
// _JAPAN, _KOREA): one covering its language when one is installed, what
// fontconfig finds otherwise.
SystemFont find_cjk_font(int ordering, bool serif);

}  // namespace quirewell::internal
