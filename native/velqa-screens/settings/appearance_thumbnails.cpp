// The fifteen appearance thumbnails, made by tools/asset-gen-thumbs and committed under
// native/assets/appearance/, linked in at build time.
#include "velqa-screens/settings/appearance_picker.hpp"

namespace velqa::screens {

#ifdef VELQA_APPEARANCE_DIR
// Copies a file's bytes into read-only data between two global labels, so the picture needs no
// file at run time. VELQA_APPEARANCE_DIR must be a string literal, because it is joined to the
// literals beside it. The closing .previous returns to the section in use before, so what follows
// does not land in .rodata.
#define VELQA_THUMB_INCBIN(sym, file)                                 \
    asm(".section .rodata\n.balign 16\n.global " #sym "_start\n" #sym \
        "_start:\n"                                                   \
        ".incbin \"" VELQA_APPEARANCE_DIR "/" file "\"\n.global " #sym "_end\n" #sym "_end:\n.previous\n");
// The number in each symbol is the style's index in its table, and the file name ends in that
// style's key. Both must stay in step with kBoardStyles and kPieceStyles.
VELQA_THUMB_INCBIN(velqa_thumb_b0, "appearance-board-classic.webp")
VELQA_THUMB_INCBIN(velqa_thumb_b1, "appearance-board-light.webp")
VELQA_THUMB_INCBIN(velqa_thumb_b2, "appearance-board-dark.webp")
VELQA_THUMB_INCBIN(velqa_thumb_b3, "appearance-board-wood.webp")
VELQA_THUMB_INCBIN(velqa_thumb_b4, "appearance-board-cream.webp")
VELQA_THUMB_INCBIN(velqa_thumb_b5, "appearance-board-moss.webp")
VELQA_THUMB_INCBIN(velqa_thumb_b6, "appearance-board-imperial.webp")
VELQA_THUMB_INCBIN(velqa_thumb_p0, "appearance-pieces-classic.webp")
VELQA_THUMB_INCBIN(velqa_thumb_p1, "appearance-pieces-ivory.webp")
VELQA_THUMB_INCBIN(velqa_thumb_p2, "appearance-pieces-jade.webp")
VELQA_THUMB_INCBIN(velqa_thumb_p3, "appearance-pieces-wood.webp")
VELQA_THUMB_INCBIN(velqa_thumb_p4, "appearance-pieces-cream.webp")
VELQA_THUMB_INCBIN(velqa_thumb_p5, "appearance-pieces-boxwood.webp")
VELQA_THUMB_INCBIN(velqa_thumb_p6, "appearance-pieces-moss.webp")
VELQA_THUMB_INCBIN(velqa_thumb_p7, "appearance-pieces-imperial.webp")

#define VELQA_THUMB_DECL(sym) extern "C" const std::uint8_t sym##_start[], sym##_end[]
VELQA_THUMB_DECL(velqa_thumb_b0);
// C linkage keeps these names unmangled so that they match the assembler labels. The arrays have
// no size because only their addresses are used.
VELQA_THUMB_DECL(velqa_thumb_b1);
VELQA_THUMB_DECL(velqa_thumb_b2);
VELQA_THUMB_DECL(velqa_thumb_b3);
VELQA_THUMB_DECL(velqa_thumb_b4);
VELQA_THUMB_DECL(velqa_thumb_b5);
VELQA_THUMB_DECL(velqa_thumb_b6);
VELQA_THUMB_DECL(velqa_thumb_p0);
VELQA_THUMB_DECL(velqa_thumb_p1);
VELQA_THUMB_DECL(velqa_thumb_p2);
VELQA_THUMB_DECL(velqa_thumb_p3);
VELQA_THUMB_DECL(velqa_thumb_p4);
VELQA_THUMB_DECL(velqa_thumb_p5);
VELQA_THUMB_DECL(velqa_thumb_p6);
VELQA_THUMB_DECL(velqa_thumb_p7);

namespace {
// The end label sits just past the last byte, so the span's length is the file's exact size.
#define VELQA_THUMB_SPAN(sym) std::span<const std::uint8_t>(sym##_start, sym##_end)
// Each case must name the picture of the style at the same position in kBoardStyles. A new style
// needs an embedded file, a declaration and a case; without the case it gets an empty span and its
// card shows no picture.
std::span<const std::uint8_t> board_thumb(std::size_t i) {
    switch (i) {
        case 0: return VELQA_THUMB_SPAN(velqa_thumb_b0);
        case 1: return VELQA_THUMB_SPAN(velqa_thumb_b1);
        case 2: return VELQA_THUMB_SPAN(velqa_thumb_b2);
        case 3: return VELQA_THUMB_SPAN(velqa_thumb_b3);
        case 4: return VELQA_THUMB_SPAN(velqa_thumb_b4);
        case 5: return VELQA_THUMB_SPAN(velqa_thumb_b5);
        case 6: return VELQA_THUMB_SPAN(velqa_thumb_b6);
        default: return {};
    }
}
// Follows kPieceStyles in the same way, with indexes 0 to 7.
std::span<const std::uint8_t> piece_thumb(std::size_t i) {
    switch (i) {
        case 0: return VELQA_THUMB_SPAN(velqa_thumb_p0);
        case 1: return VELQA_THUMB_SPAN(velqa_thumb_p1);
        case 2: return VELQA_THUMB_SPAN(velqa_thumb_p2);
        case 3: return VELQA_THUMB_SPAN(velqa_thumb_p3);
        case 4: return VELQA_THUMB_SPAN(velqa_thumb_p4);
        case 5: return VELQA_THUMB_SPAN(velqa_thumb_p5);
        case 6: return VELQA_THUMB_SPAN(velqa_thumb_p6);
        case 7: return VELQA_THUMB_SPAN(velqa_thumb_p7);
        default: return {};
    }
}
}  // namespace

// The spans point into the program's own read-only data, so callers may keep them without copying.
std::span<const std::uint8_t> builtin_thumbnail(PickerKind kind, std::size_t index) {
    return kind == PickerKind::Board ? board_thumb(index) : piece_thumb(index);
}
#else
// With no picture directory defined the build still links: every lookup is empty, and the picker
// draws its cards with fill, outline and name alone.
std::span<const std::uint8_t> builtin_thumbnail(PickerKind, std::size_t) { return {}; }
#endif

}  // namespace velqa::screens
