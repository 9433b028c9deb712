// A seeded catalog as the account host would hold it: courses and video books with their
// lessons, record packs and free videos, with Vietnamese titles, tags, videos, a few scene
// lessons and some saved progress. The same options always give the same view.
#pragma once

#include "velqa-app/learn/store_view.hpp"

#include <cstddef>
#include <cstdint>

namespace catalog_gen {

struct CatalogGenOptions {
    std::uint64_t seed = 1;
    std::size_t courses = 8;
    std::size_t lessons_per_course = 5;
    std::size_t video_books = 3;
    std::size_t record_packs = 3;
    std::size_t free_videos = 3;
};

// Loaded and current (Ready); lessons with a scene value read as scene lessons.
velqa::app::StoreView generate_catalog_view(const CatalogGenOptions& options);

}  // namespace catalog_gen
