#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace standin {

// A malformed request from the client; the session answers by closing the connection.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Little-endian appender for token streams.
class Writer {
  public:
    void u8(std::uint8_t v) { buf_.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) {
        u8(v & 0xff);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void u16be(std::uint16_t v) {
        u8(v >> 8);
        u8(v & 0xff);
    }
    void bytes(std::string_view b) { buf_.append(b); }
    // UTF-16LE text prefixed by its length in characters, one byte or two.
    void bVarchar(const std::u16string& s) {
        u8(static_cast<std::uint8_t>(s.size()));
        utf16(s);
    }
    void usVarchar(const std::u16string& s) {
        u16(static_cast<std::uint16_t>(s.size()));
        utf16(s);
    }
    void utf16(const std::u16string& s) {
        for (char16_t c : s)
            u16(static_cast<std::uint16_t>(c));
    }
    std::size_t size() const { return buf_.size(); }
    // Fills in a length written earlier as a placeholder.
    void patch16(std::size_t at, std::uint16_t v) {
        buf_[at] = static_cast<char>(v & 0xff);
        buf_[at + 1] = static_cast<char>(v >> 8);
    }
    std::string& str() { return buf_; }

  private:
    std::string buf_;
};

// Bounds-checked little-endian reader over a received message.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    std::uint8_t u8() {
        need(1);
        return static_cast<std::uint8_t>(data_[pos_++]);
    }
    std::uint16_t u16() {
        std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::uint32_t u32() {
        std::uint32_t lo = u16();
        return lo | (static_cast<std::uint32_t>(u16()) << 16);
    }
    std::uint64_t u64() {
        std::uint64_t lo = u32();
        return lo | (static_cast<std::uint64_t>(u32()) << 32);
    }
    std::uint16_t u16be() {
        std::uint16_t hi = u8();
        return static_cast<std::uint16_t>((hi << 8) | u8());
    }
    std::string_view bytes(std::size_t n) {
        need(n);
        auto r = data_.substr(pos_, n);
        pos_ += n;
        return r;
    }
    std::u16string utf16(std::size_t chars) {
        std::u16string s(chars, u'\0');
        for (auto& c : s)
            c = static_cast<char16_t>(u16());
        return s;
    }
    std::u16string bVarchar() { return utf16(u8()); }
    void skip(std::size_t n) {
        need(n);
        pos_ += n;
    }
    std::size_t pos() const { return pos_; }
    void seek(std::size_t p) {
        if (p > data_.size())
            throw ProtocolError("offset past the end");
        pos_ = p;
    }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    std::string_view data() const { return data_; }

  private:
    void need(std::size_t n) const {
        if (data_.size() - pos_ < n)
            throw ProtocolError("message ends early");
    }
    std::string_view data_;
    std::size_t pos_ = 0;
};

} // namespace standin
