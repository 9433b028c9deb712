/*
 * Passes hand-filled SDL events one at a time through append_sdl_event into a shared vector, then
 * checks which became toolkit input.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "velqa-ui/sdl_input.hpp"

namespace velqa::ui {
namespace {

TEST(UiSdlInput, EventsBecomeToolkitInput) {
    std::vector<InputEvent> out;
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 10;
    e.button.y = 20;
    append_sdl_event(e, out);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = 7;  // no toolkit button
    append_sdl_event(e, out);
    // SDL_Event is a union, so it is cleared before another member is filled; leftover mouse bytes
    // would be read as key fields.
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    e.key.keysym.mod = KMOD_LSHIFT;
    append_sdl_event(e, out);
    e.key.keysym.sym = SDLK_F13;  // unused key
    append_sdl_event(e, out);
    e = {};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "ệ");
    append_sdl_event(e, out);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_LEAVE;
    append_sdl_event(e, out);

    // Six events went in; button 7 and F13 add nothing, so index 1 is the Return key.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].kind, InputEvent::Kind::PointerButton);
    EXPECT_TRUE(out[0].pressed);
    EXPECT_EQ(out[0].pos, (Vec2{10, 20}));
    EXPECT_EQ(out[1].key, Key::Enter);
    EXPECT_TRUE(out[1].modifiers.shift);
    EXPECT_EQ(out[2].text, "ệ");
    EXPECT_EQ(out[3].kind, InputEvent::Kind::PointerGone);
}

}  // namespace
}  // namespace velqa::ui
