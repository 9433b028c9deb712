// Preparing a video lesson's media: the media metadata (verified), the video's release index,
// the playlist and the lesson bundle (the package) read through the object cache, and a media
// session over the cache, the local store and the environment's mirrors whose storing
// operation keeps the whole revision on this device. With the service out of reach and the
// revision stored whole, the stored release is verified again and served with downloads off.
// A guest's lesson (no object cache) reads the playlist and the package from the mirrors
// into memory and plays from the mirrors alone: nothing is read from or written to a cache,
// and its session cannot be stored. Runs on the prepare job's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-store-net/media/metadata.hpp"
#include "velqa-store-net/media/offline_cache.hpp"

namespace velqa::storenet {

// The download mirrors of an environment: the local service's object route, none known for
// the others yet.
std::vector<std::string> media_mirrors_for_base_url(std::string_view base_url);

struct LessonMediaContext {
    std::string base_url;
    EnvironmentKeys trusted_keys;
    CacheContext cache;  // without the cache: its token, account and pending changes only
    bool uses_cache = true;  // false: a guest's lesson, neither read from nor kept in a cache
    std::vector<std::string> mirrors;
    content::SessionGuard guard;
    std::shared_ptr<const HttpAgent> agent;  // for the mirrors; one is made when none is given
};

// What to prepare, as the catalog names it (ids as canonical upper-case text).
struct LessonMediaRequest {
    std::string lesson_ref;
    std::string item_id;
    std::string video_id;
    std::uint32_t asset_rev = 0;
    std::uint32_t number = 0;
};

struct PreparedLessonMedia {
    std::shared_ptr<const MediaReleaseRecord> record;
    std::vector<std::uint8_t> package;  // the lesson bundle's bytes; empty without one
    std::string playlist;
    std::uint64_t duration_ms = 0;
    std::uint64_t player_open_ticket = 0;
    std::shared_ptr<MediaSession> session;
    bool offline = false;  // served from the stored copy, downloads off
};

// Errors: 0 a request whose ids do not read, 3 stopped, 5 no usable verification data (a
// refused reply, a release or index that fails), 6 the service out of reach with no whole
// copy here (code32: the call's kind, status in the one-byte code's place when there is one),
// 7/13 the playlist or the package neither stored nor fetchable, 9/x from storing them.
std::expected<PreparedLessonMedia, MediaJobError> prepare_lesson_media(const LessonMediaContext& context,
                                                                       const LessonMediaRequest& request);

}  // namespace velqa::storenet
