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
