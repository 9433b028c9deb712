// Over the readers' fixtures the two revisions agree on everything the differences do not
// name; and mutated files run through the earlier entry cleanly.
#include "mutation_seeds.hpp"

#include "kifu-book-v2-before-fixes/legacy.hpp"
#include "velqa-formats/artifact.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256:allocator_may_return_null=0"; }
#endif

namespace {

using namespace velqa;

// The keys in which the revisions are allowed to differ: provenance the earlier readers
// never wrote, spans counted from the record, and the CBL 2.1 builder's node ids.
const std::set<std::string>& named_differences() {
    static const std::set<std::string> keys = {
        "extra.source.fields", "extra.source.span", "extra.xqf.derived_keys", "extra.ccm.prefix_hex",
        "extra.ccm.trailing_span", "extra.che.raw_tokens",
        "meta.source_metadata.xqf.play_step_number", "meta.source_metadata.xqf.side_mismatch",
        "meta.source_metadata.xqf.side_inferred", "meta.source_metadata.xqf.title_b.qualification",
        "meta.source_metadata.cbl.source_status", "meta.source_metadata.cbl.source_flags",
        "meta.source_metadata.cbl.library_fields", "meta.source_metadata.cbl.side_mismatch",
        "meta.source_metadata.ccm.trailing.qualification", "meta.source_metadata.pgn.trailing_text",
        "meta.source_metadata.source.encoding",
        "nodes[].value.id", "nodes[].value.source.span", "nodes[].value.source.comment_span",
        "nodes[].value.cbf.attributes", "nodes[].value.che.raw_tokens",
        "nodes[].value.ext.source.comment_decoded_hex", "nodes[].value.ext.source.flags", "nodes[].value.ext.source.text_error",
        "nodes[].value.ext.source.annotation_raw", "nodes[].value.ext.source.offset",
        "nodes[].value.ext.source.decoded_offset", "nodes[].value.ext.source.comment_encoding",
        "nodes[].value.ext.cbl.notation_raw", "nodes[].value.ext.cbf.sel", "nodes[].value.ext.ccm.raw_hex",
        "nodes[].value.ext.che.token_index", "nodes[].value.ext.mxq.field_index", "nodes[].value.ext.mxq.raw_notation",
    };
    return keys;
}

TEST(RevisionAgreement, FixturesDifferOnlyInNamedKeys) {
    const std::regex index("\\[[0-9]+\\]");
    std::size_t compared = 0;
    for (const auto& seed : mutation_seeds()) {
        const auto earlier = legacy::legacy_parse_by_format(seed.name, seed.bytes);
        const auto current = formats::import_artifact(seed.name, seed.bytes, {}).records;
        ASSERT_EQ(earlier.size(), current.size()) << seed.name;
        for (const auto& record : legacy::compare_results(earlier, current)) {
            const auto& now = current.at(record.index);
            const auto& then = earlier.at(record.index);
            // Behaviours the differences name that reach beyond single keys: a PGN game read on
            // past its result token, a FEN tag kept as written, CBL 2.1 comment tails cut at
            // CR LF only, CHE groups in another layout.
            const bool read_on = now && now->meta.source_metadata.contains("pgn.trailing_text");
            const bool fen_kept = now && then && now->start_fen != then->start_fen &&
                                  now->meta.source_format == record::SourceFormat::Pgn;
            const bool cbl21_tail = now && now->meta.source_version == "ccbridge-21";
            // A CHE file in the layout common programs write: the earlier reader knows only the
            // format's own and refuses it.
            if (now && !then && now->meta.source_version == "che") {
                EXPECT_EQ(then.error(), "CHE coordinate") << seed.name;
                continue;
            }
            for (const auto& d : record.differences) {
                const std::string key = std::regex_replace(d.key, index, "[]");
                if (named_differences().contains(key)) continue;
                if (read_on && (key.starts_with("nodes[]") || key == "meta.source_metadata.pgn.trailing_text")) continue;
                if (fen_kept && key == "start_fen") continue;
                if (cbl21_tail && (key == "nodes[].value.comment_external" || key == "meta.source_metadata.cbl.comment_tail"))
                    continue;
                ADD_FAILURE() << seed.name << " record " << record.index << ": " << d.key << ": " << d.earlier << " | "
                              << d.current;
            }
        }
        compared += earlier.size();
    }
    EXPECT_GT(compared, 10u);
}

TEST(LegacyMutationSlow, SeededMutationsRunClean) {
    std::mt19937_64 rng(20261217);
    std::size_t records = 0, errors = 0;
    for (const auto& seed : mutation_seeds()) {
        for (int i = 0; i < 2000; ++i) {
            std::string b = seed.bytes;
            for (int e = 1 + static_cast<int>(rng() % 8); e > 0 && !b.empty(); --e) {
                const std::size_t at = rng() % b.size();
                switch (rng() % 5) {
                    case 0: b[at] = static_cast<char>(rng()); break;
                    case 1: b.erase(at, 1); break;
                    case 2: b.insert(at, 1, static_cast<char>(rng())); break;
                    case 3: b.resize(at); break;
                    default: b.insert(at, b.substr(at, 1 + rng() % 16));
                }
            }
            for (const auto& r : legacy::legacy_parse_by_format(seed.name, b)) {
                if (!r) {
                    ++errors;
                    continue;
                }
                ++records;
                auto tree = record::unflatten_record(*r);
                ASSERT_TRUE(tree.has_value()) << seed.name << ": " << tree.error();
            }
        }
    }
    EXPECT_GT(records, 0u);
    EXPECT_GT(errors, 0u);
}

}  // namespace
