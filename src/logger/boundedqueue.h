#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace logger {

// A first-in first-out queue of at most `capacity` items: a push onto a full queue drops the
// oldest item and counts it.
template <typename T> class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // True when an old item made room.
    bool push(T item) {
        bool dropped = false;
        if (items_.size() == capacity_) {
            items_.pop_front();
            ++dropped_;
            dropped = true;
        }
        items_.push_back(std::move(item));
        return dropped;
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    T& front() { return items_.front(); }
    T& at(std::size_t index) { return items_[index]; }
    void pop() { items_.pop_front(); }
    std::uint64_t dropped() const { return dropped_; }

private:
    std::size_t capacity_;
    std::deque<T> items_;
    std::uint64_t dropped_ = 0;
};

} // namespace logger
