// Page-granular buffers: mmap, grown by mremap, filled ahead by MADV_POPULATE_WRITE, huge
// pages on request.
#include "xls/PageBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace xls {
namespace {

// Manages one private anonymous mapping that grows by doubling from this size. Reserve must come
// first, since Populate and PreferHugePages do nothing without a mapping, and PreferHugePages must
// precede Populate. m_populated never exceeds m_capacity.
constexpr size_t kMinBytes = size_t{16} << 10;
constexpr size_t kPopulateStep = size_t{256} << 10;  // a page fault each 4 KiB costs far more

size_t PageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  // Without this test a self-move would unmap the buffer's own memory.
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_populated = std::exchange(other.m_populated, 0);
  }
  return *this;
}

void PageBuffer::Reserve(size_t bytes) {
  if (bytes <= m_capacity) return;
  size_t capacity = m_capacity ? m_capacity : kMinBytes;
  while (capacity < bytes) {
    // Stops before doubling, or the page rounding below, could overflow size_t.
    if (capacity > (~size_t{0} >> 2)) throw std::bad_alloc();
    capacity *= 2;
  }
  const size_t page = PageSize();
  capacity = (capacity + page - 1) / page * page;
  void* data;
  if (m_data) {
    // The mapping may move, so pointers taken from Data() earlier are invalid afterwards. On
    // failure the old mapping and the members stay as they were.
    data = mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
  } else {
    data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  if (data == MAP_FAILED) throw std::bad_alloc();
  m_data = static_cast<char*>(data);
  m_capacity = capacity;
}

void PageBuffer::Populate(size_t bytes) {
  if (bytes <= m_populated || !m_data) return;
  // 300,000 bytes round up to 524,288, unless the capacity is smaller.
  size_t end = std::min(m_capacity, (bytes + kPopulateStep - 1) / kPopulateStep * kPopulateStep);
  const size_t page = PageSize();
  // madvise needs a page-aligned start.
  const size_t start = m_populated / page * page;
#ifdef MADV_POPULATE_WRITE
  madvise(m_data + start, end - start, MADV_POPULATE_WRITE);  // an older kernel refuses: no harm
#endif
  // Advances even if the kernel refused, so the same range is not requested again.
  m_populated = end;
}

void PageBuffer::PreferHugePages() {
#ifdef MADV_HUGEPAGE
  if (m_data && m_populated == 0) madvise(m_data, m_capacity, MADV_HUGEPAGE);  // advice: may be refused
#endif
}

void PageBuffer::Release() {
  if (m_data) munmap(m_data, m_capacity);
  m_data = nullptr;
  m_capacity = 0;
  m_populated = 0;
}

}  // namespace xls
