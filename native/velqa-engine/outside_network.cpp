/*
 * Lets the user replace the built-in network with a file of their own, and keeps that choice as
 * JSON in the data directory. Choosing a file starts a self-test on its own thread, which plays
 * two known positions and sends its result through a channel. poll_nnue_selftest collects the
 * result without waiting, and a pass fills in the record with the file's stamp and digest. After a
 * change the record is saved and the network in force, or none, is handed to the set_user_network
 * callback. Consent must be given before a file can be chosen, and is checked again when the
 * result arrives.
 */
#include "velqa-engine/outside_network.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "ab-search/engine_session.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-engine/network_digest.hpp"

namespace velqa::engine {

namespace {

namespace fs = std::filesystem;
using base::Json;

std::string path_text(const fs::path& path) { return absearch::decode_utf8_lossy(path.native()); }

// Each reader answers false when the member has the wrong type.
bool read_bool(const base::JsonObject& o, std::string_view key, bool& out) {
    auto it = o.find(key);
    // A missing member leaves `out` at its default and counts as success. Unlike in read_text,
    // null gets no such treatment here.
    if (it == o.end()) return true;
    if (!it->second.if_bool()) return false;
    out = *it->second.if_bool();
    return true;
}

bool read_text(const base::JsonObject& o, std::string_view key, std::optional<std::string>& out) {
    auto it = o.find(key);
    if (it == o.end() || it->second.is_null()) return true;
    if (!it->second.if_string()) return false;
    out = *it->second.if_string();
    return true;
}

// The "tested" value: null, or len and modified_s (both required) with the
// content digest beside them.
bool read_engine_stamp(const base::JsonObject& o, ExternalEngine& record) {
    auto it = o.find("tested");
    if (it == o.end() || it->second.is_null()) return true;
    const base::JsonObject* tested = it->second.if_object();
    if (!tested) return false;
    auto len = tested->find("len");
    auto modified = tested->find("modified_s");
    if (len == tested->end() || modified == tested->end()) return false;
    if (!len->second.if_uint() || !modified->second.if_uint()) return false;
    // The digest may be absent and the record still parses, but outside_network_in_force then
    // refuses the network until it is tested again.
    if (!read_text(*tested, "sha256", record.tested_sha256)) return false;
    record.tested = Stamp{*len->second.if_uint(), *modified->second.if_uint()};
    return true;
}

// Lowers ASCII letters and "Đ" in place; both forms of "Đ" take two bytes, so the length stays the
// same. Other accented capitals are left alone, so keywords must not depend on them.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // "Đ" is the one capital of the Vietnamese keywords outside ASCII.
    for (std::size_t at = out.find("\xC4\x90"); at != std::string::npos; at = out.find("\xC4\x90", at))
        out[at + 1] = '\x91';
    return out;
}

bool legal_opening_move(std::string_view move) {
    auto pos = core::parse_fen_position(SELFTEST_START_FEN);
    // The move is read against the same FEN the engine was given, so its answer is judged in the
    // position it was asked about.
    return pos && core::parse_uci_move(pos->pieces, pos->side_to_move, move).has_value();
}

// A move of the mate position after which Black has no move: a0a9 gives
// mate, b8f8 leaves the General boxed in; both end the game at once and an
// engine may answer either.
bool ends_game_at_once(std::string_view move) {
    auto pos = core::parse_fen_position(SELFTEST_MATE_FEN);
    if (!pos) return false;
    auto m = core::parse_uci_move(pos->pieces, pos->side_to_move, move);
    if (!m) return false;
    const std::vector<core::Piece> after = core::with_move_applied(pos->pieces, *m);
    // An empty list of replies covers both mate and a side that is merely left without a move.
    return core::legal_moves(after, core::opponent(pos->side_to_move)).empty();
}

// Runs the network through an engine of its own and returns a report with the digest of the tested
// file. The file is hashed before and after the searches, and the pass holds only if both digests
// agree. Once the worker state exists, each way out stops it first.
SelfTestResult run_selftest(const fs::path& path, const EngineWorkerConfig& engine) {
    const Instant started = engine.clock->now();
    const std::string file = path_text(path);
    auto before = network_file_sha256(file);
    if (!before) return std::unexpected(before.error());

    EngineSlot slot = new_engine_slot(nullptr, engine.clock);
    slot.config.starter = engine.starter;
    slot.user_eval_file = file;
    // The engine is tied to the digest just taken, so the network it loads has to be the content
    // that is being tested.
    slot.user_eval_sha256 = *before;
    EngineWorkerState state = new_engine_worker_state(std::move(slot), 0, engine_default_threads(engine.system),
                                                      engine.system);

    auto opening = run_worker_request(started, state, std::string(SELFTEST_START_FEN));
    if (!opening) {
        stop_worker_state(state);
        return std::unexpected(opening.error());
    }
    if (!legal_opening_move(*opening)) {
        stop_worker_state(state);
        return std::unexpected("mạng cho nước sai luật ở thế mở đầu (" + *opening + ")");
    }
    auto mate = run_worker_request(started, state, std::string(SELFTEST_MATE_FEN));
    // Stopped before the answer is examined, so one call serves both the failed and the successful
    // search.
    stop_worker_state(state);
    if (!mate) return std::unexpected(mate.error());
    if (!ends_game_at_once(*mate))
        return std::unexpected("mạng không tìm ra nước chiếu hết sau 1 nước (trả " + *mate + ", cần a0a9)");

    // Without this second digest, a file replaced during the searches could be recorded as tested.
    auto after = network_file_sha256(file);
    if (!after) return std::unexpected(after.error());
    if (*after != *before) return std::unexpected(std::string("tệp mạng đã thay đổi trong lúc tự kiểm"));

    const auto elapsed = engine.clock->now() - started;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    // Whole seconds and the remainder are converted separately: 12.5 s becomes 12 + 500000000 /
    // 1e9.
    const float seconds = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
    std::string report = fmt::format(
        "Đã kiểm: nước hợp lệ ở thế mở đầu ({}), tìm đúng nước chiếu hết ({}), {:.1f} giây.", *opening, *mate, seconds);
    // The digest is moved out only here, after the comparison above has used it.
    return SelfTestPass{std::move(report), std::move(*before)};
}

// A failed save is only reported, replacing any notice the caller has just set; the choice still
// takes effect for this run. The callback also gets an empty choice when no outside network is in
// force, which is how a revert reaches it.
void save_and_apply(OutsideNetworkState& app) {
    if (auto saved = save_external_engine(app.record, app.data_dir); !saved)
        app.notice = "Không lưu được cài đặt mạng NNUE: " + saved.error();
    if (app.set_user_network) app.set_user_network(outside_network_in_force(app.record));
}

}  // namespace

// Absent values are written as null, which the readers accept, so the text can be parsed back into
// the same saved fields. failure_text is not written and so does not outlive the program.
std::string external_engine_json(const ExternalEngine& r) {
    base::JsonWriter w(base::JsonStyle::Pretty);
    w.begin_object();
    w.key("enabled");
    w.boolean(r.enabled);
    w.key("path");
    if (r.path)
        w.string(*r.path);
    else
        w.null();
    w.key("accepted");
    w.boolean(r.accepted);
    w.key("report");
    if (r.report)
        w.string(*r.report);
    else
        w.null();
    w.key("tested");
    if (r.tested) {
        w.begin_object();
        w.key("len");
        w.uint64(r.tested->len);
        w.key("modified_s");
        w.uint64(r.tested->modified_s);
        if (r.tested_sha256) {
            w.key("sha256");
            w.string(*r.tested_sha256);
        }
        w.end_object();
    } else {
        w.null();
    }
    w.end_object();
    return w.take();
}

ExternalEngine parse_external_engine(std::string_view text) {
    auto json = base::parse_json(text);
    if (!json || !json->if_object()) return {};
    const base::JsonObject& o = *json->if_object();
    ExternalEngine r;
    // One member of the wrong type discards the whole record, so a damaged file cannot leave a
    // network enabled with half of its data.
    if (!read_bool(o, "enabled", r.enabled) || !read_text(o, "path", r.path) || !read_bool(o, "accepted", r.accepted) ||
        !read_text(o, "report", r.report) || !read_engine_stamp(o, r))
        return {};
    return r;
}

ExternalEngine read_external_engine(const fs::path& data_dir) {
    std::ifstream in(data_dir / EXTERNAL_ENGINE_FILE, std::ios::binary);
    // A missing or unreadable settings file gives the default record and no error.
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return {};
    return parse_external_engine(bytes.str());
}

std::expected<void, std::string> save_external_engine(const ExternalEngine& record, const fs::path& data_dir) {
    return base::write_file_atomic(data_dir / EXTERNAL_ENGINE_FILE, external_engine_json(record));
}

// Decides whether the user's network may be used now: it must be chosen, enabled, consented to and
// tested, and the file must still carry the stamp of the test. The file is looked at on each call,
// so the answer can change while the record does not. Only the stamp is compared here; the digest
// travels with the choice so that the content can be checked before loading.
std::optional<UserNetworkChoice> outside_network_in_force(const ExternalEngine& r) {
    if (!r.path || !r.enabled || !r.accepted || !r.tested || !r.tested_sha256) return std::nullopt;
    const std::optional<Stamp> now = base::file_mtime_since_epoch(*r.path);
    if (!now || *now != *r.tested) return std::nullopt;
    return UserNetworkChoice{*r.path, *r.tested_sha256};
}

std::string external_engine_label(const ExternalEngine& r) {
    if (!r.path) return "Tarsu B · mạng của Tarsu";
    if (outside_network_in_force(r)) return "Tarsu B · mạng NNUE ngoài";
    // Reached when a path is set and enabled but not in force, for example after the file was
    // deleted. A network that was switched off gets the plain label below.
    if (r.enabled) return "Tarsu B · mạng của Tarsu (tệp mạng ngoài đã đổi hoặc mất, cần chọn và kiểm lại)";
    return "Tarsu B · mạng của Tarsu";
}

std::string external_nnue_failure_text(std::string_view error) {
    // The length is passed explicitly because a string_view need not end in a zero byte.
    std::fprintf(stderr, "[mạng NNUE ngoài] tự kiểm thất bại: %.*s\n", static_cast<int>(error.size()), error.data());
    std::fflush(stderr);
    const std::string lower = ascii_lower(error);
    auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    std::string first;
    // The groups are tried in order and the first match wins. "không đọc được tệp mạng: Permission
    // denied" falls to the second group, while "tệp mạng quá lớn" matches neither and gets the
    // general sentence.
    if (has("format") || has("hash") || has("định dạng"))
        first = "Tệp này không phải mạng NNUE mà Tarsu B đọc được (sai loại tệp hoặc khác phiên bản).";
    else if (has("không đọc") || has("no such file") || has("permission"))
        first = "Không đọc được tệp đã chọn.";
    else
        first = "Tệp mạng không qua được bước tự kiểm.";
    return first +
           "\nCách xử lý: tải lại tệp pikafish.nnue từ trang tải chính thức trong phần hướng dẫn, rồi chọn lại "
           "đúng tệp đó. Trong lúc này Tarsu B vẫn dùng mạng của mình.";
}

std::uint64_t wall_clock_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0; casting the negative count to unsigned would give a huge
    // time.
    if (since.count() <= 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The arguments are taken by value, so the thread has its own path and engine settings and shares
// only the channel. The result of send is ignored because a closed channel just means nobody wants
// this test any more.
void nnue_selftest_main(fs::path path, std::shared_ptr<SelfTestChannel> sender, EngineWorkerConfig engine) {
    SelfTestResult result = run_selftest(path, engine);
    (void)sender->send(std::move(result));
}

OutsideNetworkState::~OutsideNetworkState() {
    // The channel is closed before the threads are dealt with, so a test that ends during shutdown
    // has no receiver left. Both steps run in the destructor body, while the other members still
    // exist.
    if (pending) pending->receiver->close();
    selftest_threads.clear();
}

void choose_external_nnue(OutsideNetworkState& app, OutsideNetworkAction action) {
    switch (action) {
        case OutsideNetworkAction::ConsentOn:
        case OutsideNetworkAction::ConsentOff:
            app.record.accepted = action == OutsideNetworkAction::ConsentOn;
            if (!app.record.accepted) {
                // Withdrawn consent also switches the network off, so giving consent again does
                // not bring it back by itself.
                app.record.enabled = false;
                app.record.failure_text.reset();
            }
            break;
        case OutsideNetworkAction::ChooseFile: {
            if (!app.record.accepted) {
                app.notice = "Hãy đọc cảnh báo và đánh dấu đồng ý trước.";
                // The returns in this case skip save_and_apply on purpose: the record is untouched
                // until poll_nnue_selftest has a result.
                return;
            }
            if (!app.open_file_dialog) return;
            const std::vector<fs::path> chosen = app.open_file_dialog({"Chọn tệp mạng NNUE (pikafish.nnue)", "nnue"});
            if (chosen.empty()) return;
            auto channel = std::make_shared<SelfTestChannel>();
            // An earlier test is abandoned: its result is dropped unread.
            if (app.pending) app.pending->receiver->close();
            // The thread and the pending entry share one channel. An abandoned test keeps its
            // thread in this list and its own closed channel, so it cannot deliver into the new
            // one.
            app.selftest_threads.emplace_back(nnue_selftest_main, chosen.front(), channel, app.selftest_engine);
            app.pending = PendingSelfTest{chosen.front(), channel};
            app.notice = "Đang tự kiểm mạng NNUE…";
            return;
        }
        case OutsideNetworkAction::Revert:
            // The path, the consent and the test result stay in the record; only enabled decides
            // that they are not used.
            app.record.enabled = false;
            app.record.failure_text.reset();
            app.notice = "Đã quay về mạng của Tarsu B.";
            break;
    }
    save_and_apply(app);
}

// Meant to be called repeatedly: it returns at once while no test is pending or its result has not
// arrived, and handles each result once.
void poll_nnue_selftest(OutsideNetworkState& app) {
    if (!app.pending) return;
    std::optional<SelfTestResult> message = app.pending->receiver->try_receive();
    if (!message) return;
    // The path is moved out first because the reset destroys the entry that holds it.
    const fs::path path = std::move(app.pending->path);
    app.pending.reset();

    // Consent may have been withdrawn while the test ran, so a pass alone does not enable the
    // network.
    if (!app.record.accepted) {
        app.notice = "Hãy đọc cảnh báo, phần từ chối trách nhiệm và đánh dấu đồng ý trước.";
    } else if (const std::optional<Stamp> stamp = base::file_mtime_since_epoch(path); !stamp) {
        app.notice = "Không đọc được tệp mạng đã chọn.";
    } else if (!*message) {
        std::string text = external_nnue_failure_text(message->error());
        app.record.failure_text = text;
        app.notice = std::move(text);
    } else {
        app.record.failure_text.reset();
        app.record.path = path_text(path);
        // Stamp, digest and enabled are set together; outside_network_in_force needs them all and
        // compares this stamp with the file later.
        app.record.tested = *stamp;
        app.record.tested_sha256 = (*message)->sha256;
        app.record.report = (*message)->report;
        app.record.enabled = true;
        app.notice = "Đã bật mạng NNUE ngoài. " + (*message)->report;
    }
    save_and_apply(app);
}

}  // namespace velqa::engine
