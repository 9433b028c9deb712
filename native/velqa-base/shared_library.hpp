// A shared library opened while the program runs instead of at its start: the large libraries
// that only some sessions need (the video player's, the narration codec's) are not mapped and
// relocated before main() in every process. An opened library stays open for the rest of the
// process: its functions may be running on its own threads until the very end.
// The errors are texts for a log line, in Vietnamese, naming the library (and the function).
#pragma once

#include <expected>
#include <string>

namespace velqa::base {

class SharedLibrary {
public:
    // Opens the library by its file name (searched as the dynamic loader searches), binding all
    // its symbols now, so a missing dependency shows here and not at a later call.
    static std::expected<SharedLibrary, std::string> open(const std::string& file_name);

    // The library's function of that name.
    template <class F>
    std::expected<F*, std::string> function(const char* name) const {
        auto p = symbol(name);
        if (!p) return std::unexpected(std::move(p.error()));
        return reinterpret_cast<F*>(*p);
    }

    // Sets `slot` to the function of that name; once a function was missing, the later ones
    // are left as they are and `error` keeps the first missing one.
    template <class F>
    void take(F*& slot, const char* name, std::string& error) const {
        if (!error.empty()) return;
        if (auto f = function<F>(name))
            slot = *f;
        else
            error = std::move(f.error());
    }

    const std::string& file_name() const { return file_name_; }

private:
    SharedLibrary(void* handle, std::string file_name) : handle_(handle), file_name_(std::move(file_name)) {}
    std::expected<void*, std::string> symbol(const char* name) const;

    void* handle_ = nullptr;
    std::string file_name_;
};

}  // namespace velqa::base
