// A process-wide table of handles: values by key behind one mutex. The
// tables of engine instances, of reaction modules and of the call
// interface's per-module state have this shape, and one locking rule: every
// read and every change of a table takes its mutex, for that operation only.
// Nothing is called back while the mutex is held, except the change given to
// update(), which must not use the table itself.
//
// A table outlives everything it holds: it is made on first use with new and
// never destroyed (the destructor is deleted, so no table can be a static or
// automatic object). An instance held by a static object is destroyed after
// the end of main, in an order the program does not choose, and still finds
// its table when it removes itself. The usual form:
//
//   HandleRegistry<int, Thing*>& things() {
//     static auto* const table = new HandleRegistry<int, Thing*>();
//     return *table;
//   }
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

namespace kestrim {

template <class Key, class Value>
class HandleRegistry {
 public:
  HandleRegistry() = default;
  ~HandleRegistry() = delete;
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // Enters value under the next number of the table's own counter (0, 1,
  // 2 ...) and returns the number; numbers are never given twice.
  Key add(Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key = next_++;
    entries_.emplace(key, std::move(value));
    return key;
  }

  // Enters value under key, replacing what the key held.
  void put(const Key& key, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.insert_or_assign(key, std::move(value));
  }

  // Enters value under key unless the key is taken; whether it was entered.
  bool insert(const Key& key, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.try_emplace(key, std::move(value)).second;
  }

  // A copy of the value under key, or absent.
  Value find(const Key& key, Value absent = Value{}) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(key);
    return found == entries_.end() ? absent : found->second;
  }

  // Removes the entry of key and returns its value, or absent when there was
  // none: of two threads taking the same key, one gets the value.
  Value take(const Key& key, Value absent = Value{}) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return absent;
    Value value = std::move(found->second);
    entries_.erase(found);
    return value;
  }

  // Removes the entry of key while it holds value; whether it did.
  bool erase_if_holds(const Key& key, const Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end() || !(found->second == value)) return false;
    entries_.erase(found);
    return true;
  }

  // Removes the entry of key; whether there was one.
  bool erase(const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.erase(key) > 0;
  }

  // Calls change(value) on the entry of key, made from Value{} when absent,
  // under the mutex.
  template <class Change>
  void update(const Key& key, Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(entries_[key]);
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  Key next_{};
  std::map<Key, Value> entries_;
};

}  // namespace kestrim
