/*
 * Builds each device buffer in two steps: effects are rendered in mono blocks and pulled through
 * SDL's converter, then the attached scene callback's samples are added on top. The scene device
 * and its streams are thin handles that share ownership of the mix, so it lives as long as any of
 * them. Attach and detach swap the callback under the mutex that the second step holds.
 */
#include "velqa-shell-desktop/platform/output_mix.hpp"

#include <algorithm>

#include "velqa-shell-desktop/platform/audio_samples.hpp"

namespace velqa::shell {

namespace {

// Effects are rendered in blocks of this many 44,100 Hz frames (about 12 ms).
constexpr std::size_t kEffectsBlock = 512;

// The scene's stream on the mix: dropping it detaches its callback.
class MixSceneStream final : public accounthost::SceneOutputStream {
public:
    MixSceneStream(std::shared_ptr<OutputMix> mix, std::uint64_t id) : mix_(std::move(mix)), id_(id) {}
    ~MixSceneStream() override { mix_->detach(id_); }

private:
    std::shared_ptr<OutputMix> mix_;
    std::uint64_t id_;
};

class MixSceneDevice final : public accounthost::SceneOutputDevice {
public:
    explicit MixSceneDevice(std::shared_ptr<OutputMix> mix) : mix_(std::move(mix)) {}
    std::expected<std::vector<accounthost::SceneOutputConfig>, std::string> output_configs() override {
        return std::vector<accounthost::SceneOutputConfig>{{kOutputChannels, kOutputRate, kOutputRate, true}};
    }
    std::expected<std::unique_ptr<accounthost::SceneOutputStream>, std::string> open_stream(
        std::uint32_t channels, accounthost::SceneOutputCallback callback) override;

private:
    std::shared_ptr<OutputMix> mix_;
};

}  // namespace

std::expected<std::unique_ptr<accounthost::SceneOutputStream>, std::string> MixSceneDevice::open_stream(
    std::uint32_t channels, accounthost::SceneOutputCallback callback) {
    // Refused before attaching, so a wrong channel count leaves the current stream playing.
    if (channels != kOutputChannels) return std::unexpected(std::string("the program's output is stereo"));
    const std::uint64_t id = mix_->attach(std::move(callback));
    return std::unique_ptr<accounthost::SceneOutputStream>(std::make_unique<MixSceneStream>(mix_, id));
}

std::shared_ptr<OutputMix> OutputMix::create(std::function<void(std::span<float>)> effects) {
    // The constructor is private, which rules out make_shared; shared ownership is still required
    // because scene_device calls shared_from_this.
    std::shared_ptr<OutputMix> mix(new OutputMix());
    mix->effects_ = std::move(effects);
    mix->convert_ = SDL_NewAudioStream(AUDIO_F32SYS, 1, int(kMixRate), AUDIO_F32SYS, Uint8(kOutputChannels),
                                       int(kOutputRate));
    if (!mix->convert_) return nullptr;
    mix->mono_.assign(kEffectsBlock, 0.0f);
    return mix;
}

OutputMix::~OutputMix() {
    if (convert_) SDL_FreeAudioStream(convert_);
}

std::shared_ptr<accounthost::SceneOutputDevice> OutputMix::scene_device() {
    return std::make_shared<MixSceneDevice>(shared_from_this());
}

std::uint64_t OutputMix::attach(accounthost::SceneOutputCallback callback) {
    std::lock_guard lock(scene_mu_);
    scene_ = std::move(callback);
    // Ids only grow, which lets detach recognise a stale stream: if A gets 1 and B then gets 2,
    // dropping A calls detach(1), 1 differs from 2, and B plays on.
    return ++scene_id_;
}

void OutputMix::detach(std::uint64_t id) {
    // Outlives the locked block, so the callback and whatever it captured are destroyed without
    // holding up the device thread.
    accounthost::SceneOutputCallback gone;
    {
        std::lock_guard lock(scene_mu_);
        if (id != scene_id_) return;  // a newer stream took its place
        gone = std::move(scene_);
        scene_ = nullptr;
    }
}

void OutputMix::pull(std::span<float> out, std::uint64_t now_ns) {
    // The effects, converted to the device's format; whatever the converter holds beyond this
    // buffer waits for the next pull.
    const int want = int(out.size() * sizeof(float));
    // Sizes here are bytes. A 1024-frame stereo buffer wants 8192; one block of 512 frames becomes
    // about 557 at 48 kHz, so at least two blocks are needed. The limit of 64 turns keeps the
    // device thread from looping endlessly if the converter yields too little.
    for (int i = 0; i < 64 && SDL_AudioStreamAvailable(convert_) < want; ++i) {
        effects_(mono_);
        if (SDL_AudioStreamPut(convert_, mono_.data(), int(mono_.size() * sizeof(float))) != 0) break;
    }
    const int got = std::max(SDL_AudioStreamGet(convert_, out.data(), want), 0);
    // A short or failed read (counted as 0 bytes) leaves silence in the rest, never old buffer
    // content.
    std::fill(out.begin() + got / int(sizeof(float)), out.end(), 0.0f);

    std::lock_guard lock(scene_mu_);
    if (!scene_) return;
    // Grows only, so once the largest buffer size has been seen this no longer allocates on the
    // device thread.
    if (scene_buf_.size() < out.size()) scene_buf_.resize(out.size());
    const std::span<float> scene(scene_buf_.data(), out.size());
    // Length of this buffer in nanoseconds: 1024 frames at 48 kHz give 21,333,333.
    const std::uint64_t buffer_ns = std::uint64_t(out.size() / kOutputChannels) * 1'000'000'000ull / kOutputRate;
    // A failed scene stream is the clock's to notice (it stops itself); the mix goes on.
    (void)scene_(scene, kOutputChannels, accounthost::SceneOutputTimes{now_ns, now_ns + buffer_ns});
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::clamp(out[i] + scene[i], -1.0f, 1.0f);
}

}  // namespace velqa::shell
