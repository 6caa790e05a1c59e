#pragma once
// The RDS control server: line commands and UECP frames over TCP and UDP on
// one port, each connection and datagram telling its protocol by its first
// byte (FE, UECP's start byte, is no text). It listens on the loopback
// address unless told another, and answers only the peers of its allow-list:
// any other connection is closed at once and any other datagram dropped.
//
// Everything is bounded: at most kMaxClients connections (one more is told
// "NO too many clients" and closed), lines and frames by their readers,
// answers waiting for a client by kMaxWaitingAnswerBytes (a client that does
// not read them is dropped), datagrams by kMaxDatagramBytes. A client can
// lose its connection, never stop the stream: the server runs on the control
// thread between the stream's own work and never blocks on a client.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/LineReader.h"
#include "control/PeerAllowList.h"
#include "control/Sockets.h"
#include "control/RadioTextBuffer.h"
#include "control/RdsControlTarget.h"
#include "control/UecpSession.h"

namespace quorvel {

struct TControlServerSettings {
    std::string Address = "127.0.0.1";  // "::1", "0.0.0.0" ... to listen elsewhere
    uint16_t Port = 0;                   // 0: a free port the system picks
    std::string AllowedPeers = "127.0.0.1, ::1";
    int UecpSite = 0, UecpEncoder = 0;   // 0: every address
};

class TControlServer {
  public:
    static constexpr size_t kMaxClients = 8;
    static constexpr size_t kMaxWaitingAnswerBytes = 16384;
    static constexpr size_t kMaxDatagramBytes = 2048;

    explicit TControlServer(TRdsControlTarget& target);
    ~TControlServer();
    TControlServer(const TControlServer&) = delete;
    TControlServer& operator=(const TControlServer&) = delete;

    // Listens as `settings` say; false with one line in `error`.
    bool Open(const TControlServerSettings& settings, std::string& error);
    uint16_t Port() const { return BoundPort; }

    // The descriptors to wait on beside the caller's own.
    void AddPollFds(std::vector<pollfd>& fds) const;
    // Handles whatever is ready, waiting up to `timeoutMs` for it (0: not at
    // all), and puts the RadioText buffer's next text on air when its turn
    // has come; call it at least once a second.
    void Serve(int timeoutMs);

    size_t Clients() const { return Connections.size(); }
    size_t RefusedPeers() const { return Refused; }
    size_t DroppedClients() const { return Dropped; }
    // Connections the system would not hand over (out of descriptors or
    // memory); the listener rests after each (TListenerRest).
    size_t AcceptFailures() const { return ListenerRest.Failures(); }

  private:
    struct TClient;

    void Accept();
    void ReadFrom(TClient& client);
    void WriteTo(TClient& client);
    void ReadDatagram();
    // The answers to `bytes` appended to `answers`; false when they grew beyond the bound.
    bool Handle(TClient& client, const uint8_t* bytes, size_t count, std::string& answers);
    void Close(size_t index);
    void MoveRadioTextOn();

    TRdsControlTarget& Target;
    TControlServerSettings Settings;
    TPeerAllowList Allowed;
    int Listener = -1, Datagrams = -1;
    uint16_t BoundPort = 0;
    std::vector<std::unique_ptr<TClient>> Connections;
    std::unique_ptr<TClient> DatagramState;  // one UECP session for every datagram peer
    TRadioTextBuffer RadioTexts;             // UECP's, shared by every client
    size_t Refused = 0, Dropped = 0;
    TListenerRest ListenerRest;
};

}  // namespace quorvel
