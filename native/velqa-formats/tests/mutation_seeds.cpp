#include "mutation_seeds.hpp"

#include "velqa-formats/parser.hpp"
#include "velqa-record/tsm.hpp"

using namespace std::literals;

std::vector<MutationSeed> mutation_seeds() {
    using namespace velqa;
    std::vector<MutationSeed> seeds;
    seeds.push_back({"a.txt", "position=0001020304050607082212141618303234363839999999999999999999999999\n77471242\n"});
    seeds.push_back({"b.txt", "\xFF\xFE" "7\0" "7\0" "4\0" "7\0" "\r\0\n\0" "1\0" "2\0" "4\0" "2\0"s});
    seeds.push_back({"c.txt", "\xEF\xBB\xBF" "moves=7747\n1242\n"});

    auto rec = formats::new_source_record(record::SourceFormat::Pgn);
    rec.meta.title = "Ván mẫu";
    formats::TreeBuilder b;
    const auto first = *b.add_node(0, "h2e2");
    (void)b.add_node(first, "h9g7");
    (void)b.add_node(0, "b2e2");
    b.node(first).comment_external = "trung pháo";
    rec.root = *std::move(b).finish();
    seeds.push_back({"d.tsm", *record::encode_tsm_record(rec)});
    return seeds;
}
