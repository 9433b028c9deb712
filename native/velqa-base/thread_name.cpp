/*
 * Keeps a thread's full name in thread-local storage and gives the system a form cut to fit.
 */
#include "velqa-base/thread_name.hpp"

#include <pthread.h>

#include <cstdio>

namespace velqa::base {
namespace {

// this_thread_name returns a reference to this, so it must not outlive the thread.
thread_local std::string t_thread_name;

}  // namespace

std::string system_thread_name(std::string_view name) {
    if (name.size() <= kThreadNameBytes) return std::string(name);
    // name[cut] is the first byte dropped; if it is a continuation byte, its character began
    // earlier and must go whole.
    std::size_t cut = kThreadNameBytes;
    // Back over continuation bytes, so the cut never splits a character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

void name_this_thread(std::string_view name) {
    t_thread_name = std::string(name);
    const std::string short_name = system_thread_name(name);
    // Linux refuses a name over 15 bytes outright instead of shortening it.
    pthread_setname_np(pthread_self(), short_name.c_str());
    if (short_name.size() != name.size()) {
        std::fprintf(stderr, "[thread] %s: %s\n", short_name.c_str(), t_thread_name.c_str());
    }
}

const std::string& this_thread_name() { return t_thread_name; }

}  // namespace velqa::base
