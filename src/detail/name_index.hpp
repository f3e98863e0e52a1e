// Name -> position maps for merging and overrides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "detail/node_pool.hpp"

namespace lumox_detail {

/// The words a name is hashed from, read once: names of up to 16 bytes
/// (most of them) are two overlapping loads (or three single bytes), and the
/// same words tell whether the name holds a slash.
struct NameWords {
    std::uint64_t a = 0, b = 0;
    std::size_t size = 0;
    const char* data = nullptr;

    [[gnu::always_inline]] explicit NameWords(std::string_view name) : size(name.size()), data(name.data()) {
        const char* p = name.data();
        const std::size_t n = name.size();
        if (n >= 8) {
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            a = lo | static_cast<std::uint64_t>(hi) << 32;
        } else if (n > 0) {
            auto byte = [p](std::size_t i) {
                return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
            };
            a = byte(0) | byte(n / 2) | byte(n - 1);
        }
    }

    /// Whether the name holds a slash.
    bool has_slash() const {
        auto in_word = [](std::uint64_t w) {
            w ^= 0x2f2f2f2f2f2f2f2full;  // a slash becomes a zero byte
            return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
        };
        if (size <= 16) [[likely]]
            return in_word(a) || (size > 8 && in_word(b));
        return std::string_view(data, size).find('/') != std::string_view::npos;
    }

    /// 64 well-mixed bits of the name: its low bits place it in a table,
    /// its high bits in a short list's bit set.
    [[gnu::always_inline]] std::uint64_t hash() const {
        // Each word is multiplied by a constant of its own: no value of one
        // word makes the others count for nothing.
        std::uint64_t h = mix(a ^ size, 0xa0761d6478bd642full) ^ mix(b, 0xe7037ed1a0b428dbull);
        if (size > 16) [[unlikely]] {
            // The middle words (the first and last are in a and b).
            for (std::size_t i = 8; i + 8 < size; i += 8) {
                std::uint64_t w;
                std::memcpy(&w, data + i, 8);
                h = mix(h ^ w, 0x8ebc6af09c88c6e3ull);
            }
        }
        return h;
    }

    static std::uint64_t mix(std::uint64_t x, std::uint64_t y) {
        const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
        return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
    }
};

[[gnu::always_inline]] inline std::uint64_t hash_name(std::string_view name) { return NameWords(name).hash(); }

/// Name -> position in one list of items. Slots are 8 bytes, 32 bits of the
/// name's hash and the position; the name itself is read through the item
/// at that position (`name_at(pos)`, given by the caller), so the table
/// keeps no text and a probe touches one cache line in most cases. The
/// table starts at a size that fits the count it is told to expect (in the
/// object itself when small) and grows fourfold when three quarters full
/// (rehashing needs no names; growing by four rehashes a name about a third
/// as often as doubling would, for at most 43 bytes per name).
class NameIndex {
public:
    explicit NameIndex(std::size_t expected = 0) { allocate(expected); }
    ~NameIndex() { drop_heap(); }
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    bool empty() const { return count_ == 0; }

    /// The position stored for `name` (`h` its hash_name); when there is
    /// none, stores `pos` for it and returns null.
    template <class NameAt>
    [[gnu::always_inline]] std::uint32_t* find_or_insert(std::string_view name, std::uint64_t h, std::size_t pos,
                                                         NameAt&& name_at) {
        const auto tag = static_cast<std::uint32_t>(h);
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.pos == kEmpty) {
                if (pos >= kEmpty) throw std::length_error("lumox: too many children");
                s = Slot{tag, static_cast<std::uint32_t>(pos)};
                if (++count_ * 4 > (mask_ + 1) * 3) grow();
                return nullptr;
            }
            if (s.tag == tag && name_at(s.pos) == name) return &s.pos;
        }
    }

    /// The position stored for `name` (`h` its hash_name), or null.
    template <class NameAt>
    const std::uint32_t* find(std::string_view name, std::uint64_t h, NameAt&& name_at) const {
        const auto tag = static_cast<std::uint32_t>(h);
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.pos == kEmpty) return nullptr;
            if (s.tag == tag && name_at(s.pos) == name) return &s.pos;
        }
    }

    template <class NameAt>
    std::uint32_t* find(std::string_view name, std::uint64_t h, NameAt&& name_at) {
        return const_cast<std::uint32_t*>(std::as_const(*this).find(name, h, name_at));
    }

    /// Whether a position is stored for `name` (`h` its hash_name).
    template <class NameAt>
    bool contains(std::string_view name, std::uint64_t h, NameAt&& name_at) const {
        return find(name, h, name_at) != nullptr;
    }

    /// Stores `pos` for a name known to be absent, by its hash alone.
    void insert_new(std::uint64_t h, std::size_t pos) {
        if (pos >= kEmpty) throw std::length_error("lumox: too many children");
        place(Slot{static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(pos)});
        if (++count_ * 4 > (mask_ + 1) * 3) grow();
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        std::uint32_t tag;
        std::uint32_t pos;
    };

    void allocate(std::size_t expected) {
        std::size_t size = kInline;
        while (size * 3 < expected * 4 + 4) size *= 2;
        allocate_slots(size);
    }
    void allocate_slots(std::size_t size) {
        if (size == kInline) {
            slots_ = inline_;
        } else {
            heap_ = static_cast<Slot*>(allocate_block(size * sizeof(Slot)));
            slots_ = heap_;
        }
        std::memset(static_cast<void*>(slots_), 0xff, size * sizeof(Slot));
        mask_ = size - 1;
    }
    void place(Slot slot) {
        std::size_t i = slot.tag & mask_;
        while (slots_[i].pos != kEmpty) i = (i + 1) & mask_;
        slots_[i] = slot;
    }
    [[gnu::noinline]] void grow() {
        const std::size_t old_size = mask_ + 1;
        Slot kept[kInline];
        Slot* const old_heap = heap_;
        const Slot* old = old_heap ? old_heap : static_cast<const Slot*>(std::memcpy(kept, inline_, sizeof kept));
        heap_ = nullptr;
        try {
            allocate_slots(old_size * 4);
        } catch (...) {
            heap_ = old_heap;  // still the table's: the destructor gives it back
            throw;
        }
        for (std::size_t i = 0; i < old_size; ++i)
            if (old[i].pos != kEmpty) place(old[i]);
        if (old_heap) free_block(old_heap, old_size * sizeof(Slot));
    }
    void drop_heap() noexcept {
        if (heap_) free_block(heap_, (mask_ + 1) * sizeof(Slot));
    }

    static constexpr std::size_t kInline = 16;
    Slot* slots_;
    Slot* heap_ = nullptr;  // from allocate_block() when larger than inline_
    Slot inline_[kInline];
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

}  // namespace lumox_detail
