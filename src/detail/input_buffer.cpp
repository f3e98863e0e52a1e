// Input buffers: anonymous mappings that grow in place and shrink from the
// front.
#include "detail/input_buffer.hpp"

#include "detail/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

// Builds with checks make the pages given back unreadable, so that a read
// of them faults instead of seeing zeros.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
#define LUMOX_CHECK_RELEASED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMOX_CHECK_RELEASED 1
#endif
#endif
#ifndef LUMOX_CHECK_RELEASED
#define LUMOX_CHECK_RELEASED 0
#endif

namespace lumox_detail {

namespace {

std::size_t page_size() {
    static const std::size_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<std::size_t>(s) : std::size_t{4096};
    }();
    return size;
}

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Large texts ask for huge pages (only advice): a 2 MiB page costs one fault
// where 4 KiB pages cost 512.
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;

char* map_bytes(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (size >= kHugeFrom) ::madvise(p, size, MADV_HUGEPAGE);
#endif
    return static_cast<char*>(p);
}

}  // namespace

InputBuffer::~InputBuffer() { unmap(); }

InputBuffer::InputBuffer(InputBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      released_(std::exchange(other.released_, 0)) {}

InputBuffer& InputBuffer::operator=(InputBuffer&& other) noexcept {
    if (this != &other) {
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        released_ = std::exchange(other.released_, 0);
    }
    return *this;
}

void InputBuffer::unmap() noexcept {
    if (data_) ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = capacity_ = mapped_ = released_ = 0;
}

bool InputBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_ && data_) return true;
    if (capacity > static_cast<std::size_t>(-1) / 2) return false;
    const std::size_t want = round_up(capacity + kPadding, page_size());
    if (!data_) {
        char* p = map_bytes(want);
        if (!p) return false;
        data_ = p;
    } else {
        void* moved = MAP_FAILED;
#ifdef MREMAP_MAYMOVE
        // The pages move with their page tables: nothing is copied. A buffer
        // with pages given back in a build with checks lies in two mappings,
        // which this refuses; the copy below serves it.
        moved = ::mremap(data_, mapped_, want, MREMAP_MAYMOVE);
#endif
        if (moved != MAP_FAILED) {
            data_ = static_cast<char*>(moved);
        } else {
            char* p = map_bytes(want);
            if (!p) return false;
            // The pages given back stay given back: they are not copied.
            if (size_ > released_) std::memcpy(p + released_, data_ + released_, size_ - released_);
            ::munmap(data_, mapped_);
            data_ = p;
#if LUMOX_CHECK_RELEASED
            if (released_) ::mprotect(p, released_, PROT_NONE);
#endif
        }
    }
    mapped_ = want;
    capacity_ = want - kPadding;
    return true;
}

void InputBuffer::set_size(std::size_t size) {
    size_ = size < capacity_ ? size : capacity_;
    if (data_) std::memset(data_ + size_, 0, kPadding);
}

bool InputBuffer::append(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) {
        std::size_t grown = capacity_ + capacity_ / 2;
        if (grown < size_ + bytes.size()) grown = size_ + bytes.size();
        if (!reserve(grown)) return false;
    }
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    set_size(size_ + bytes.size());
    return true;
}

void InputBuffer::release_before(const char* p, std::size_t step) noexcept {
    if (!data_ || p < data_ + released_) return;
    // Whole pages, and whole huge pages where the buffer may have them: a
    // huge page given back in part stays in memory until the system splits
    // it.
    const std::size_t grain = mapped_ >= kHugeFrom ? kHugePage : page_size();
    const auto start = reinterpret_cast<std::uintptr_t>(data_);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) / grain * grain;
    if (at <= start + released_) return;
    const std::size_t upto = at - start;
    if (upto - released_ < step) return;
#if LUMOX_CHECK_RELEASED
    ::mprotect(data_ + released_, upto - released_, PROT_NONE);
#endif
    ::madvise(data_ + released_, upto - released_, MADV_DONTNEED);
    released_ = upto;
}

}  // namespace lumox_detail
