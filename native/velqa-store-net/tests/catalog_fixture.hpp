// A small content folder for the development service: six items (ids in order), one retired
// id, one asset folder with a store file, so the catalog comes in two pages.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velqa::storenet::testing {

inline const std::vector<std::string> kFixtureItemIds = {
    "01HZ0000000000000000000001", "01HZ0000000000000000000002", "01HZ0000000000000000000003",
    "01HZ0000000000000000000004", "01HZ0000000000000000000005", "01HZ0000000000000000000006"};

inline void write_fixture_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline void write_catalog_fixture(const std::filesystem::path& dir) {
    std::string items;
    for (std::size_t i = 0; i < kFixtureItemIds.size(); ++i) {
        if (i) items += ",";
        items += R"({"item_id":")" + kFixtureItemIds[i] + R"(","kind":"course","title":"Khoá )" + std::to_string(i + 1) +
                 R"(","rev":1,"cover_url":"/files/covers/)" + kFixtureItemIds[i] + R"(.png"})";
    }
    write_fixture_file(dir / "catalog.json", R"({"rev":1,"store_enabled":true,"refresh_minutes":15,"items":[)" + items +
                                                 R"(],"retired_ids":["01HZ00000000000000000000ZZ"]})");
    write_fixture_file(dir / "assets.json", R"({")" + kFixtureItemIds[0] + R"(":"releases/r1"})");
    write_fixture_file(dir / "releases/r1/a.json", "{\"a\":1}");
    write_fixture_file(dir / "releases/r1/b.json", "{\"b\":2}");
}

}  // namespace velqa::storenet::testing
