#pragma once

#include <atomic>

// One scalar shared between threads: every load and store is a whole value
// with relaxed ordering. Nothing else is promised, and nothing else is needed:
// each reader only polls for the latest value.
template <typename T>
class Shared {
public:
  constexpr Shared(T v = T{}) noexcept : m_v(v) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  operator T() const noexcept { return m_v.load(std::memory_order_relaxed); }
  Shared& operator=(T v) noexcept {
    m_v.store(v, std::memory_order_relaxed);
    return *this;
  }
  T load() const noexcept { return m_v.load(std::memory_order_relaxed); }
  void store(T v) noexcept { m_v.store(v, std::memory_order_relaxed); }

private:
  std::atomic<T> m_v;
};
