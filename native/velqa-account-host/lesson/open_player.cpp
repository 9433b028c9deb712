/*
 * Opens a lesson in the native player from a ticket, returning nullopt on success and a message on
 * refusal. The previous lesson is closed first, then the ticket's binding and watermark are
 * checked, a player session number is drawn, and a loopback server is started whose URL the player
 * is given. The host keeps the server and the media session afterwards. The order matters, because
 * the number links the notes context, the player and the host's own record of the opening.
 */
#include "velqa-account-host/host.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"

#include "velqa-store-net/media/loopback.hpp"

#include <cstring>

namespace velqa::accounthost {
namespace {

// The media server of the open lesson, held by the host.
struct HeldMediaServer : Held {
    std::unique_ptr<storenet::MediaLoopbackServer> server;
};

// Gives null when the binding is of another kind, has no server, or its server is not a
// MediaSession. The binding holds it as const, but closing needs a mutable one; the casts share
// ownership with the original pointer.
std::shared_ptr<storenet::MediaSession> binding_session(const content::MediaBinding& binding) {
    const auto* served = std::get_if<content::MediaServedBinding>(&binding);
    if (!served || !served->server) return nullptr;
    return std::const_pointer_cast<storenet::MediaSession>(
        std::dynamic_pointer_cast<const storenet::MediaSession>(served->server));
}

void close_binding_session(const content::MediaBinding& binding) {
    if (auto s = binding_session(binding)) storenet::close_media_session(*s);
}

// Label corners: phase 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left; the player
// numbers them 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
std::int32_t player_corner(std::uint8_t phase) {
    // The last two entries are swapped between the two numberings: phase 2, bottom-right, becomes
    // 3. The mask keeps the index within the table, so phase 6 is treated as 2 and also gives 3.
    static constexpr std::int32_t corners[4] = {0, 1, 3, 2};
    return corners[phase & 3];
}

// Text the player's C entry points take: no interior NUL (cut there).
std::string c_string_lossy(const std::string& s) { return std::string(s.c_str(), std::strlen(s.c_str())); }

bool open_player_with_loopback_url(AccountHost& h, const app::PlayerOpenTicket& ticket, const std::string& url,
                                   const PlayerFrame* embedded, std::uint64_t session,
                                   const content::WatermarkState& watermark) {
    PlayerOpen open;
    open.title = c_string_lossy(ticket.title);
    open.item_id = c_string_lossy(ticket.item_id);
    open.media_url = c_string_lossy(url);
    open.start_ms = ticket.start_ms;
    open.legacy_lesson = ticket.lesson_number;
    open.light_appearance = h.lessons.services.light_appearance;
    open.session = session;
    // Filled by position, so the order must follow PlayerWatermark: opacity, font size, top, left,
    // right, bottom, corner, first delay, period. The first delay is what remains of the current
    // phase rather than a full period.
    open.watermark = {watermark.text ? c_string_lossy(*watermark.text) : std::string(),
                      0.18f,
                      13.0f,
                      0.08f,
                      0.08f,
                      0.06f,
                      0.10f,
                      player_corner(watermark.phase),
                      watermark.remaining_ms,
                      content::kWatermarkPeriodMs};
    if (!h.player) return false;
    // Only a return of 1 counts as opened; a host without a player has already failed above.
    return (embedded ? h.player->open_embedded_url(open, *embedded) : h.player->open_url(open)) == 1;
}

void set_notes_context(AccountHost& h, std::uint64_t session, const std::string& item_id) {
    std::string owner, anonymous, item;
    // A lower-case id parses but is not canonical: such a lesson opens without notes.
    if (content::parse_canonical_ulid(item_id) && h.service_id && h.lessons.services.notes_owner) {
        // The notes of a signed-in account; a guest's are the anonymous owner's, which the
        // account offers to import once signed in.
        const bool signed_in = h.service.signed_in && h.service.signed_in->load(std::memory_order_acquire);
        const auto o = h.lessons.services.notes_owner(*h.service_id, signed_in ? h.owner_id : std::nullopt);
        const auto a = h.lessons.services.notes_owner(*h.service_id, std::nullopt);
        // All or nothing: if either owner can't be determined, the three strings stay empty, and
        // the player is still told so for this session.
        if (o && a) {
            owner = *o;
            anonymous = *a;
            item = item_id;
        }
    }
    if (h.player) h.player->set_notes_context(std::int64_t(session), owner, anonymous, item);
}

bool ticket_matches_session(const app::PlayerOpenTicket& ticket, const storenet::MediaSession* s) {
    if (!s) return false;
    const storenet::MediaIdentity& id = s->identity();
    // The id's value, not its spelling: a lower-case ticket still opens (without notes).
    const auto item = content::parse_ulid(ticket.item_id);
    return content::same_lesson_key({id.lesson_ref, id.number}, {ticket.lesson_ref, ticket.lesson_number}) &&
           id.holds_release && item &&
           *item == id.item_id && s->ready.load(std::memory_order_acquire);
}

}  // namespace

std::optional<std::string> open_lesson_player(AccountHost& h, app::PlayerOpenTicket ticket, const PlayerFrame* embedded) {
    close_active_lesson(h);                                                    // 1
    if (!content::session_guard_is_valid(ticket.binding, h.clocks.monotonic())) {  // 2
        // The ticket brought its own media session, which close_active_lesson did not see, so a
        // refusal has to close it here.
        close_binding_session(ticket.binding);
        return std::string(kBindingChanged);
    }
    const std::optional<content::WatermarkState> watermark = watermark_phase(ticket.watermark, h.clocks.monotonic());
    if (!watermark) {                                                          // 3
        close_binding_session(ticket.binding);
        return std::string(kSessionChanged);
    }
    watch_lesson_session(h, ticket.binding);                                   // 4
    const std::shared_ptr<storenet::MediaSession> session = binding_session(ticket.binding);
    if (session) {                                                             // 5
        std::optional<content::MediaSessionSnapshot> snap = session->media_session_state();
        // Without a snapshot the player session is still recorded, with no state and no deadline.
        h.player_session = PlayerSession{ticket.item_id, snap ? snap->state : nullptr,
                                         snap ? snap->deadline : std::nullopt};
    } else {
        h.player_session.reset();
    }
    const std::optional<std::uint64_t> number = h.player_slot ? h.player_slot->begin_job_ticket() : std::nullopt;
    if (!number) return std::string(kPlayerSessionFailed);                      // 6
    h.player_ticket = *number;
    h.player_status = {};
    h.player_item_id = ticket.item_id;
    set_notes_context(h, *number, ticket.item_id);                             // 7
    // For failures after the number is recorded: it closes the ticket's session and also undoes
    // what the host has already noted about this lesson.
    const auto fail_start = [&](std::string_view message) {
        close_binding_session(ticket.binding);
        close_active_lesson(h);
        return std::string(message);
    };
    // A null session is refused here too, so the server below is never started without one.
    if (!ticket_matches_session(ticket, session.get())) return fail_start(kSessionUnverified);  // 8
    auto server = storenet::start_media_loopback_server(session);              // 9
    if (!server) return fail_start(kPlayerStartFailed);
    if (!open_player_with_loopback_url(h, ticket, (*server)->url(), embedded, *number, *watermark)) {  // 10
        // The server goes first, before fail_start closes the session it serves.
        server->reset();
        return fail_start(kPlayerStartFailed);
    }
    auto held = std::make_unique<HeldMediaServer>();
    held->server = std::move(*server);
    // The player keeps fetching from the URL after this function returns; held only in a local
    // variable, the server would be gone by then.
    h.media_server = std::move(held);
    h.player_media = session;
    h.player_gap_told = false;
    // Opening takes time, so a guard that was valid at step 2 may have run out meanwhile. The
    // check comes after the host's fields are set, so the expiry works on the complete lesson, and
    // the caller gets a message although the player did open.
    if (!content::session_guard_is_valid(ticket.binding, h.clocks.monotonic())) {  // 11
        expire_lesson_session_if_due(h);
        return std::string(kBindingChanged);
    }
    return std::nullopt;
}

}  // namespace velqa::accounthost
