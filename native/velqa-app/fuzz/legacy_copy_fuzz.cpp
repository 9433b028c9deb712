// libFuzzer target: the migration of an older personal store given as bytes. The bytes are
// the old file in a fresh libraries folder; whatever they hold, the migration ends with a
// copy or a text, and the old file is never changed.
#include "velqa-app/library/library_legacy_copy.hpp"

#include "velqa-tsb/storage.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    if (size < 10 || size > (1u << 20)) return 0;
    char tmpl[] = "/tmp/velqa-legacy-fuzz-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 0;
    const fs::path dir = tmpl;
    const fs::path old = dir / "Kho cá nhân.v2.tsb";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(old, std::ios::binary) << bytes;
    const std::uint16_t version = static_cast<std::uint16_t>(data[8] | (data[9] << 8));
    if (auto storage = velqa::tsb::open_file_storage(old, false)) {
        auto result = velqa::app::library_legacy_copy(dir, old, std::move(*storage), version, std::nullopt);
        if (!result && result.error().empty()) std::abort();
    }
    std::ifstream in(old, std::ios::binary);
    if (std::string((std::istreambuf_iterator<char>(in)), {}) != bytes) std::abort();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
