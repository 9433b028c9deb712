// Listings for the catalog page's tests, built by hand: complete courses, video books and
// record packs with the tags each test asks for.
#pragma once
#include <fmt/format.h>

#include <string>
#include <vector>

#include "velqa-app/learn/learn_listing.hpp"

namespace velqa::screens::catalog_testing {

inline app::CatalogCourseEntry course(std::string id, std::string title, std::string summary = "Tóm tắt khóa học") {
    // The lesson and the cover address both read id, so they are built before the return statement
    // moves it away.
    app::CatalogLessonRow lesson{id + "-l1", "Bài 1", "12 phút", std::string("video-" + id), 1, 0, false, 0};
    std::string cover = "https://media.test/" + id + ".webp";
    return {std::move(id), std::move(title), {lesson}, std::move(summary), std::move(cover)};
}

inline app::CatalogRecordPack pack(std::string id, std::string title) {
    // id is copied here because later fields of the same list still read it; a move would leave
    // them an empty text.
    return {id, std::move(title), "Tuyển tập ván cờ", "https://media.test/" + id + ".webp", "lib-" + id, 1};
}

struct ListingBuilder {
    app::CatalogListing listing;
    ListingBuilder() { listing.load_state = app::CatalogLoadState::Ready; }
    // Adding an id twice replaces its discovery tags but still appends a second course.
    ListingBuilder& add_course(std::string id, std::string title, store::Discovery d = {}) {
        listing.discovery_by_item[id] = std::move(d);
        // The right side is evaluated first, so the size is read before the new key exists: the
        // first course gets 1, the second 2.
        listing.rev_by_item[id] = listing.rev_by_item.size() + 1;
        listing.courses.push_back(course(id, std::move(title)));
        return *this;
    }
    // Unlike add_course, this writes no entry in rev_by_item.
    ListingBuilder& add_book(std::string id, std::string title, store::Discovery d = {}) {
        listing.discovery_by_item[id] = std::move(d);
        listing.video_books.push_back(course(std::move(id), std::move(title)));
        return *this;
    }
    ListingBuilder& add_pack(std::string id, std::string title, store::Discovery d = {}) {
        listing.discovery_by_item[id] = std::move(d);
        listing.record_packs.push_back(pack(std::move(id), std::move(title)));
        return *this;
    }
    // `n` courses "Khóa {i}" with ids "c{i}", untagged.
    ListingBuilder& courses(std::size_t n) {
        // The id is padded to two digits, so "c02" sorts before "c10" as text; the title is not
        // padded, as in "Khóa 2".
        for (std::size_t i = 0; i < n; ++i) add_course(fmt::format("c{:02}", i), fmt::format("Khóa {}", i));
        return *this;
    }
};

}  // namespace velqa::screens::catalog_testing
