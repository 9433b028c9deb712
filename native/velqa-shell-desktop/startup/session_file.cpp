#include "velqa-shell-desktop/startup/session_file.hpp"

#include "velqa-base/atomic_file.hpp"

namespace velqa::shell {

record::Session session_saved_copy(const record::Session& s) {
    record::Session copy;
    copy.record = s.record;
    copy.current = s.current;
    copy.settings = s.settings;
    copy.elapsed_s = s.elapsed_s;
    copy.clock_spent_s = s.clock_spent_s;
    copy.timeout_red = s.timeout_red;
    copy.paused = s.paused;
    copy.library_key = s.library_key;
    copy.seed = s.seed;
    return copy;
}

std::expected<void, std::string> save_game_session(const record::Session& session, SessionSaveState& state,
                                                   std::uint8_t flag, const std::filesystem::path& data_dir,
                                                   base::FsWriter& writer) {
    state.flag = flag;
    if (!state.persist) return {};
    // The JSON writer works in memory and cannot fail, so there is no error text to
    // return here; the signature keeps the slot for callers that show one.
    std::string bytes = record::write_session_json(session);
    writer.queue_file_write(data_dir / kSessionFileName, std::move(bytes));
    state.saved = session_saved_copy(session);
    return {};
}

}  // namespace velqa::shell
