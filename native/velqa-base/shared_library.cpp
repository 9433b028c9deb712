/*
 * Wraps dlopen and dlsym so that a failure comes back as a text naming the library instead of a
 * null pointer.
 */
#include "velqa-base/shared_library.hpp"

#include <dlfcn.h>

namespace velqa::base {

std::expected<SharedLibrary, std::string> SharedLibrary::open(const std::string& file_name) {
    void* handle = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        // dlerror may give null, and building a string from null would be undefined, hence the
        // check.
        return std::unexpected("không nạp được thư viện " + file_name + (why ? std::string(" (") + why + ")" : ""));
    }
    return SharedLibrary(handle, file_name);
}

std::expected<void*, std::string> SharedLibrary::symbol(const char* name) const {
    ::dlerror();
    void* p = ::dlsym(handle_, name);
    if (!p) return std::unexpected("thư viện " + file_name_ + " không có hàm " + name);
    return p;
}

}  // namespace velqa::base
