#pragma once

#include "Bytes.h"
#include "Tls.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace standin {

// Packet types of TDS.
enum PacketType : std::uint8_t {
    kSqlBatch = 0x01,
    kRpc = 0x03,
    kReply = 0x04,
    kAttention = 0x06,
    kTransactionManager = 0x0E,
    kLogin7 = 0x10,
    kSspi = 0x11,
    kPrelogin = 0x12,
};

// One client socket: whole request messages in, responses out as packets of the session's size.
// While a response is being sent the channel watches for the client's ATTENTION.
class Channel {
  public:
    explicit Channel(int fd);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    struct Message {
        std::uint8_t type;
        std::string payload;
    };
    // The next request; nothing when the client has closed the connection.
    std::optional<Message> receive();

    Writer& out() { return out_; }
    // Sends every full packet of what is in out(); blocks while the client doesn't read.
    void flushFull();
    // Sends the rest of out() as the response's last packet.
    void endResponse(std::uint8_t type = kReply);

    // Whether the client sent ATTENTION; checks the socket without waiting.
    bool attention();
    // Whether an ATTENTION arrived while a response was being sent; no system call.
    bool attentionSeen() const { return attention_; }
    void clearAttention() { attention_ = false; }

    void setPacketSize(std::size_t size) { packetSize_ = size; }
    void setSpid(std::uint16_t spid) { spid_ = spid; }
    // Wakes a thread blocked on this channel; used when the server stops.
    void shutdown();

    // The TLS handshake, carried in PRELOGIN messages from the client's first (its payload given)
    // on; from then on every byte either way goes through TLS, straight on the socket.
    void startTls(const TlsCredentials& credentials, std::string firstFlight);
    // Back to plain text, as after an encrypted login when the session itself is not encrypted.
    void stopTls() {
        tls_.reset();
        tlsState_ = TlsState::Off;
    }

  private:
    bool fill(bool wait);    // reads what the socket has; false on end of stream
    void consumeAttention(); // takes ATTENTION packets off the front of the input
    void sendPacket(const char* data, std::size_t size, bool last, std::uint8_t type);
    // Writes both parts whole, waiting while the client doesn't read and noticing its ATTENTION.
    void writeAll(const char* a, std::size_t aSize, const char* b, std::size_t bSize);
    ssize_t pullRaw(char* data, std::size_t size); // the socket's bytes for TLS
    ssize_t pullHandshake(char* data, std::size_t size);
    void sendHandshake();

    enum class TlsState { Off, Handshake, On };
    std::unique_ptr<TlsSession> tls_;
    TlsState tlsState_ = TlsState::Off;
    bool waitForRaw_ = true;
    std::string rawIn_;       // socket bytes read while TLS was sending, for TLS to read next
    std::string handshakeIn_; // the payload of the client's last PRELOGIN message
    std::size_t handshakeInPos_ = 0;
    std::string handshakeOut_; // the server's handshake bytes not sent yet

    int fd_;
    std::string in_;
    std::size_t inPos_ = 0;
    Writer out_;
    std::size_t packetSize_ = 4096;
    std::uint16_t spid_ = 0;
    std::uint8_t packetId_ = 1;
    bool attention_ = false;
};

} // namespace standin
