// libFuzzer target: a downloaded record pack opened whole, as the learning page opens it. The
// bytes are the pack file; whatever they hold, the session is either open with its games or
// failed with a text, and every listed game reads or leaves the list with a text.
#include "velqa-app/learn/pack_session.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    if (size > (1u << 20)) return 0;
    char tmpl[] = "/tmp/velqa-pack-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 0;
    const fs::path dir = tmpl;
    const fs::path file = dir / "pack.tsb";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    {
        velqa::app::LibraryPackSession s("pack", file, 1);
        if (s.state() == velqa::app::kPackOpen) {
            if (!s.summary()) std::abort();
            for (std::size_t i = 0; i < s.games_page().size() && i < 4; ++i) s.open_game(s.games_page()[i].game_id);
        } else if (!s.status_text() || s.status_text()->empty() || s.summary()) {
            std::abort();
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
