/*
 * Adjusts glibc's heap through malloc_trim and mallopt; neither call's result is looked at.
 */
#include "velqa-base/free_memory.hpp"

#include <malloc.h>

namespace velqa::base {

void give_back_free_memory() noexcept { (void)malloc_trim(0); }

void return_large_blocks_on_free() noexcept { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace velqa::base
