// Scene documents: generated documents read back to what they were made from, and every
// edge case as a one-field edit of a generated document with the section that refuses it.
#include "velqa-lesson/scene.hpp"

#include <gtest/gtest.h>

#include "scene_fixture.hpp"
#include "velqa-lesson/scene_format.hpp"

namespace velqa::lesson {
namespace {

using namespace scene_testing;
using lesson_gen::encode_scene_document;


// Writes v most significant byte first over four bytes already in s, at shifts 24, 16, 8 and 0:
// 44'100 is 0x0000AC44 and goes in as 00 00 AC 44. The string is not made longer, so at + 4 must
// not pass its size.
void set_be32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}

// Compares in both directions: the decoded fields must equal the source document, and encoding
// them again must give the same bytes. A field lost or written in a second form by either side
// breaks one of the two.
TEST(SceneDocument, GeneratedDocumentsDecodeToTheFieldsTheyWereMadeFrom) {
    for (const auto* g : {&rich_scene(), &line_scene()}) {
        SceneWhy why;
        const auto d = decode_scene_document(as_bytes(g->bytes), &why);
        // ASSERT, since the next lines dereference d; the rule that refused the document is
        // printed.
        ASSERT_TRUE(d) << why.rule;
        EXPECT_EQ(*d, g->document);
        EXPECT_EQ(encode_scene_document(*d), g->bytes);
    }
    // The rich scene holds what the tables below edit.
    const SceneDocument& d = rich_scene().document;
    for (int k = 1; k <= 5; ++k) first_cue(d, SceneCueKind(k));
    // Must stop the test when it fails, because the next line indexes layers[5].
    ASSERT_GE(d.presentation.layers.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<Color>(d.presentation.layers[5].content));
}

// The offsets used here follow the layout: 16 signature bytes, script_len at 16, value_len at 20,
// the script section from 24 and then the value section, which opens with "TSV1". Numbers written
// as 24 + n are offsets into the script section.
TEST(SceneDocument, LayoutAndHeaderBytes) {
    const std::string good = rich_scene().bytes;
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* want;
    };
    // After the signature come eight zero bytes, so both lengths read as 0 and agree with the 24
    // bytes. The header therefore passes, and the refusal comes from the empty script section.
    std::string header24(24, '\0');
    std::copy(scene_format::kSignature.begin(), scene_format::kSignature.end(), header24.begin());
    // Each row builds its bytes only when called, from a fresh copy of the good document, so no
    // edit reaches another row. The lambdas capture by reference and must run while good and
    // header24 exist. 16,777,217 is one more than 2^24.
    const std::vector<Case> cases = {
        {"24 bytes stop at the script header", [&] { return header24; }, kScript},
        {"16,777,217 bytes fail at once", [&] { return good + std::string(16'777'217 - good.size(), '\0'); }, kPres},
        {"value_len one too small",
         [&] {
             std::string b = good;
             // The true value_len is the size less 24 less script_len, which is put together from
             // bytes 16 to 19. The casts to uint8_t keep a negative char from filling the upper
             // bits. With 1000 bytes and a script_len of 600, value_len is 376 and 375 is written,
             // so the lengths add up to 999.
             set_be32(b, 20, std::uint32_t(b.size() - 24 - (std::uint8_t(b[16]) << 24 | std::uint8_t(b[17]) << 16 |
                                                              std::uint8_t(b[18]) << 8 | std::uint8_t(b[19])) -
                                           1));
             return b;
         },
         kPres},
        {"tick_rate 44,100",
         [&] {
             std::string b = good;
             set_be32(b, 24 + 68, 44'100);
             return b;
         },
         kScript},
        {"reserved word not 0",
         [&] {
             std::string b = good;
             // The last byte of the word, so in big-endian order its value becomes 1.
             b[24 + 7] = 1;
             return b;
         },
         kScript},
        {"records end one byte before script_len",
         [&] {
             std::string b = good;
             // The bytes from "TSV1" to the end are the value section, and what is left after the
             // 24 header bytes is the script. With 1000 bytes and "TSV1" at 624, the value section
             // has 376 bytes and the script 600.
             const std::size_t script_len = b.size() - 24 - (good.size() - good.find("TSV1"));
             // The extra byte goes just before "TSV1", and script_len grows with it. The lengths
             // still add up to the size, so only the reading of the records can notice the byte
             // left over.
             b.insert(24 + script_len, 1, '\0');
             set_be32(b, 16, std::uint32_t(script_len + 1));
             return b;
         },
         kScript},
        {"the largest counts in a few hundred bytes",
         [&] {
             // 24 header bytes, 84 of script header, 300 filler bytes and a 5-byte value section
             // make 413. The two lengths set below agree with that, so the document header passes
             // and the counts, far too large for 300 bytes of records, must be refused in the
             // script.
             std::string b = good.substr(0, 24 + 84) + std::string(300, '\x41') + "TSV1" + std::string(1, '\0');
             set_be32(b, 16, 84 + 300);
             set_be32(b, 20, 5);
             set_be32(b, 24 + 72, 65'536);
             set_be32(b, 24 + 76, 262'144);
             set_be32(b, 24 + 80, 32'768);
             return b;
         },
         kScript},
        {"value section without its magic",
         [&] {
             std::string b = good;
             // Turns "TSV1" into "TSV2" without moving a byte, so the lengths and the script stay
             // valid and the value section is the first that can refuse.
             b[good.find("TSV1") + 3] = '2';
             return b;
         },
         kValue},
    };
    for (const Case& c : cases) EXPECT_EQ(section_of(outcome_of_bytes(c.bytes())), c.want) << c.name;
    // Flips the lowest bit of one signature byte at a time, which shows that all 16 are compared.
    for (std::size_t i = 0; i < 16; ++i) {
        std::string b = good;
        b[i] = char(b[i] ^ 0x01);
        EXPECT_EQ(section_of(outcome_of_bytes(b)), kPres) << "signature byte " << i;
    }
}

TEST(SceneDocument, ScriptPositions) {
    // The inner lambda copies the pointer, because the parameter fen is gone once fen0 returns;
    // the string literals it points to last for the whole program.
    auto fen0 = [](const char* fen) { return [=](SceneDocument& d) { d.positions[0].fen = fen; }; };
    // Position 0 is the root, and its FEN may have two or six fields but not three, four or five.
    // The accepted rows leave the children as they were, so a child still matches its parent
    // whichever form the root takes. "45" stands for the same nine empty points as "9" but is not
    // the canonical form; 4294967296 is 2^32, one past the largest u32.
    run_edits(line_scene().document,
              {
                  {"six fields", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"), kOk},
                  {"two fields", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w"), kOk},
                  {"halfmove with a plus", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - +0 1"), kOk},
                  {"three fields", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w -"), kScript},
                  {"four fields", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - -"), kScript},
                  {"five fields", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0"), kScript},
                  {"fullmove 0", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 0"), kScript},
                  {"halfmove past u32", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 4294967296 1"), kScript},
                  {"two spaces", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR  w"), kScript},
                  {"board not canonical", fen0("rnbakabnr/45/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w"), kScript},
                  {"a tab", fen0("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR\tw"), kScript},
                  {"child not the parent after its move",
                   [](SceneDocument& d) { d.positions[1].fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b"; },
                   kScript},
                  {"child move with equal squares", [](SceneDocument& d) { d.positions[1].uci = {'h', '2', 'h', '2'}; }, kScript},
                  {"root with a move", [](SceneDocument& d) { d.positions[0].uci = {'h', '2', 'e', '2'}; }, kScript},
                  {"parent after the child", [](SceneDocument& d) { d.positions[1].parent = 2; }, kScript},
                  {"repeated id", [](SceneDocument& d) { d.positions[2].id = d.positions[0].id; }, kScript},
                  {"zero id", [](SceneDocument& d) { d.positions[1].id = {}; }, kScript},
              });
}

TEST(SceneDocument, ScriptObjectsAndHeader) {
    const SceneDocument& base = line_scene().document;
    // Returns a reference into the document being edited, so an assignment changes that copy.
    // std::get throws if object i is not audio; the rows rely on objects 0 and 1 being audio and
    // object 2 an image.
    auto audio = [](SceneDocument& d, std::size_t i) -> SceneAudio& { return std::get<SceneAudio>(d.objects[i].detail); };
    // The audio segments must cover the time line without a gap: moving the second one's start by
    // a tick, or its end short of total_ticks, is refused. The image rows sit on both sides of a
    // pixel limit: 8192 x 2048 is 16,777,216 and passes, 8192 x 2049 is 16,785,408 and does not.
    run_edits(base, {
                        {"a gap between the segments", [&](SceneDocument& d) { audio(d, 1).start += 1; }, kScript},
                        {"no audio segment",
                         [](SceneDocument& d) { std::erase_if(d.objects, [](const SceneObject& o) { return o.audio(); }); },
                         kScript},
                        {"segments short of total_ticks", [&](SceneDocument& d) { audio(d, 1).end -= 1; }, kScript},
                        {"decode_from after start", [&](SceneDocument& d) { audio(d, 1).decode_from = audio(d, 1).start + 1; }, kScript},
                        {"codec 2 at 44,100", [&](SceneDocument& d) { audio(d, 0).codec = 2, audio(d, 0).sample_rate = 44'100; }, kScript},
                        {"codec 2 at 48,000", [&](SceneDocument& d) { audio(d, 0).codec = 2; }, kOk},
                        {"empty config", [&](SceneDocument& d) { audio(d, 0).config.clear(); }, kScript},
                        {"object numbers not increasing", [](SceneDocument& d) { d.objects[1].number = d.objects[0].number; }, kScript},
                        {"stored_bytes 140", [](SceneDocument& d) { d.objects[0].stored_bytes = 140; }, kScript},
                        {"image 8192 x 2048", [](SceneDocument& d) { std::get<SceneImage>(d.objects[2].detail) = {1, 8192, 2048}; }, kOk},
                        {"image 8192 x 2049", [](SceneDocument& d) { std::get<SceneImage>(d.objects[2].detail) = {1, 8192, 2049}; }, kScript},
                        {"image format 4", [](SceneDocument& d) { std::get<SceneImage>(d.objects[2].detail).format = 4; }, kScript},
                        {"zero sha256", [](SceneDocument& d) { d.objects[3].sha256 = {}; }, kScript},
                        {"asset_rev 0", [](SceneDocument& d) { d.asset_rev = 0; }, kScript},
                        {"zero script id", [](SceneDocument& d) { d.script_id = {}; }, kScript},
                        {"zero profile digest", [](SceneDocument& d) { d.renderer_profile_sha256 = {}; }, kScript},
                    });
}

TEST(SceneDocument, CuesAndTheirChain) {
    const SceneDocument& base = rich_scene().document;
    // These indexes are taken from base and used on the edited documents, which works because each
    // edit starts from the same cue order. Motions and mark styles also name their cue by this
    // index, in event.
    const std::size_t move = first_cue(base, SceneCueKind::Move);
    const std::size_t text = first_cue(base, SceneCueKind::Text, 1);
    const std::size_t circle = first_cue(base, SceneCueKind::Circle);
    // Two rows read cues[text - 1]; with text at 0 the index would wrap round to the largest
    // size_t.
    ASSERT_GT(text, 0u);
    // Cue starts may be equal but must not go back. The last two rows leave the script whole and
    // take away what the presentation needs for a cue, so the refusal moves from the script to the
    // presentation.
    run_edits(base, {
        {"a start before the previous cue's", [&](SceneDocument& d) { d.cues[text].start = d.cues[text - 1].start - 1; }, kScript},
        {"a start equal to the previous cue's", [&](SceneDocument& d) { d.cues[text].start = d.cues[text - 1].start; }, kOk},
        {"end past total_ticks", [&](SceneDocument& d) { d.cues.back().end = d.total_ticks + 1; }, kScript},
        {"repeated cue id", [&](SceneDocument& d) { d.cues[text].id = d.cues[0].id; }, kScript},
        {"ordinal 0", [&](SceneDocument& d) { std::get<MoveCue>(d.cues[move].detail).ordinal = 0; }, kScript},
        {"move to a non-child", [&](SceneDocument& d) { std::get<MoveCue>(d.cues[move].detail).to = std::get<MoveCue>(d.cues[move].detail).from; }, kScript},
        {"circle on square 90", [&](SceneDocument& d) { std::get<CircleCue>(d.cues[circle].detail).square = 90; }, kScript},
        {"reset mode 3", [&](SceneDocument& d) { std::get<ResetCue>(d.cues[first_cue(d, SceneCueKind::Reset)].detail).mode = 3; }, kScript},
        {"a move cue without a motion",
         [&](SceneDocument& d) { std::erase_if(d.presentation.motions, [&](const Motion& m) { return m.event == move; }); }, kPres},
        {"a circle cue without a mark style",
         [&](SceneDocument& d) { std::erase_if(d.presentation.marks, [&](const MarkStyle& m) { return m.event == circle; }); }, kPres},
    });
    // The chain on the main line: cues text, move 0-1, circle, move 1-2, circle.
    const SceneDocument& line = line_scene().document;
    // The rows below call std::get<MoveCue> on cue 1 and rebuild cue 3 as a move, so the order of
    // the cues is checked first.
    ASSERT_EQ(line.cues[1].kind(), SceneCueKind::Move);
    ASSERT_EQ(line.cues[3].kind(), SceneCueKind::Move);
    // The board's position is followed from move to move. After cue 1 it stands at position 1, so
    // a second move from 0 to 1 is a true parent and child for the script, yet the chain refuses
    // it.
    run_edits(line, {
        {"the line as made", [](SceneDocument&) {}, kOk},
        {"move from a position the board is not at",
         [](SceneDocument& d) { d.cues[3].detail = MoveCue{0, 1, d.cues[3].start, d.cues[3].start + 10, 2}; }, kPres},
        {"move before the previous animation ended",
         [](SceneDocument& d) {
             // The cue's end and its anim_end are moved together, ten ticks past the start of the
             // next move, so that the overlap of the two moves is what gets refused.
             d.cues[1].end = d.cues[3].start + 10;
             std::get<MoveCue>(d.cues[1].detail).anim_end = d.cues[1].end;
         },
         kPres},
        {"move right when the previous animation ended",
         [](SceneDocument& d) {
             // Here the animation ends on the very tick the next move starts. That is accepted, so
             // the end tick does not count as part of the animation.
             d.cues[1].end = d.cues[3].start;
             std::get<MoveCue>(d.cues[1].detail).anim_end = d.cues[1].end;
         },
         kOk},
    });
    // Kinds 6 to 9 pass the script's checks and are refused by the document's.
    const std::vector<std::pair<const char*, decltype(SceneCue::detail)>> rare = {
        {"flagged text", FlaggedTextCue{"Chú ý", 1}},
        {"image", ImageCue{base.presentation.thumbnail, 0, 0, 100, 100, 0}},
        {"byte", ByteCue{3}},
        {"count", CountCue{4}},
    };
    for (const auto& [name, detail] : rare) {
        SceneDocument d = base;
        d.cues[text].detail = detail;
        // Checked on its own first, to prove that the refusal below does not come from the
        // script's checks.
        EXPECT_TRUE(validate_scene_script(d)) << name;
        EXPECT_EQ(section_of(outcome_of(d)), kPres) << name;
    }
    SceneDocument d = base;
    // A count of 4 passed the script's checks above; 5 is refused by them, so the bound on the
    // count belongs to the script and not to the presentation.
    d.cues[text].detail = CountCue{5};
    EXPECT_EQ(section_of(outcome_of(d)), kScript) << "count 5";
}

TEST(SceneDocument, ScriptTexts) {
    // bytes is a two-byte big-endian length followed by the text, and limit is the longest text
    // allowed, in bytes.
    struct Case {
        std::string bytes;
        std::size_t limit;
        bool ok;
    };
    // The sizes are given because each literal starts with a NUL, where a plain conversion to
    // std::string would stop. The literals are split because a hex escape takes in every hex digit
    // after it: "\x03abc" would be one escape. U+0085 is well-formed UTF-8 and is refused as a
    // control character.
    const std::vector<Case> cases = {
        {std::string("\0\x03" "abc", 5), 3, true},
        {std::string("\0\x04" "abcd", 6), 3, false},          // over the limit
        {std::string("\0\0", 2), 3, false},                   // empty
        {std::string("\0\x02" "\xC3\xA9", 4), 3, true},       // é
        {std::string("\0\x02" "\xC2\x85", 4), 3, false},      // U+0085
        {std::string("\0\x01" "\x7F", 3), 3, false},          // DEL
        {std::string("\0\x02" "a\t", 4), 3, false},           // tab
        {std::string("\0\x02" "\xC3", 3), 3, false},          // cut
        {std::string("\0\x01" "\xFF", 3), 3, false},          // not UTF-8
    };
    for (const Case& c : cases) {
        BeCursor cur(as_bytes(c.bytes));
        // PrintToString escapes control bytes, so a failing row can be told from the others in the
        // output.
        EXPECT_EQ(read_scene_text(cur, c.limit).has_value(), c.ok) << ::testing::PrintToString(c.bytes);
    }
}

TEST(SceneDocument, StyleNamesAndPositionIds) {
    // A name has 1 to 128 characters; the two long names stand on either side of that limit. The
    // last one fails on a letter outside ASCII.
    EXPECT_TRUE(is_style_name("board-wood_2"));
    EXPECT_TRUE(is_style_name(std::string(128, 'a')));
    EXPECT_FALSE(is_style_name(std::string(129, 'a')));
    EXPECT_FALSE(is_style_name(""));
    EXPECT_FALSE(is_style_name("board wood"));
    EXPECT_FALSE(is_style_name("gỗ"));
    SceneId id{};
    // i * 17 is 0x11 * i, so both hex digits of byte i are i itself: byte 10 is 170, or aa. The
    // expected text thus shows the byte order, lower case and the leading zeros.
    for (std::size_t i = 0; i < 16; ++i) id[i] = std::uint8_t(i * 17);
    EXPECT_EQ(position_id_hex(id), "00112233445566778899aabbccddeeff");
}

}  // namespace
}  // namespace velqa::lesson
