#pragma once

#include <atomic>

// Holds the one-mover-at-a-time flag for the life of one move.
class MoverSlot {
public:
  explicit MoverSlot(std::atomic<bool>& flag) : m_flag(flag) {
    bool expected = false;
    m_held = m_flag.compare_exchange_strong(expected, true);
  }
  ~MoverSlot() {
    if (m_held) m_flag = false;
  }
  MoverSlot(const MoverSlot&) = delete;
  MoverSlot& operator=(const MoverSlot&) = delete;
  bool Held() const { return m_held; }

private:
  std::atomic<bool>& m_flag;
  bool m_held;
};
