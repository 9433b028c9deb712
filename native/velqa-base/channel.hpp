// A channel between threads: a queue under one mutex with two condition variables,
// bounded (senders wait while it is full) or not. Closing it, from either side, wakes
// everyone: sends then fail with Disconnected and receives drain what is left before
// they report Disconnected. Shared by reference count between the two sides; any number
// of senders and receivers may use one channel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace velqa::base {

enum class SendStatus : std::uint8_t { Sent, Full, Disconnected };
enum class ReceiveStatus : std::uint8_t { Item, Empty, Disconnected };

template <class T>
class Channel {
public:
    // No capacity: unbounded.
    explicit Channel(std::optional<std::size_t> capacity = std::nullopt) : capacity_(capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Waits for room; false when the channel is closed (the item is dropped).
    bool send(T item) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return closed_ || has_room(); });
        if (closed_) return false;
        push_locked(std::move(item));
        return true;
    }
    SendStatus try_send(T item) {
        std::lock_guard lock(mutex_);
        if (closed_) return SendStatus::Disconnected;
        if (!has_room()) return SendStatus::Full;
        push_locked(std::move(item));
        return SendStatus::Sent;
    }
    // Waits for an item; none once the channel is closed and drained.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return pop_locked();
    }
    std::optional<T> try_receive() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }
    // An item into `out`, or Empty (nothing yet) or Disconnected (closed and drained).
    ReceiveStatus try_receive(T& out) {
        std::lock_guard lock(mutex_);
        return take_locked(out);
    }
    // Waits until the deadline at most; Empty means it passed with nothing to take.
    template <class Clock, class Duration>
    ReceiveStatus receive_until(const std::chrono::time_point<Clock, Duration>& deadline, T& out) {
        std::unique_lock lock(mutex_);
        not_empty_.wait_until(lock, deadline, [&] { return closed_ || !items_.empty(); });
        return take_locked(out);
    }
    template <class Rep, class Period>
    ReceiveStatus receive_for(const std::chrono::duration<Rep, Period>& wait, T& out) {
        return receive_until(std::chrono::steady_clock::now() + wait, out);
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        not_full_.notify_all();
        not_empty_.notify_all();
    }
    bool is_closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::optional<std::size_t> capacity() const { return capacity_; }

private:
    bool has_room() const { return !capacity_ || items_.size() < *capacity_; }
    void push_locked(T item) {
        items_.push_back(std::move(item));
        not_empty_.notify_one();
    }
    std::optional<T> pop_locked() {
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return item;
    }
    ReceiveStatus take_locked(T& out) {
        if (auto item = pop_locked()) {
            out = std::move(*item);
            return ReceiveStatus::Item;
        }
        return closed_ ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
    }

    mutable std::mutex mutex_;
    std::condition_variable not_full_, not_empty_;
    std::deque<T> items_;
    const std::optional<std::size_t> capacity_;
    bool closed_ = false;
};

}  // namespace velqa::base
