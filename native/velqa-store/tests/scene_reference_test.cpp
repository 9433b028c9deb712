/*
 * Checks read_scene_reference against one well-formed lesson and nine changes to it. The table's
 * edits run on a fresh lesson each time, so no case sees another's change. Only the unchanged
 * lesson may give a reference, which must hold the asset's id, its revision and the digest.
 */
#include "velqa-store/scene_reference.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velqa::store {
namespace {

constexpr std::string_view kSceneAsset = "01HZ0000000000000000000031";
// A letter digit is needed here: the upper-case case differs from this text only in its case.
const std::string kSceneDigest(64, 'e');

CatalogItem scene_lesson() {
    CatalogItem it;
    it.item_id = "01HZ0000000000000000000030";
    it.kind = "lesson";
    // Id, revision 2 and kind "scene" must agree with the scene object below; the cases break
    // these links one at a time.
    it.assets = {AssetMeta{std::string(kSceneAsset), 2, "scene", std::nullopt, std::nullopt}};
    it.scene = base::Json(base::JsonObject{{"release", std::string(kSceneAsset)}, {"rev", 2}, {"digest", kSceneDigest}});
    return it;
}

TEST(SceneReference, ReadsOnlyAReferenceToTheLessonsOwnSceneAsset) {
    struct Case {
        const char* name;
        std::function<void(CatalogItem&)> edit;
        bool reads;
    };
    // The key and value are captured by copy because the edit runs later, from the table.
    // Assigning by key replaces a member or adds a new one, which is how "extra" becomes a fourth
    // member.
    const auto set = [](std::string key, base::Json v) {
        return [key, v](CatalogItem& it) { (*it.scene->if_object())[key] = v; };
    };
    const Case cases[] = {
        {"as written", [](CatalogItem&) {}, true},
        {"no scene", [](CatalogItem& it) { it.scene.reset(); }, false},
        {"not an object", [](CatalogItem& it) { it.scene = base::Json("x"); }, false},
        {"one member more", set("extra", 1), false},
        {"upper-case digest", set("digest", std::string(64, 'E')), false},
        {"lower-case asset id", set("release", "01hz0000000000000000000031"), false},
        {"revision 0", set("rev", 0), false},
        {"revision as text", set("rev", "2"), false},
        {"another revision than the asset's", set("rev", 3), false},
        {"asset of another kind", [](CatalogItem& it) { it.assets[0].kind = "video"; }, false},
    };
    for (const Case& c : cases) {
        CatalogItem it = scene_lesson();
        c.edit(it);
        const auto got = read_scene_reference(it);
        EXPECT_EQ(got.has_value(), c.reads) << c.name;
        if (got && c.reads) {
            EXPECT_EQ(*got, (SceneReference{std::string(kSceneAsset), 2, kSceneDigest})) << c.name;
        }
    }
}

}  // namespace
}  // namespace velqa::store
