#pragma once

// A list that only grows at its end, whose elements never move: one thread appends while any
// other reads the elements already there without a lock. An element is published by the
// count (released after the element is in place, acquired by the readers), so a reader sees
// every element below the count it read whole. Elements live in blocks of fixed size that are
// never reallocated; the table of blocks is sized once, for more elements than any task holds.
//
// Threading: one writer at a time (push_back, clear); clear only while nobody reads.

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>

namespace vantrel {

template <typename T>
class AppendOnlyList {
 public:
  static constexpr std::size_t kBlock = 1024;
  static constexpr std::size_t kBlocks = 16384;  // 16,777,216 elements

  AppendOnlyList() : blocks_(std::make_unique<std::unique_ptr<T[]>[]>(kBlocks)) {}
  AppendOnlyList(const AppendOnlyList&) = delete;
  AppendOnlyList& operator=(const AppendOnlyList&) = delete;

  std::size_t size() const { return count_.load(std::memory_order_acquire); }
  bool empty() const { return size() == 0; }
  static constexpr std::size_t max_size() { return kBlock * kBlocks; }

  T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  const T& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  T& back() { return (*this)[size() - 1]; }

  // False when the list is full.
  bool push_back(T value) {
    const std::size_t at = count_.load(std::memory_order_relaxed);
    if (at >= max_size()) {
      return false;
    }
    std::unique_ptr<T[]>& block = blocks_[at / kBlock];
    if (!block) {
      block = std::make_unique<T[]>(kBlock);
    }
    block[at % kBlock] = std::move(value);
    count_.store(at + 1, std::memory_order_release);
    return true;
  }

  void clear() {
    for (std::size_t b = 0; b < kBlocks && blocks_[b]; ++b) {
      blocks_[b].reset();
    }
    count_.store(0, std::memory_order_release);
  }

  template <typename List, typename Element>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Element*;
    using reference = Element&;
    Iterator() = default;
    Iterator(List* list, std::size_t at) : list_(list), at_(at) {}
    Element& operator*() const { return (*list_)[at_]; }
    Element* operator->() const { return &(*list_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    List* list_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = Iterator<AppendOnlyList, T>;
  using const_iterator = Iterator<const AppendOnlyList, const T>;

  // The elements there when begin or end is called; later ones are not visited.
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  std::unique_ptr<std::unique_ptr<T[]>[]> blocks_;
  std::atomic<std::size_t> count_{0};
};

}  // namespace vantrel
