// An insertion-ordered map: a new key goes to the end; assigning to a key that
// is already present replaces its value and keeps its place.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace draftsrt {

template <class Key, class Value>
class OrderedMap {
 public:
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& [key, value] : entries) assign(key, value);
  }

  // A new entry that cannot be stored leaves the map as it was.
  void assign(const Key& key, Value value) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (!inserted) {
      entries_[it->second].second = std::move(value);
      return;
    }
    try {
      entries_.emplace_back(key, std::move(value));
    } catch (...) {
      index_.erase(it);
      throw;
    }
  }

  // The value stored for key, or nullptr.
  const Value* find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  const value_type& front() const { return entries_.front(); }

  void reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<value_type> entries_;
  std::unordered_map<Key, std::size_t> index_;
};

// The subtitles of one draft: SRT time line -> subtitle text, in map order.
using SrtDict = OrderedMap<std::string, std::string>;
// One subtitle map per draft document, in the order of the paths.
using SrtDicts = std::vector<SrtDict>;

}  // namespace draftsrt
