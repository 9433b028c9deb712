// libFuzzer target: the values of the learning index (notes, segments, game and lesson
// states). A value reads whole or not at all, and what reads writes back to text that
// reads to the same value.
#include "velqa-app/learn/learn_notes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <class T, class Read, class Write>
void round_trip(std::string_view in, Read read, Write write) {
    const std::optional<T> v = read(in);
    if (v && read(write(*v)) != v) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::app;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    round_trip<Note>(in, read_note, write_note);
    round_trip<Segment>(in, read_segment, write_segment);
    round_trip<GameState>(in, read_game_state, write_game_state);
    round_trip<LessonState>(in, read_lesson_state, write_lesson_state);
    return 0;
}
