// Handing freed memory back to the system. The allocator keeps what a program freed for its
// next requests; after a burst (images decoded and uploaded, an engine unloaded) most of it
// is never asked for again and would stay resident.
#pragma once

namespace velqa::base {

// Returns the free pages of every allocator arena to the system; the blocks still in use are
// untouched. Takes a few milliseconds: for moments when the program comes to rest.
void give_back_free_memory() noexcept;

// Blocks of a megabyte or more (decoded images, mip levels, upload copies, a search's tables)
// get pages of their own that go back to the system when freed, instead of the allocator
// raising that bound after the first such free and keeping the next ones in its heap. Once,
// early in the process.
void return_large_blocks_on_free() noexcept;

}  // namespace velqa::base
