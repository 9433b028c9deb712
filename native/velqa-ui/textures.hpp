// Interface textures registered by name. A handle counts its copies; when the last one
// goes the texture is queued for freeing. Each frame hands the renderer what to upload
// (`set`, before drawing) and what to drop (`free`, after drawing). Images are stored
// unmultiplied; the renderer premultiplies them on upload. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velqa::ui {

using TextureId = std::uint64_t;
// The font atlas; user textures start above it. 0 is never a texture.
inline constexpr TextureId kFontTexture = 1;

struct ImageRgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // unmultiplied, row 0 on top
    // 1: one coverage byte per pixel, meaning white at that alpha (the font atlas); the
    // renderer keeps it as a one-channel texture, a quarter of the memory.
    std::uint8_t channels = 4;
};

struct TextureOptions {
    bool linear = true;  // linear filtering, clamp-to-edge, no mipmaps: the interface's rule
    bool clamp = true;
};

struct TextureSet {
    TextureId id = 0;
    std::string name;
    std::shared_ptr<const ImageRgba> image;
    TextureOptions options;
};

struct TexturesDelta {
    std::vector<TextureSet> set;
    std::vector<TextureId> free;
    bool empty() const { return set.empty() && free.empty(); }
};

class TextureManager;

class TextureHandle {
public:
    TextureHandle() = default;
    TextureHandle(TextureManager* m, TextureId id);
    TextureHandle(const TextureHandle& o);
    TextureHandle& operator=(const TextureHandle& o);
    TextureHandle(TextureHandle&& o) noexcept;
    TextureHandle& operator=(TextureHandle&& o) noexcept;
    ~TextureHandle();
    TextureId id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    // Replaces the image; uploaded with the next frame.
    void set(ImageRgba image);

private:
    void release();
    TextureManager* live_manager() const;
    TextureManager* manager_ = nullptr;
    // The manager's life: a handle kept past it (a screen's state past its window) lets go of nothing.
    std::weak_ptr<const bool> manager_alive_;
    TextureId id_ = 0;
};

class TextureManager {
public:
    TextureManager() = default;
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    TextureHandle load(std::string name, ImageRgba image, TextureOptions options = {});
    // Font atlas upload (under kFontTexture, never freed by handles).
    void set_font_image(ImageRgba image);
    std::size_t live_count() const { return live_.size(); }
    const std::string* name_of(TextureId id) const;
    TexturesDelta take_delta();

private:
    friend class TextureHandle;
    void retain(TextureId id);
    void release(TextureId id);
    void replace(TextureId id, ImageRgba image);
    struct Entry {
        std::string name;
        TextureOptions options;
        std::uint32_t refs = 0;
    };
    std::unordered_map<TextureId, Entry> live_;
    TextureId next_ = kFontTexture + 1;
    TexturesDelta pending_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace velqa::ui
