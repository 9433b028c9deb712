/*
 * Serves theme images from the program's own read-only data by file name, unless a replacement
 * source is installed. Parallel tables joined by index do the work: the name found at one position
 * selects the bytes at the same position, which the assembler placed between a pair of symbols.
 * Without VELQA_THEME_ART_DIR the names remain but each lookup gives empty bytes. The theme
 * loaders' entry point asks the installed source first and otherwise falls through to the built-in
 * lookup.
 */
#include "velqa-ui/theme_art.hpp"

#include <array>
#include <utility>

namespace velqa::ui {
namespace {

// The position in this list is the number in the velqa_art_ symbols and the index into kBytes:
// "scene.webp" is entry 4, so its bytes are velqa_art_4. A new image needs a name here, an
// embedding line, a symbol pair and a span, all at the same position, and both array sizes raised.
// Too few names would still compile and leave empty strings at the end; too many would not
// compile. A swapped pair compiles as well and silently serves the wrong picture.
constexpr std::array<std::string_view, 52> kNames{{
    "icon-sheet.png",
    "book.png",
    "brush.png",
    "footer-frame.png",
    "scene.webp",
    "scene-light.webp",
    "a-crest.webp",
    "a-frame-panel.webp",
    "a-frame-primary.webp",
    "a-frame-red.webp",
    "a-frame-tile.webp",
    "a-marble.webp",
    "nav-hint.webp",
    "nav-camera.webp",
    "nav-pause.webp",
    "nav-play.webp",
    "nav-save.webp",
    "nav-restart.webp",
    "nav-binh-phap.webp",
    "nav-thu-vien.webp",
    "nav-soan-pho.webp",
    "nav-ban-quan.webp",
    "nav-san-thu.webp",
    "nav-vorna-mark.webp",
    "nav-phao-dau.webp",
    "nav-binh-phong-ma.webp",
    "nav-tan-cuoc.webp",
    "nav-danh-cuoc.webp",
    "nav-khai-cuoc.webp",
    "nav-tap-cua-toi.webp",
    "nav-home.webp",
    "nav-piece-shuai.webp",
    "nav-tree.webp",
    "nav-library.webp",
    "nav-brush.webp",
    "nav-help.webp",
    "nav-book.webp",
    "nav-gear.webp",
    "nav-history.webp",
    "nav-chevron-left.webp",
    "nav-more.webp",
    "google-auth-logo.png",
    "apple-auth-button-white.png",
    "apple-auth-button-black.png",
    "shelf-folder.png",
    "shelf-cover-green.png",
    "shelf-cover-red.png",
    "shelf-cover-blue.png",
    "learn-course-hero-light.webp",
    "learn-course-hero-dark.webp",
    "learn-book.webp",
    "opening-landscape.webp",
}};

}  // namespace

#ifdef VELQA_THEME_ART_DIR
// Each file between a start and an end symbol, straight from the generator's output.
#define VELQA_ART_INCBIN(sym, file)                                   \
    asm(".section .rodata\n.balign 16\n.global " #sym "_start\n" #sym \
        "_start:\n"                                                   \
        ".incbin \"" VELQA_THEME_ART_DIR "/" file "\"\n.global " #sym "_end\n" #sym "_end:\n.previous\n");
// Each line embeds one file as it stands, still compressed, and a file missing from the art
// directory stops the build in the assembler. The number must be the file's position in kNames,
// since nothing checks one against the other. The closing .previous in the macro returns to the
// section that was active before, so that whatever follows does not land in read-only data. Header
// dependency tracking does not see .incbin, so the build has to list the images itself for a
// changed picture to be picked up.
VELQA_ART_INCBIN(velqa_art_0, "icon-sheet.png")
VELQA_ART_INCBIN(velqa_art_1, "book.png")
VELQA_ART_INCBIN(velqa_art_2, "brush.png")
VELQA_ART_INCBIN(velqa_art_3, "footer-frame.png")
VELQA_ART_INCBIN(velqa_art_4, "scene.webp")
VELQA_ART_INCBIN(velqa_art_5, "scene-light.webp")
VELQA_ART_INCBIN(velqa_art_6, "a-crest.webp")
VELQA_ART_INCBIN(velqa_art_7, "a-frame-panel.webp")
VELQA_ART_INCBIN(velqa_art_8, "a-frame-primary.webp")
VELQA_ART_INCBIN(velqa_art_9, "a-frame-red.webp")
VELQA_ART_INCBIN(velqa_art_10, "a-frame-tile.webp")
VELQA_ART_INCBIN(velqa_art_11, "a-marble.webp")
VELQA_ART_INCBIN(velqa_art_12, "nav-hint.webp")
VELQA_ART_INCBIN(velqa_art_13, "nav-camera.webp")
VELQA_ART_INCBIN(velqa_art_14, "nav-pause.webp")
VELQA_ART_INCBIN(velqa_art_15, "nav-play.webp")
VELQA_ART_INCBIN(velqa_art_16, "nav-save.webp")
VELQA_ART_INCBIN(velqa_art_17, "nav-restart.webp")
VELQA_ART_INCBIN(velqa_art_18, "nav-binh-phap.webp")
VELQA_ART_INCBIN(velqa_art_19, "nav-thu-vien.webp")
VELQA_ART_INCBIN(velqa_art_20, "nav-soan-pho.webp")
VELQA_ART_INCBIN(velqa_art_21, "nav-ban-quan.webp")
VELQA_ART_INCBIN(velqa_art_22, "nav-san-thu.webp")
VELQA_ART_INCBIN(velqa_art_23, "nav-vorna-mark.webp")
VELQA_ART_INCBIN(velqa_art_24, "nav-phao-dau.webp")
VELQA_ART_INCBIN(velqa_art_25, "nav-binh-phong-ma.webp")
VELQA_ART_INCBIN(velqa_art_26, "nav-tan-cuoc.webp")
VELQA_ART_INCBIN(velqa_art_27, "nav-danh-cuoc.webp")
VELQA_ART_INCBIN(velqa_art_28, "nav-khai-cuoc.webp")
VELQA_ART_INCBIN(velqa_art_29, "nav-tap-cua-toi.webp")
VELQA_ART_INCBIN(velqa_art_30, "nav-home.webp")
VELQA_ART_INCBIN(velqa_art_31, "nav-piece-shuai.webp")
VELQA_ART_INCBIN(velqa_art_32, "nav-tree.webp")
VELQA_ART_INCBIN(velqa_art_33, "nav-library.webp")
VELQA_ART_INCBIN(velqa_art_34, "nav-brush.webp")
VELQA_ART_INCBIN(velqa_art_35, "nav-help.webp")
VELQA_ART_INCBIN(velqa_art_36, "nav-book.webp")
VELQA_ART_INCBIN(velqa_art_37, "nav-gear.webp")
VELQA_ART_INCBIN(velqa_art_38, "nav-history.webp")
VELQA_ART_INCBIN(velqa_art_39, "nav-chevron-left.webp")
VELQA_ART_INCBIN(velqa_art_40, "nav-more.webp")
VELQA_ART_INCBIN(velqa_art_41, "google-auth-logo.png")
VELQA_ART_INCBIN(velqa_art_42, "apple-auth-button-white.png")
VELQA_ART_INCBIN(velqa_art_43, "apple-auth-button-black.png")
VELQA_ART_INCBIN(velqa_art_44, "shelf-folder.png")
VELQA_ART_INCBIN(velqa_art_45, "shelf-cover-green.png")
VELQA_ART_INCBIN(velqa_art_46, "shelf-cover-red.png")
VELQA_ART_INCBIN(velqa_art_47, "shelf-cover-blue.png")
VELQA_ART_INCBIN(velqa_art_48, "learn-course-hero-light.webp")
VELQA_ART_INCBIN(velqa_art_49, "learn-course-hero-dark.webp")
VELQA_ART_INCBIN(velqa_art_50, "learn-book.webp")
VELQA_ART_INCBIN(velqa_art_51, "opening-landscape.webp")
extern "C" {
// These are declared as arrays, not pointers, because the symbol is the address of the data
// itself; a pointer would read the first image bytes as an address. C linkage keeps the names
// exactly as the assembler wrote them. The bounds are unknown to the compiler, so sizeof cannot be
// used and the length comes only from the distance between the two symbols. The symbols are
// global, so their names must be unique in the whole program.
extern const std::uint8_t velqa_art_0_start[], velqa_art_0_end[];
extern const std::uint8_t velqa_art_1_start[], velqa_art_1_end[];
extern const std::uint8_t velqa_art_2_start[], velqa_art_2_end[];
extern const std::uint8_t velqa_art_3_start[], velqa_art_3_end[];
extern const std::uint8_t velqa_art_4_start[], velqa_art_4_end[];
extern const std::uint8_t velqa_art_5_start[], velqa_art_5_end[];
extern const std::uint8_t velqa_art_6_start[], velqa_art_6_end[];
extern const std::uint8_t velqa_art_7_start[], velqa_art_7_end[];
extern const std::uint8_t velqa_art_8_start[], velqa_art_8_end[];
extern const std::uint8_t velqa_art_9_start[], velqa_art_9_end[];
extern const std::uint8_t velqa_art_10_start[], velqa_art_10_end[];
extern const std::uint8_t velqa_art_11_start[], velqa_art_11_end[];
extern const std::uint8_t velqa_art_12_start[], velqa_art_12_end[];
extern const std::uint8_t velqa_art_13_start[], velqa_art_13_end[];
extern const std::uint8_t velqa_art_14_start[], velqa_art_14_end[];
extern const std::uint8_t velqa_art_15_start[], velqa_art_15_end[];
extern const std::uint8_t velqa_art_16_start[], velqa_art_16_end[];
extern const std::uint8_t velqa_art_17_start[], velqa_art_17_end[];
extern const std::uint8_t velqa_art_18_start[], velqa_art_18_end[];
extern const std::uint8_t velqa_art_19_start[], velqa_art_19_end[];
extern const std::uint8_t velqa_art_20_start[], velqa_art_20_end[];
extern const std::uint8_t velqa_art_21_start[], velqa_art_21_end[];
extern const std::uint8_t velqa_art_22_start[], velqa_art_22_end[];
extern const std::uint8_t velqa_art_23_start[], velqa_art_23_end[];
extern const std::uint8_t velqa_art_24_start[], velqa_art_24_end[];
extern const std::uint8_t velqa_art_25_start[], velqa_art_25_end[];
extern const std::uint8_t velqa_art_26_start[], velqa_art_26_end[];
extern const std::uint8_t velqa_art_27_start[], velqa_art_27_end[];
extern const std::uint8_t velqa_art_28_start[], velqa_art_28_end[];
extern const std::uint8_t velqa_art_29_start[], velqa_art_29_end[];
extern const std::uint8_t velqa_art_30_start[], velqa_art_30_end[];
extern const std::uint8_t velqa_art_31_start[], velqa_art_31_end[];
extern const std::uint8_t velqa_art_32_start[], velqa_art_32_end[];
extern const std::uint8_t velqa_art_33_start[], velqa_art_33_end[];
extern const std::uint8_t velqa_art_34_start[], velqa_art_34_end[];
extern const std::uint8_t velqa_art_35_start[], velqa_art_35_end[];
extern const std::uint8_t velqa_art_36_start[], velqa_art_36_end[];
extern const std::uint8_t velqa_art_37_start[], velqa_art_37_end[];
extern const std::uint8_t velqa_art_38_start[], velqa_art_38_end[];
extern const std::uint8_t velqa_art_39_start[], velqa_art_39_end[];
extern const std::uint8_t velqa_art_40_start[], velqa_art_40_end[];
extern const std::uint8_t velqa_art_41_start[], velqa_art_41_end[];
extern const std::uint8_t velqa_art_42_start[], velqa_art_42_end[];
extern const std::uint8_t velqa_art_43_start[], velqa_art_43_end[];
extern const std::uint8_t velqa_art_44_start[], velqa_art_44_end[];
extern const std::uint8_t velqa_art_45_start[], velqa_art_45_end[];
extern const std::uint8_t velqa_art_46_start[], velqa_art_46_end[];
extern const std::uint8_t velqa_art_47_start[], velqa_art_47_end[];
extern const std::uint8_t velqa_art_48_start[], velqa_art_48_end[];
extern const std::uint8_t velqa_art_49_start[], velqa_art_49_end[];
extern const std::uint8_t velqa_art_50_start[], velqa_art_50_end[];
// Numbering starts at 0, so the last pair is 51 for a table of 52.
extern const std::uint8_t velqa_art_51_start[], velqa_art_51_end[];
}
namespace {
// Each span runs from the start symbol up to, but not including, the end symbol, so its size is
// the exact file size with no alignment padding. The distance between two separate symbols is no
// constant expression, which is why this table is const while kNames is constexpr; look art up
// once static initialisation is over, not from another static's constructor. The bytes are part of
// the program image, so the spans stay valid as long as it runs and nobody frees them.
const std::array<std::span<const std::uint8_t>, 52> kBytes{{
    {velqa_art_0_start, velqa_art_0_end},   {velqa_art_1_start, velqa_art_1_end},
    {velqa_art_2_start, velqa_art_2_end},   {velqa_art_3_start, velqa_art_3_end},
    {velqa_art_4_start, velqa_art_4_end},   {velqa_art_5_start, velqa_art_5_end},
    {velqa_art_6_start, velqa_art_6_end},   {velqa_art_7_start, velqa_art_7_end},
    {velqa_art_8_start, velqa_art_8_end},   {velqa_art_9_start, velqa_art_9_end},
    {velqa_art_10_start, velqa_art_10_end}, {velqa_art_11_start, velqa_art_11_end},
    {velqa_art_12_start, velqa_art_12_end}, {velqa_art_13_start, velqa_art_13_end},
    {velqa_art_14_start, velqa_art_14_end}, {velqa_art_15_start, velqa_art_15_end},
    {velqa_art_16_start, velqa_art_16_end}, {velqa_art_17_start, velqa_art_17_end},
    {velqa_art_18_start, velqa_art_18_end}, {velqa_art_19_start, velqa_art_19_end},
    {velqa_art_20_start, velqa_art_20_end}, {velqa_art_21_start, velqa_art_21_end},
    {velqa_art_22_start, velqa_art_22_end}, {velqa_art_23_start, velqa_art_23_end},
    {velqa_art_24_start, velqa_art_24_end}, {velqa_art_25_start, velqa_art_25_end},
    {velqa_art_26_start, velqa_art_26_end}, {velqa_art_27_start, velqa_art_27_end},
    {velqa_art_28_start, velqa_art_28_end}, {velqa_art_29_start, velqa_art_29_end},
    {velqa_art_30_start, velqa_art_30_end}, {velqa_art_31_start, velqa_art_31_end},
    {velqa_art_32_start, velqa_art_32_end}, {velqa_art_33_start, velqa_art_33_end},
    {velqa_art_34_start, velqa_art_34_end}, {velqa_art_35_start, velqa_art_35_end},
    {velqa_art_36_start, velqa_art_36_end}, {velqa_art_37_start, velqa_art_37_end},
    {velqa_art_38_start, velqa_art_38_end}, {velqa_art_39_start, velqa_art_39_end},
    {velqa_art_40_start, velqa_art_40_end}, {velqa_art_41_start, velqa_art_41_end},
    {velqa_art_42_start, velqa_art_42_end}, {velqa_art_43_start, velqa_art_43_end},
    {velqa_art_44_start, velqa_art_44_end}, {velqa_art_45_start, velqa_art_45_end},
    {velqa_art_46_start, velqa_art_46_end}, {velqa_art_47_start, velqa_art_47_end},
    {velqa_art_48_start, velqa_art_48_end}, {velqa_art_49_start, velqa_art_49_end},
    {velqa_art_50_start, velqa_art_50_end}, {velqa_art_51_start, velqa_art_51_end},
}};
}  // namespace
#endif

namespace {

// The one slot that theme_art reads and set_theme_art_source writes. As a local static it is built
// on first use, so it does not depend on the order in which files are initialised. It starts as an
// empty function, meaning the built-in art.
ThemeArtSource& override_source() {
    static ThemeArtSource s;
    return s;
}

}  // namespace

// The list is the same whether or not the artwork was built in, so a name in it does not promise
// any bytes.
std::span<const std::string_view> embedded_theme_art_names() { return kNames; }

// The name must match exactly, including case and extension, with no directory in front.
// "book.png" matches at index 1 and returns the bytes between velqa_art_1_start and
// velqa_art_1_end. A linear search is enough for a table this short.
std::span<const std::uint8_t> embedded_theme_art(std::string_view file) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == file) {
#ifdef VELQA_THEME_ART_DIR
            return kBytes[i];
#else
            // The name is known but nothing was embedded, so the caller gets the same empty span
            // as for an unknown name.
            return {};
#endif
        }
    return {};
}

// An installed source replaces the built-in art completely: when it returns nothing for a file,
// there is no second try with the embedded bytes. The span is passed on without a copy, so the
// source must keep its bytes alive while the caller reads them. The source is called through a
// reference to the slot, so it must not install another source while it runs.
std::span<const std::uint8_t> theme_art(std::string_view file) {
    if (const ThemeArtSource& s = override_source()) return s(file);
    return embedded_theme_art(file);
}

// Handing back the previous source lets overrides nest: keep the returned value and pass it in
// again to undo the change. That also works when nothing was installed, because the value returned
// is then an empty function, which selects the built-in art.
ThemeArtSource set_theme_art_source(ThemeArtSource source) {
    return std::exchange(override_source(), std::move(source));
}

}  // namespace velqa::ui
