// Typed per-id memory of the interface: what must outlive a frame (open sheets, dialog
// state, footer tabs) lives here under ids made of a fixed part name and a key. A value
// is found only under the type it was stored with; a lookup with another type sees none.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velqa::ui {

using Id = std::uint64_t;

// FNV-1a over the part name, a separator and the key.
Id make_id(std::string_view part, std::string_view key);
Id make_id(std::string_view part, std::uint64_t key);

class IdTypeMap {
public:
    template <class T>
    T* get(Id id) {
        auto it = map_.find(id);
        if (it == map_.end() || it->second.tag != tag<T>()) return nullptr;
        return static_cast<T*>(it->second.value.get());
    }
    template <class T>
    void insert(Id id, T value) {
        map_.insert_or_assign(id, Slot{tag<T>(), Ptr(new T(std::move(value)), &destroy<T>)});
    }
    // The stored value, or `make()` stored first when there is none of this type.
    template <class T, class F>
    T& get_or_insert_with(Id id, F&& make) {
        if (T* v = get<T>(id)) return *v;
        insert<T>(id, make());
        return *get<T>(id);
    }
    // True when a value was stored under `id` (of any type).
    bool remove(Id id) { return map_.erase(id) > 0; }
    void clear() { map_.clear(); }
    std::size_t size() const { return map_.size(); }

private:
    using Ptr = std::unique_ptr<void, void (*)(void*)>;
    struct Slot {
        const void* tag;
        Ptr value;
    };
    template <class T>
    static const void* tag() {
        static const char t = 0;
        return &t;
    }
    template <class T>
    static void destroy(void* p) {
        delete static_cast<T*>(p);
    }
    std::unordered_map<Id, Slot> map_;
};

}  // namespace velqa::ui
