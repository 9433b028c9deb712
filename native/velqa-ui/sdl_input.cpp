/*
 * Turns one SDL event into at most one toolkit input event and appends it to the caller's vector,
 * so the order of events is kept. Buttons and keys go through lookups that give nullopt for codes
 * the toolkit has no name for, and such events append nothing. Pointer positions are passed on as
 * SDL reports them, without scaling.
 */
#include "velqa-ui/sdl_input.hpp"

#include <SDL.h>

namespace velqa::ui {
namespace {

// Each KMOD mask covers the left and right key together, so either one sets the flag.
Modifiers modifiers_of(Uint16 mod) {
    Modifiers m;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.alt = (mod & KMOD_ALT) != 0;
    m.command = (mod & KMOD_GUI) != 0;
    return m;
}

std::optional<PointerButton> button_of(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT: return PointerButton::Primary;
        case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
        case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
        default: return std::nullopt;
    }
}

}  // namespace

// Key codes follow the keyboard layout, not the physical position, so Key::Z is the key that types
// z.
std::optional<Key> key_from_sdl(int k) {
    switch (k) {
        case SDLK_TAB: return Key::Tab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_SPACE: return Key::Space;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_a: return Key::A;
        case SDLK_c: return Key::C;
        case SDLK_v: return Key::V;
        case SDLK_x: return Key::X;
        case SDLK_y: return Key::Y;
        case SDLK_z: return Key::Z;
        default: return std::nullopt;
    }
}

void append_sdl_event(const SDL_Event& e, std::vector<InputEvent>& out) {
    switch (e.type) {
        case SDL_MOUSEMOTION: out.push_back(InputEvent::pointer_moved({float(e.motion.x), float(e.motion.y)})); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (auto b = button_of(e.button.button))
                out.push_back(InputEvent::pointer_button({float(e.button.x), float(e.button.y)}, *b,
                                                         e.type == SDL_MOUSEBUTTONDOWN));
            break;
        case SDL_MOUSEWHEEL: {
            float x = e.wheel.preciseX, y = e.wheel.preciseY;
            // A flipped wheel reports both axes with the opposite sign; negating them gives one
            // convention, so a flipped y of -1 goes out as 1.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) x = -x, y = -y;
            // The modifiers ride along: Ctrl alone is no key of ours, and Ctrl+wheel zooms.
            out.push_back(InputEvent::scrolled({x, y}, modifiers_of(Uint16(SDL_GetModState()))));
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // The repeat flag is not looked at: a held key arrives as further presses without
            // releases between them.
            if (auto k = key_from_sdl(e.key.keysym.sym))
                out.push_back(InputEvent::key_event(*k, e.type == SDL_KEYDOWN, modifiers_of(e.key.keysym.mod)));
            break;
        case SDL_TEXTINPUT: out.push_back(InputEvent::typed(e.text.text)); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) out.push_back(InputEvent::pointer_gone());
            break;
        default: break;
    }
}

}  // namespace velqa::ui
