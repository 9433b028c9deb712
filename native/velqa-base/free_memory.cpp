#include "velqa-base/free_memory.hpp"

#include <malloc.h>

namespace velqa::base {

void give_back_free_memory() noexcept { (void)malloc_trim(0); }

}  // namespace velqa::base
