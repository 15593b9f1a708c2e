/* See src/core/render/font_finder.h. Kept apart from no_builtin_fonts.c so that
 * drawing code links whether or not MuPDF's own font lookups are used. */
#include "render/font_finder.h"

static const struct quirewell_font_finder* installed_finder;

void quirewell_set_font_finder(const struct quirewell_font_finder* finder) {
    __atomic_store_n(&installed_finder, finder, __ATOMIC_RELEASE);
}

const struct quirewell_font_finder* quirewell_installed_font_finder(void) {
    return __atomic_load_n(&installed_finder, __ATOMIC_ACQUIRE);
}
