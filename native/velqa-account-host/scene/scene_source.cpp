/*
 * Turns a verified release into the table in which playback looks objects up, and fetches object
 * bytes through that release. make_scene_source copies what it needs from the borrowed document
 * and sorts it by object number, the order find_scene_object's binary search depends on. Byte
 * requests go to the release, where they may wait until scene_source_release_waiters ends them.
 */
#include "velqa-account-host/scene/scene_source.hpp"

#include <algorithm>

#include "velqa-content/stored_object.hpp"

namespace velqa::accounthost {

std::shared_ptr<SceneSource> make_scene_source(content::SceneReleaseHandle release, base::JobToken token) {
    auto source = std::make_shared<SceneSource>();
    source->token = std::move(token);
    // A closed session lends no scene: the table stays empty and the length 0.
    const auto scene = release ? content::borrow_scene(*release) : std::unexpected(content::kSceneSessionClosed);
    if (scene) {
        const lesson::SceneDocument& doc = (*scene)->document;
        source->length = doc.total_ticks;
        // An object that is neither audio nor image gets no entry, so looking up its number
        // returns null.
        for (const lesson::SceneObject& o : doc.objects) {
            if (const lesson::SceneAudio* a = o.audio()) {
                SceneAudioSegment s;
                s.start = a->start;
                s.end = a->end;
                s.decode_start = a->decode_from;
                s.priming = a->lead_in;
                s.padding = a->trail;
                s.codec = a->codec;
                s.sample_rate = a->sample_rate;
                s.channels = a->channels;
                s.config = a->config;
                s.object = o.number;
                source->objects.emplace_back(std::move(s));
            } else if (const lesson::SceneImage* i = o.image()) {
                source->objects.emplace_back(SceneImageEntry{i->width, i->height, i->format, o.number});
            }
        }
        // Document order need not be number order: numbers 7, 2, 5 become 2, 5, 7.
        std::stable_sort(source->objects.begin(), source->objects.end(),
                         [](const auto& a, const auto& b) { return scene_object_index(a) < scene_object_index(b); });
    }
    source->release = std::move(release);
    return source;
}

std::uint32_t scene_object_index(const SceneObjectEntry& entry) {
    return std::visit([](const auto& e) { return e.object; }, entry);
}

const SceneObjectEntry* find_scene_object(const SceneSource& source, std::uint32_t index) {
    const auto it = std::lower_bound(source.objects.begin(), source.objects.end(), index,
                                     [](const SceneObjectEntry& e, std::uint32_t n) { return scene_object_index(e) < n; });
    // The search stops at the first entry not below the index, so a missing 4 among 2, 5, 7 lands
    // on 5 and has to be rejected.
    return it != source.objects.end() && scene_object_index(*it) == index ? &*it : nullptr;
}

bool scene_source_live(const SceneSource& source) { return base::job_token_live(source.token); }

std::optional<SceneObjectBytes> request_scene_object_bytes(SceneSource& source, std::uint32_t index) {
    if (!source.release) return std::nullopt;
    auto stored = content::request_scene_object(*source.release, index);
    // Two separate cases: the request can fail, or succeed with an empty handle.
    if (!stored || !*stored) return std::nullopt;
    const auto inner = content::decode_opaque_v2(**stored);
    if (!inner) return std::nullopt;
    return SceneObjectBytes{*stored, *inner};
}

void scene_source_release_waiters(SceneSource& source) {
    if (source.release) content::release_scene_object_reads(*source.release);
}

}  // namespace velqa::accounthost
