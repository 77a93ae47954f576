// Memory for the workbook's large arrays (the texts of its string pool, their offsets, the
// lookup of equal texts), taken from the kernel in whole pages rather than from the heap:
// - it grows without copying: the kernel moves the pages (mremap), so a growing array never
//   exists twice, and pages already filled are not touched again;
// - new memory is zero and costs nothing until it is written, and the owner can have the
//   pages it is about to fill made present in one call (Populate), instead of taking a page
//   fault for each of them.
// A buffer holds bytes only; its owner keeps the count of what is in use.
#pragma once

#include <cstddef>

namespace xls {

class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer() { Release(); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  PageBuffer(PageBuffer&& other) noexcept
      : m_data(other.m_data), m_capacity(other.m_capacity), m_populated(other.m_populated) {
    other.m_data = nullptr;
    other.m_capacity = 0;
    other.m_populated = 0;
  }
  PageBuffer& operator=(PageBuffer&& other) noexcept;

  char* Data() { return m_data; }
  const char* Data() const { return m_data; }
  size_t Capacity() const { return m_capacity; }  // bytes
  // Makes room for at least bytes (doubling, so that appending stays cheap); what the buffer
  // held stays, the bytes added are zero. Throws std::bad_alloc when the system has no memory.
  void Reserve(size_t bytes);
  // Makes the pages up to bytes present (a little further, so that callers filling the buffer
  // call this once for many pages). Only a matter of speed: where the system cannot, the pages
  // come when first written.
  void Populate(size_t bytes);
  // Asks for huge pages (2 MiB on x86-64) for the whole buffer: fewer page faults and TLB
  // misses for a large table written all over, whose every page is used anyway.
  void PreferHugePages();
  size_t Populated() const { return m_populated; }  // bytes already present
  void Release();

 private:
  char* m_data = nullptr;
  size_t m_capacity = 0;
  size_t m_populated = 0;
};

}  // namespace xls
