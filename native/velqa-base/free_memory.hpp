// Handing freed memory back to the system. The allocator keeps what a program freed for its
// next requests; after a burst (images decoded and uploaded, an engine unloaded) most of it
// is never asked for again and would stay resident.
#pragma once

namespace velqa::base {

// Returns the free pages of every allocator arena to the system; the blocks still in use are
// untouched. Takes a few milliseconds: for moments when the program comes to rest.
void give_back_free_memory() noexcept;

}  // namespace velqa::base
