// Name -> position maps for merging and overrides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace lumox_detail {

// Name -> position, for the sibling lists of one resolution. Short lists
// (the usual case) are searched linearly, comparing first a word made of the
// name's length and first bytes; long ones get an open-addressing table (one
// allocation, no node per entry).
/// The first eight bytes of a name as one word (zero-padded when shorter):
/// a cheap first comparison before the bytes themselves.
/// Shorter names are read in two overlapping loads (or three single bytes)
/// rather than byte by byte.
inline std::uint64_t prefix_word(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    std::uint64_t k = 0;
    if (n >= 8) {
        std::memcpy(&k, p, 8);
    } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        k = lo | static_cast<std::uint64_t>(hi) << (8 * (n - 4));
    } else if (n > 0) {
        auto byte = [p](std::size_t i) {
            return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        };
        k = byte(0) | byte(n / 2) | byte(n - 1);
    }
    return k;
}

class NameIndex {
public:
    NameIndex() {}  // the short list is not cleared: count_ says what is in it

    /// Forgets every name (keeps the table's room).
    void clear() {
        count_ = 0;
        seen_ = 0;
        table_.clear();
    }

    bool empty() const { return count_ == 0; }

    /// Whether a position is stored for `name`.
    bool contains(std::string_view name) const {
        if (table_.empty()) {
            const std::uint64_t key = key_of(name);
            if (!(seen_ & std::uint64_t{1} << ((key * 0x9e3779b97f4a7c15ull) >> 58))) return false;
            for (std::size_t i = 0; i < count_; ++i)
                if (small_[i].key == key && small_[i].name == name) return true;
            return false;
        }
        const std::size_t h = hash(name);
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = table_[i];
            if (s.pos == kEmpty) return false;
            if (s.hash == h && s.name == name) return true;
        }
    }

    /// The position stored for `name`; when there is none, stores `pos` for
    /// it and returns null.
    std::size_t* find_or_insert(std::string_view name, std::size_t pos) {
        if (table_.empty()) {
            const std::uint64_t key = key_of(name);
            // One bit per key: a name whose bit is not set yet is new.
            const std::uint64_t bit = std::uint64_t{1} << ((key * 0x9e3779b97f4a7c15ull) >> 58);
            if (seen_ & bit) {
                for (std::size_t i = 0; i < count_; ++i)
                    if (small_[i].key == key && small_[i].name == name) return &small_[i].pos;
            }
            seen_ |= bit;
            if (count_ < kShort) {
                small_[count_++] = Entry{key, name, pos};
                return nullptr;
            }
            grow(64);
            for (std::size_t i = 0; i < kShort; ++i) put(small_[i].name, small_[i].pos);
        }
        const std::size_t h = hash(name);
        Slot* s = probe(name, h);
        if (s->pos != kEmpty) return &s->pos;
        *s = Slot{name, h, pos};
        if (++count_ * 2 > table_.size()) grow(table_.size() * 2);
        return nullptr;
    }

    /// Points the entry of `name` (if any) at `name` itself, an equal text
    /// that lasts longer than the one it was stored with.
    void rekey(std::string_view name) {
        if (table_.empty()) {
            const std::uint64_t key = key_of(name);
            for (std::size_t i = 0; i < count_; ++i)
                if (small_[i].key == key && small_[i].name == name) small_[i].name = name;
            return;
        }
        Slot* s = probe(name, hash(name));
        if (s->pos != kEmpty) s->name = name;
    }

private:
    static constexpr std::size_t kShort = 16;
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    struct Entry {
        std::uint64_t key;
        std::string_view name;
        std::size_t pos;
    };
    struct Slot {
        std::string_view name;
        std::size_t hash = 0;
        std::size_t pos = kEmpty;
    };

    static std::uint64_t key_of(std::string_view name) {
        return prefix_word(name) ^ (static_cast<std::uint64_t>(name.size()) << 56);
    }
    // Names are short: a word at a time, mixed after each word and at the end.
    static std::size_t hash(std::string_view name) {
        const char* p = name.data();
        std::size_t n = name.size();
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
            h ^= h >> 31;
        }
        std::uint64_t w = 0;
        if (n > 0 && name.size() >= 8)
            std::memcpy(&w, name.data() + name.size() - 8, 8);  // the last word, overlapping
        else
            for (std::size_t i = 0; i < n; ++i)
                w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        // The last bytes of a name land in the word's high bits: a full mix
        // brings them down to the low bits the table uses.
        h ^= w;
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebull;
        h ^= h >> 31;
        return static_cast<std::size_t>(h);
    }

    Slot* probe(std::string_view name, std::size_t h) {
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = table_[i];
            if (s.pos == kEmpty || (s.hash == h && s.name == name)) return &s;
        }
    }
    void put(std::string_view name, std::size_t pos) {
        const std::size_t h = hash(name);
        *probe(name, h) = Slot{name, h, pos};
        ++count_;
    }
    void grow(std::size_t size) {
        std::vector<Slot> old(size);
        old.swap(table_);
        count_ = 0;
        for (const Slot& s : old)
            if (s.pos != kEmpty) {
                *probe(s.name, s.hash) = s;
                ++count_;
            }
    }

    Entry small_[kShort];
    std::size_t count_ = 0;
    std::uint64_t seen_ = 0;  // bits of the keys in the short list
    std::vector<Slot> table_;
};

}  // namespace lumox_detail
