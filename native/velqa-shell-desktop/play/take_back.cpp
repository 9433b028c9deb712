#include "velqa-shell-desktop/play/take_back.hpp"

#include <limits>

#include "velqa-world/result_cinematic.hpp"

namespace velqa::shell {

namespace {

void count_takeback(record::CanonicalRecord& record) {
    base::Json& slot = record.meta.extra[std::string(kTakebacksKey)];
    const std::uint64_t* n = slot.if_uint();
    if (n && *n < std::numeric_limits<std::uint64_t>::max())
        slot = base::Json(*n + 1);
    else if (!n)
        slot = base::Json(std::uint64_t{1});
}

// The moves taken back leave the record when they are a bare line ending at
// the old current node: a take-back is not a variation. A line that branches,
// or goes on past the current node, is the person's own and stays.
void drop_taken_back_line(record::CanonicalRecord& record, const record::NodeId& parent_id,
                          const record::RecordNode& first, const record::NodeId& current) {
    const record::RecordNode* n = &first;
    while (n->children.size() == 1) n = &n->children.front();
    if (!n->children.empty() || n->id != current) return;
    record::RecordNode* parent = record::find_node_by_id_mut(record.root, parent_id);
    if (!parent) return;
    std::erase_if(parent->children, [&](const record::RecordNode& c) { return c.id == first.id; });
}

}  // namespace

TakeBackResult take_back(record::Session& session, SessionSaveState& save, bool against_engine,
                         const SessionReplay& replay, const std::filesystem::path& data_dir, base::FsWriter& writer) {
    const std::size_t plies = session.settings.vs_ai && against_engine ? 2 : 1;
    const auto path = record::path_to_node(session.record.root, session.current);
    // The path holds the root too, so `plies` moves need plies + 1 nodes.
    if (!path || record::node_path_uci_moves(session.record, session.current).size() < plies) {
        return NothingToTakeBack{};
    }
    // Everything but the history: the replay reads the record, its node and the settings.
    record::Session work = session_saved_copy(session);
    work.current = (*path)[path->size() - 1 - plies]->id;
    const record::RecordNode first_taken = *(*path)[path->size() - plies];
    drop_taken_back_line(work.record, work.current, first_taken, session.current);
    count_takeback(work.record);

    auto world = replay(work);
    if (!world) return std::move(world.error());
    world::board_world_settle(*world);

    session.record = std::move(work.record);
    session.current = work.current;
    save.flag = 0;
    (void)save_game_session(session, save, 0, data_dir, writer);
    return std::move(*world);
}

}  // namespace velqa::shell
