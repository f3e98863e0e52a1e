// The text of one parse in memory of its own, which the parse gives back
// page by page as it moves on.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumox_detail {

/// A growable run of bytes in an anonymous private mapping. Unlike a string
/// it is not filled before use (the system hands out pages zeroed when they
/// are first touched), it grows without copying, and its pages can be given
/// back while the text is read. Never a mapping of a file: a file truncated
/// by another process while mapped would make reads of it fault.
///
/// At least kPadding zero bytes follow the text and may be read.
class InputBuffer {
public:
    static constexpr std::size_t kPadding = 64;

    InputBuffer() = default;
    ~InputBuffer();
    InputBuffer(InputBuffer&& other) noexcept;
    InputBuffer& operator=(InputBuffer&& other) noexcept;
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    /// Room for `capacity` bytes of text in all. False when the system has
    /// no memory for it; the buffer then keeps what it holds.
    bool reserve(std::size_t capacity);
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }
    char* data() { return data_; }
    /// Sets the size to `size` (at most capacity()): the bytes up to it are
    /// what was written there, zero where nothing was; the padding after it
    /// is zero.
    void set_size(std::size_t size);
    /// Appends `bytes`, growing the room geometrically. False when the
    /// system has no memory for it.
    bool append(std::string_view bytes);
    /// The text; an empty text is an empty string (never a null pointer).
    std::string_view view() const { return data_ ? std::string_view(data_, size_) : std::string_view("", 0); }

    /// Gives the whole pages before `p` (a position in view()) back to the
    /// system, in steps of at least `step` bytes (a smaller gain is left for
    /// a later call, so calling often is cheap). The bytes given back must
    /// not be read again: they read as zero, and in builds with checks
    /// (debug, sanitizers) reading them faults.
    void release_before(const char* p, std::size_t step) noexcept;
    /// How many bytes from the start have been given back.
    std::size_t released() const { return released_; }

private:
    void unmap() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // text bytes the mapping holds, padding not counted
    std::size_t mapped_ = 0;    // bytes mapped
    std::size_t released_ = 0;
};

}  // namespace lumox_detail
