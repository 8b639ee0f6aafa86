// An insertion-ordered map: a new key goes to the end; assigning to a key that
// is already present replaces its value and keeps its place.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace draftsrt {

template <class Key, class Value>
class OrderedMap {
  static_assert(std::is_same_v<Key, std::string>, "keys are texts");

 public:
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::deque<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& [key, value] : entries) assign(key, value);
  }
  OrderedMap(const OrderedMap& other) : entries_(other.entries_) { reindex(); }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      reindex();
    }
    return *this;
  }
  // A deque keeps its elements where they are when it moves, so the index's
  // views stay valid.
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  // A new entry that cannot be stored leaves the map as it was.
  void assign(const Key& key, Value value) { assign(Key(key), std::move(value)); }
  void assign(Key&& key, Value value) {
    auto it = index_.find(std::string_view(key));
    if (it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    try {
      index_.emplace(std::string_view(entries_.back().first), entries_.size() - 1);
    } catch (...) {
      entries_.pop_back();
      throw;
    }
  }

  // The value stored for key, or nullptr.
  const Value* find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  const value_type& front() const { return entries_.front(); }

  void reserve(std::size_t n) { index_.reserve(n); }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

 private:
  void reindex() {
    index_.clear();
    index_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(std::string_view(entries_[i].first), i);
  }

  std::deque<value_type> entries_;
  // Views of the keys held in entries_.
  std::unordered_map<std::string_view, std::size_t> index_;
};

// The subtitles of one draft: SRT time line -> subtitle text, in map order.
using SrtDict = OrderedMap<std::string, std::string>;
// One subtitle map per draft document, in the order of the paths.
using SrtDicts = std::vector<SrtDict>;

}  // namespace draftsrt
