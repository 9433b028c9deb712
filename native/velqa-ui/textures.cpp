/*
 * Keeps a reference-counted table of textures and a queue of changes for the renderer. Loading
 * adds an entry and an upload and returns the first handle; handles then raise and lower the
 * count, and the last release swaps any waiting upload for a free. take_delta hands over the queue
 * and leaves it empty, so each change is delivered once. Handles check a weak token before
 * touching the manager, which lets them outlive it.
 */
#include "velqa-ui/textures.hpp"

#include <algorithm>
#include <utility>

namespace velqa::ui {

TextureHandle::TextureHandle(TextureManager* m, TextureId id) : manager_(m), id_(id) {
    if (manager_) {
        manager_alive_ = manager_->alive_;
        manager_->retain(id_);
    }
}
TextureHandle::TextureHandle(const TextureHandle& o)
    : manager_(o.manager_), manager_alive_(o.manager_alive_), id_(o.id_) {
    if (TextureManager* m = live_manager()) m->retain(id_);
}
// The new reference is taken before the old one is dropped, so between two handles of one texture
// the count goes 2, 3, 2 and never dips.
TextureHandle& TextureHandle::operator=(const TextureHandle& o) {
    if (this != &o) {
        if (TextureManager* m = o.live_manager()) m->retain(o.id_);
        release();
        manager_ = o.manager_;
        manager_alive_ = o.manager_alive_;
        id_ = o.id_;
    }
    return *this;
}
// The reference changes hands without touching the count; the emptied source then releases
// nothing.
TextureHandle::TextureHandle(TextureHandle&& o) noexcept
    : manager_(o.manager_), manager_alive_(std::move(o.manager_alive_)), id_(o.id_) {
    o.manager_ = nullptr;
    o.id_ = 0;
}
TextureHandle& TextureHandle::operator=(TextureHandle&& o) noexcept {
    if (this != &o) {
        release();
        manager_ = o.manager_;
        manager_alive_ = std::move(o.manager_alive_);
        id_ = o.id_;
        o.manager_ = nullptr;
        o.id_ = 0;
    }
    return *this;
}
TextureHandle::~TextureHandle() { release(); }

// The raw pointer may dangle, so it is used only through this check. An empty handle has an
// expired token too, which makes its calls do nothing.
TextureManager* TextureHandle::live_manager() const { return manager_alive_.expired() ? nullptr : manager_; }

void TextureHandle::release() {
    if (TextureManager* m = live_manager()) m->release(id_);
    manager_ = nullptr;
    manager_alive_.reset();
    id_ = 0;
}

void TextureHandle::set(ImageRgba image) {
    if (TextureManager* m = live_manager()) m->replace(id_, std::move(image));
}

// The entry starts at zero references and the returned handle makes it one, so discarding the
// result frees the texture at once. Ids only count up and are not reused.
TextureHandle TextureManager::load(std::string name, ImageRgba image, TextureOptions options) {
    const TextureId id = next_++;
    // The name is copied here before the next line moves it away.
    live_[id] = Entry{name, options, 0};
    pending_.set.push_back({id, std::move(name), std::make_shared<const ImageRgba>(std::move(image)), options});
    return TextureHandle(this, id);
}

void TextureManager::set_font_image(ImageRgba image) {
    // Only the newest atlas needs uploading. It has no entry in live_, so it is not counted there
    // and handles cannot free it.
    std::erase_if(pending_.set, [](const TextureSet& s) { return s.id == kFontTexture; });
    pending_.set.push_back(
        {kFontTexture, "font-atlas", std::make_shared<const ImageRgba>(std::move(image)), TextureOptions{}});
}

// The pointer is good until the last handle to that texture goes.
const std::string* TextureManager::name_of(TextureId id) const {
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : &it->second.name;
}

void TextureManager::retain(TextureId id) {
    auto it = live_.find(id);
    if (it != live_.end()) ++it->second.refs;
}

void TextureManager::release(TextureId id) {
    auto it = live_.find(id);
    // With two handles the first release stops here at 1; the second reaches 0 and carries on to
    // the removal.
    if (it == live_.end() || --it->second.refs > 0) return;
    live_.erase(it);
    // An upload still pending is dropped; the renderer ignores a free of an id it never saw.
    std::erase_if(pending_.set, [id](const TextureSet& s) { return s.id == id; });
    pending_.free.push_back(id);
}

void TextureManager::replace(TextureId id, ImageRgba image) {
    auto it = live_.find(id);
    if (it == live_.end()) return;
    // Keeps at most one waiting upload per id, under the same name and options.
    std::erase_if(pending_.set, [id](const TextureSet& s) { return s.id == id; });
    pending_.set.push_back(
        {id, it->second.name, std::make_shared<const ImageRgba>(std::move(image)), it->second.options});
}

TexturesDelta TextureManager::take_delta() { return std::exchange(pending_, TexturesDelta{}); }

}  // namespace velqa::ui
