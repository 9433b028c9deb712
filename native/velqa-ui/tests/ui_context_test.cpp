/*
 * Drives the UI layer with scripted input and checks its small building blocks directly. The
 * storage, animation, texture and shadow tests call their classes with no frame running. The
 * others hold a testing::Frames fixture whose context lives across frames. Input goes in, a draw
 * callback runs, and the returned output, the last Response or the recorded shapes are read.
 * Several tests need more than one frame: a widget has to be drawn before find_widget can give its
 * place, and the effect of a press or release is read one frame later. Drawing tests look at the
 * final ImGui vertices and indices, so they also cover the conversion from shapes to triangles.
 */
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-ui/animation.hpp"
#include "velqa-ui/painter.hpp"
#include "velqa-ui/storage.hpp"
#include "velqa-ui/textures.hpp"

#include <imgui.h>

namespace velqa::ui {
namespace {

// The map holds one value per id, whatever its type. A lookup succeeds when both the id and the
// type match what was last inserted.
TEST(UiStorage, TypedPerIdMemory) {
    IdTypeMap m;
    const Id sheet = make_id("sheet-opened", "import");
    EXPECT_NE(sheet, make_id("sheet-opened", "export"));
    // The boundary between the two parts must count. Simply joining them would give "abc" both
    // times and make two unrelated widgets share state.
    EXPECT_NE(make_id("ab", "c"), make_id("a", "bc"));
    // The number 1 and the text "1" must also give separate ids, so the kind of the second part
    // matters as well as how it prints.
    EXPECT_NE(make_id("dialog", std::uint64_t(1)), make_id("dialog", "1"));
    m.insert<bool>(sheet, true);
    ASSERT_NE(m.get<bool>(sheet), nullptr);
    EXPECT_TRUE(*m.get<bool>(sheet));
    EXPECT_EQ(m.get<int>(sheet), nullptr);  // another type sees nothing
    m.insert<std::string>(sheet, "x");      // replaced under the new type
    EXPECT_EQ(m.get<bool>(sheet), nullptr);
    // The factory would give "y". Getting "x" shows that a value already present wins over the
    // factory.
    EXPECT_EQ(m.get_or_insert_with<std::string>(sheet, [] { return std::string("y"); }), "x");
    // Removal names no type. The string took the bool's place instead of being stored next to it,
    // so this one call brings the size down to 0.
    m.remove(sheet);
    EXPECT_EQ(m.size(), 0u);
}

// Times are absolute, and the progress made is the time since the previous call for that id
// divided by the duration. With 0.2 as the duration, the call at 0.1 gives 1 - 0.1 / 0.2 = 0.5,
// and turning back at 0.15 gives 0.5 + 0.05 / 0.2 = 0.75. The call at 5.0 overshoots by far and
// must stop at 1.
TEST(UiAnimation, BoolMovesTowardsItsValueOverTheDuration) {
    BoolAnimations a;
    // Starts as true so that the first call has to write false itself for the check to pass.
    bool moving = true;
    EXPECT_EQ(a.animate(1, true, 0.2f, ease_linear, 0.0, &moving), 1.0f);  // first call: no animation
    EXPECT_FALSE(moving);
    EXPECT_FLOAT_EQ(a.animate(1, false, 0.2f, ease_linear, 0.1, &moving), 0.5f);
    EXPECT_TRUE(moving);
    EXPECT_FLOAT_EQ(a.animate(1, true, 0.2f, ease_linear, 0.15, &moving), 0.75f);  // turns back from where it is
    EXPECT_FLOAT_EQ(a.animate(1, true, 0.2f, ease_linear, 5.0, &moving), 1.0f);
    EXPECT_FALSE(moving);
    // A new id starts its own animation. Half of the duration later the cubic curve is at its
    // midpoint, where it gives 0.5 just as the linear one does.
    a.animate(2, false, 1.0f, ease_cubic_in_out, 0.0, &moving);
    EXPECT_FLOAT_EQ(a.animate(2, true, 1.0f, ease_cubic_in_out, 0.5, &moving), 0.5f);
    // With a duration of zero the result must still be the target value, not the outcome of a
    // division by zero.
    EXPECT_FLOAT_EQ(a.animate(3, true, 0.0f, ease_linear, 0.0, &moving), 1.0f);
}

TEST(UiTextures, CountedHandlesAndFrameLists) {
    TextureManager m;
    TextureHandle a = m.load("board-frame", ImageRgba{1, 1, {1, 2, 3, 4}});
    // Taking the delta hands over the pending uploads and frees and empties the list, which is why
    // the next take_delta below can be expected to be empty.
    auto d1 = m.take_delta();
    ASSERT_EQ(d1.set.size(), 1u);
    EXPECT_EQ(d1.set[0].name, "board-frame");
    EXPECT_GT(d1.set[0].id, kFontTexture);
    {
        // The copy adds a reference and the move passes it on. Both locals end with this block
        // while a still holds the texture, so no free may be queued.
        TextureHandle copy = a;
        TextureHandle moved = std::move(copy);
        EXPECT_EQ(moved.id(), a.id());
    }
    EXPECT_TRUE(m.take_delta().empty());  // a copy going away frees nothing
    // The id is saved first because the next line empties the handle, and the id is needed to
    // recognise the free.
    const TextureId id = a.id();
    // Assigning an empty handle drops the last reference, which queues the free and lowers the
    // live count.
    a = TextureHandle{};
    auto d2 = m.take_delta();
    EXPECT_EQ(d2.free, std::vector<TextureId>{id});
    EXPECT_EQ(m.live_count(), 0u);
    // Loaded and dropped within a frame: nothing to upload.
    { TextureHandle tmp = m.load("tmp", ImageRgba{1, 1, {0, 0, 0, 0}}); }
    auto d3 = m.take_delta();
    EXPECT_TRUE(d3.set.empty());
}

// A screen's state may keep its handles past the window whose manager made them: copying,
// replacing and dropping them then touch nothing (ASan shows any use of the gone manager).
TEST(UiTextures, HandlesKeptPastTheirManagerLetGoOfNothing) {
    // Held by pointer so that the manager can be destroyed in the middle of the test. As a plain
    // local declared first, it would outlive the handles.
    auto m = std::make_unique<TextureManager>();
    TextureHandle kept = m->load("shelf-folder", ImageRgba{1, 1, {1, 2, 3, 4}});
    TextureHandle other = m->load("shelf-green", ImageRgba{1, 1, {1, 2, 3, 4}});
    m.reset();
    TextureHandle copy = kept;
    EXPECT_EQ(copy.id(), kept.id());
    // Setting new pixels would normally queue an upload. With the manager gone this has to do
    // nothing.
    copy.set(ImageRgba{1, 1, {0, 0, 0, 0}});
    // Replacing a handle also releases the one it held, so this covers both the release and the
    // new reference. The handles still alive at the end of the test run their destructors without
    // a manager too.
    other = copy;
    kept = TextureHandle{};
}

TEST(UiContext, PressAndReleaseInOneFrameStillClick) {
    testing::Frames f(false);
    int clicks = 0;
    auto draw = [&](Ui& ui) { clicks += ui.allocate_response({50, 20}, Sense::clicks(), "nút").clicked; };
    // The widget must be laid out once before its rectangle can be looked up and aimed at.
    f.frame(draw);
    const Vec2 c = f.ctx.find_widget("nút")->rect.center();
    auto out = f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, true),
                              InputEvent::pointer_button(c, PointerButton::Primary, false)});
    EXPECT_EQ(out.repaint_after, 0.0);  // the release waits for the next frame
    // No new input is passed here, so the click counted below comes from the release held over
    // from the frame before. Exactly one click is expected over all three frames.
    f.frame(draw);
    EXPECT_EQ(clicks, 1);
}

TEST(UiContext, DragDeltaHoverAndOutputs) {
    testing::Frames f(false);
    Response last;
    auto draw = [&](Ui& ui) {
        last = ui.allocate_response({100, 100}, Sense::drags(), "kéo");
        if (last.hovered) ui.ctx().copy_text("đã chép");
        // Two requests in the same frame must combine to the sooner one. The expected
        // repaint_after is 0.5, although 2.0 was asked for last.
        ui.ctx().request_repaint_after(0.5);
        ui.ctx().request_repaint_after(2.0);
    };
    f.frame(draw);
    const Vec2 c = f.ctx.find_widget("kéo")->rect.center();
    auto out = f.frame(draw, {InputEvent::pointer_moved(c)});
    EXPECT_TRUE(last.hovered);
    EXPECT_EQ(out.copied_text, "đã chép");
    EXPECT_EQ(out.repaint_after, 0.5);
    EXPECT_FALSE(out.wants_keyboard);
    // The press and the move go in separate frames, so the drag delta below is just the move from
    // c to c + (7, -3).
    f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, true)});
    out = f.frame(draw, {InputEvent::pointer_moved(c + Vec2{7, -3})});
    EXPECT_TRUE(last.dragged);
    EXPECT_EQ(last.drag_delta, (Vec2{7, -3}));
    EXPECT_TRUE(out.pointer_in_use);
    // This output is kept for the last check, while the frame after it is run to let the drag end
    // show up in the response.
    out = f.frame(draw, {InputEvent::pointer_button(c, PointerButton::Primary, false)});
    f.frame(draw);
    EXPECT_FALSE(last.dragged);
    EXPECT_EQ(std::find(out.shown_areas.begin(), out.shown_areas.end(), "central") != out.shown_areas.end(), true);
}

// The board lies under the full-window panel: a press on the panel's empty
// background must leave the pointer free, a press on a widget must not.
TEST(UiContext, PressOnPanelBackgroundLeavesThePointerFree) {
    testing::Frames f(false);
    auto draw = [&](Ui& ui) { (void)ui.allocate_response({100, 100}, Sense::drags(), "nút"); };
    f.frame(draw);
    const Vec2 widget = f.ctx.find_widget("nút")->rect.center();
    // Well away from the 100 x 100 widget, so the press here meets nothing but the panel.
    const Vec2 empty{600, 500};
    for (const auto& [at, held] : {std::pair{empty, false}, std::pair{widget, true}}) {
        // The pointer moves to the spot a frame before the press, so that hovering is settled by
        // the time the button goes down.
        f.frame(draw, {InputEvent::pointer_moved(at)});
        auto out = f.frame(draw, {InputEvent::pointer_button(at, PointerButton::Primary, true)});
        // The output is replaced by that of the frame after the press, while the button is still
        // held. That is where the pointer's use is read.
        out = f.frame(draw);
        EXPECT_EQ(out.pointer_in_use, held) << at.x;
        EXPECT_EQ(f.ctx.is_using_pointer(), held) << at.x;
        // Letting go and running one idle frame clears the held pointer before the next case.
        f.frame(draw, {InputEvent::pointer_button(at, PointerButton::Primary, false)});
        f.frame(draw);
    }
}

TEST(UiContext, LayersComeOutInOrder) {
    testing::Frames f(false);
    // The foreground layer is painted first and the background second. Output in plain call order
    // would therefore fail the checks below.
    auto out = f.ctx.run(RawInput{}, [](Context& c) {
        c.layer_painter({Order::Foreground, 1}).rect_filled({{0, 0}, {10, 10}}, {}, opaque(1, 2, 3));
        c.layer_painter({Order::Background, 2}).rect_filled({{0, 0}, {10, 10}}, {}, opaque(4, 5, 6));
        c.central_panel([](Ui& ui) { ui.painter().rect_filled({{0, 0}, {5, 5}}, {}, opaque(7, 8, 9)); });
    });
    ASSERT_GE(out.draw.lists.size(), 3u);
    // One vertex is enough to tell the lists apart, since each of the three layers paints a single
    // flat colour. The list must have at least one vertex.
    auto first_colour = [](const ImDrawList* l) { return unpack(l->VtxBuffer[0].col); };
    EXPECT_EQ(first_colour(out.draw.lists.front()), opaque(4, 5, 6));
    EXPECT_EQ(first_colour(out.draw.lists.back()), opaque(1, 2, 3));
}

TEST(UiPainter, ShapesKeepPremultipliedColoursAndFringes) {
    testing::Frames f(false);
    // Already premultiplied: 4, 11 and 9 are all below the alpha of 46. Multiplying by alpha a
    // second time would darken it, and the exact match at the end would fail.
    const Color32 veil{4, 11, 9, 46};
    auto out = f.ctx.run(RawInput{}, [&](Context& c) {
        c.central_panel([&](Ui& ui) {
            Painter p = ui.painter();
            // The radii run from a square corner to 255, far more than a 100 x 50 rectangle can
            // hold, so that corner has to be limited when it is drawn.
            p.rect({{10, 10}, {110, 60}}, CornerRadius{0, 12, 30, 255}, veil, {2.0f, veil}, StrokeKind::Outside);
            p.add(
                shadow_mesh({{10, 10}, {110, 60}}, CornerRadius::same(8), Shadow{{0, 4}, 16, 0, Color32{0, 0, 0, 60}}));
            ImGui::Button("toolkit");  // drawn with the toolkit's own unmultiplied colours
        });
    });
    // The loops below would pass on empty draw lists. This flag proves that vertices were there
    // and that the veil came through unchanged.
    bool saw_veil = false;
    for (const ImDrawList* l : out.draw.lists)
        for (const ImDrawVert& v : l->VtxBuffer) {
            const Color32 c = unpack(v.col);
            EXPECT_LE(c.r, c.a);  // premultiplied: no channel above alpha
            EXPECT_LE(c.g, c.a);
            EXPECT_LE(c.b, c.a);
            saw_veil = saw_veil || c == veil;
        }
    EXPECT_TRUE(saw_veil);
}

TEST(UiPainter, ShadowFadesOutsideTheOffsetShape) {
    const Rect r{{10, 10}, {110, 60}};
    const Shadow sh{{0, 4}, 16, 2, Color32{0, 0, 0, 60}};
    const MeshShape m = shadow_mesh(r, CornerRadius::same(8), sh);
    ASSERT_FALSE(m.vertices.empty());
    // Starts from a real vertex and not from zero, which would stretch the bounds to the origin.
    // The assertion above makes the index valid.
    Rect bounds{m.vertices[0].pos, m.vertices[0].pos};
    int opaque_count = 0, clear_count = 0;
    for (const auto& v : m.vertices) {
        bounds.min = {std::min(bounds.min.x, v.pos.x), std::min(bounds.min.y, v.pos.y)};
        bounds.max = {std::max(bounds.max.x, v.pos.x), std::max(bounds.max.y, v.pos.y)};
        if (v.color == sh.color) ++opaque_count;
        if (v.color == kTransparent) ++clear_count;
    }
    // The mesh reaches out by the spread plus half the blur, 2 + 16 / 2 = 10, around the shape
    // moved down by 4. Here that gives (0, 4) to (120, 74).
    const Rect want = r.translate({0, 4}).expand(2.0f + 8.0f);
    EXPECT_NEAR(bounds.min.x, want.min.x, 1e-3);
    EXPECT_NEAR(bounds.min.y, want.min.y, 1e-3);
    EXPECT_NEAR(bounds.max.x, want.max.x, 1e-3);
    EXPECT_NEAR(bounds.max.y, want.max.y, 1e-3);
    // Every vertex has either the full shadow colour or none. The fade comes from blending across
    // the triangles between them.
    EXPECT_EQ(opaque_count + clear_count, int(m.vertices.size()));
    EXPECT_EQ(clear_count + 1, opaque_count);  // the centre plus one inner point per outer one
    for (std::uint32_t i : m.indices) EXPECT_LT(i, m.vertices.size());
    // A default shadow must give no mesh at all, not an invisible one.
    EXPECT_TRUE(shadow_mesh(r, {}, Shadow{}).vertices.empty());
}

TEST(UiContext, FontsRebakeWhenPixelsPerPointChange) {
    testing::Frames f;
    // Returns the height of the font texture uploaded in this frame, or 0 if there was no font
    // upload. A zero is thus the sign of a cached atlas.
    auto run = [&](float ppp) {
        RawInput in;
        in.pixels_per_point = ppp;
        in.time = (f.time += 0.1);
        FullOutput out = f.ctx.run(in, [](Context&) {});
        for (const auto& s : out.textures.set)
            if (s.id == kFontTexture) return int(s.image->height);
        return 0;
    };
    const int h1 = run(1.0f);
    EXPECT_GT(h1, 0);
    EXPECT_EQ(run(1.0f), 0);  // unchanged: no upload
    const int h2 = run(2.0f);
    EXPECT_GT(h2, h1);
    EXPECT_EQ(f.ctx.fonts().pixels_per_point(), 2.0f);
}

TEST(UiContext, FramedWindowPaintsItsFrameBehindTheContent) {
    testing::Frames f(false);
    FrameStyle style{opaque(1, 2, 3),
                     {1.0f, opaque(4, 5, 6)},
                     Margin::same(18),
                     CornerRadius::same(14),
                     {},
                     Shadow{{0, 2}, 8, 0, Color32{0, 0, 0, 40}}};
    // The shapes are read after the second run of the same window. They must be the shadow and
    // then the frame, as the content reserves space but paints nothing.
    for (int i = 0; i < 2; ++i)
        f.ctx.run(RawInput{}, [&](Context& c) {
            c.framed_window("thẻ", Order::Foreground, {100, 100}, style, [](Ui& ui) {
                ui.allocate_exact_size({50, 20});
            });
        });
    const auto& shapes = f.ctx.recorded_shapes();
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<MeshShape>(shapes[0].second));
    const auto& frame = std::get<RectShape>(shapes[1].second);
    EXPECT_EQ(frame.fill, opaque(1, 2, 3));
    // In numbers, 100 + 18 + 50 + 18 = 186 across and 100 + 18 + 20 + 18 = 156 down.
    EXPECT_EQ(frame.rect, (Rect{{100, 100}, {186, 156}}));  // content 50 x 20 plus 18 on each side
}

TEST(UiContext, NestedFramesDrawOuterThenInnerThenContent) {
    testing::Frames f(false);
    const FrameStyle outer{opaque(10, 0, 0), {}, Margin::same(8), {}, {}, {}};
    const FrameStyle inner{opaque(20, 0, 0), {}, Margin::same(4), {}, {}, {}};
    FullOutput out = f.ctx.run(RawInput{}, [&](Context& c) {
        c.central_panel([&](Ui& ui) {
            ui.frame(outer, [&](Ui& o) {
                o.frame(inner, [&](Ui& i) {
                    const Rect r = i.allocate_exact_size({30, 10});
                    i.painter().rect_filled(r, {}, opaque(30, 0, 0));
                });
            });
        });
    });
    // Walk the triangles in drawing order and note each new fill colour.
    std::vector<int> order;
    // Indices are relative to the command's own vertex offset, so both offsets are added to find
    // the vertex. The three fills differ only in red. Asking for full alpha leaves out the
    // softened edges, and zero green leaves out other colours. Repeats in a row are dropped, so a
    // frame painted again over its child would show up as an extra entry.
    for (const ImDrawList* l : out.draw.lists)
        for (const ImDrawCmd& cmd : l->CmdBuffer)
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const Color32 c = unpack(l->VtxBuffer[int(cmd.VtxOffset + l->IdxBuffer[int(cmd.IdxOffset + i)])].col);
                if (c.a == 255 && c.g == 0 && (order.empty() || order.back() != c.r)) order.push_back(c.r);
            }
    EXPECT_EQ(order, (std::vector<int>{10, 20, 30}));
}

}  // namespace
}  // namespace velqa::ui

namespace velqa::ui {

// A pill (radius half its height, as a tab or a round button is) filled in a see-through
// colour: its inner triangles all turn one way. Where the two end arcs met at a repeated
// point, the fill folded over itself there and a darker line ran through the middle.
TEST(UiPainter, SeeThroughPillFillsEachPointOnce) {
    // At height 20 the radius of 10 is exactly half, so the end arcs meet. At 21 the half is cut
    // from 10.5 to 10, which leaves a straight side one unit long.
    for (const float h : {20.0f, 21.0f}) {
        SCOPED_TRACE(h);
        testing::Frames f(false);
        auto out = f.ctx.run(RawInput{}, [&](Context& c) {
            c.central_panel([&](Ui& ui) {
                // Fill and stroke have different alphas, 120 and 100, so the loop below can pick
                // out the fill's triangles by alpha alone.
                ui.painter().rect({{10, 10}, {110, 10 + h}}, CornerRadius::same(std::uint8_t(h / 2)),
                                  Color32{50, 50, 50, 120}, {1.0f, Color32{20, 20, 20, 100}});
            });
        });
        int positive = 0, negative = 0;
        for (const ImDrawList* l : out.draw.lists)
            for (int i = 0; i + 2 < l->IdxBuffer.Size; i += 3) {
                const ImDrawVert& a = l->VtxBuffer[l->IdxBuffer[i]];
                const ImDrawVert& b = l->VtxBuffer[l->IdxBuffer[i + 1]];
                const ImDrawVert& c = l->VtxBuffer[l->IdxBuffer[i + 2]];
                // The fill's inner fan: every corner at the fill colour's alpha.
                if ((a.col >> 24) != 120 || (b.col >> 24) != 120 || (c.col >> 24) != 120) continue;
                // Twice the signed area of the triangle, so its sign tells which way the corners
                // turn. For (0, 0), (10, 0), (0, 10) it is 100, and swapping the last two corners
                // makes it -100. Slivers within 1e-3 of zero count for neither side.
                const float cross = (b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (c.pos.x - a.pos.x) * (b.pos.y - a.pos.y);
                if (cross > 1e-3f) ++positive;
                if (cross < -1e-3f) ++negative;
            }
        // Without this the test would pass when the alpha filter matched no triangle.
        EXPECT_GT(positive + negative, 0);
        EXPECT_TRUE(positive == 0 || negative == 0) << positive << " one way, " << negative << " the other";
    }
}

}  // namespace velqa::ui
