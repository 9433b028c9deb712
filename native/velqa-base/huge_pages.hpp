// Large tables read at random (the engine's hash table and histories, network weights):
// backing them with 2 MB pages spares most of the address-translation misses that 4 KB
// pages cost on each lookup. The kernel here gives huge pages only to ranges advised so.
#pragma once

#include <cstddef>

namespace velqa::base {

// Advises huge pages for the 2 MB-aligned part of [p, p + n) and collapses the pages
// already in memory there into huge ones. Advice only: ranges shorter than a huge page,
// and kernels that refuse, leave the memory as it was; the contents never change.
void advise_huge_pages(void* p, std::size_t n) noexcept;

}  // namespace velqa::base
