#include "control/ControlServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "control/LineCommands.h"
#include "control/RadioTextChange.h"
#include "control/Sockets.h"
#include "control/UecpFrame.h"

namespace quorvel {

namespace {

constexpr size_t kReadBytes = 4096;

// Answers beyond one datagram are left out whole: a line up to its end, a
// UECP frame up to its stop byte.
void CutToWholeAnswers(std::string& answers, bool frames) {
    if (answers.size() <= TControlServer::kMaxDatagramBytes)
        return;
    const char end = frames ? static_cast<char>(kUecpStop) : '\n';
    const size_t last = answers.rfind(end, TControlServer::kMaxDatagramBytes - 1);
    answers.resize(last == std::string::npos ? 0 : last + 1);
}

}  // namespace

// One peer's state: its protocol, told by its first byte, and its answers
// waiting to be sent.
struct TControlServer::TClient {
    enum class TProtocol { Unknown, Lines, Uecp };
    int Fd = -1;
    TProtocol Protocol = TProtocol::Unknown;
    TLineReader Lines;
    std::unique_ptr<TUecpSession> Uecp;
    std::string Waiting;
};

TControlServer::TControlServer(TRdsControlTarget& target) : Target(target) {}

TControlServer::~TControlServer() {
    while (!Connections.empty()) Close(Connections.size() - 1);
    CloseFd(Listener);
    CloseFd(Datagrams);
}

bool TControlServer::Open(const TControlServerSettings& settings, std::string& error) {
    Settings = settings;
    if (!Allowed.Parse(settings.AllowedPeers, error))
        return false;
    Listener = OpenTcpListener(settings.Address, settings.Port, error);
    if (Listener < 0)
        return false;
    // UDP on the port TCP was given, also when the system picked it.
    BoundPort = PortOf(Listener);
    sockaddr_storage address{};
    socklen_t length = 0;
    ParseAddress(settings.Address, BoundPort, address, length);
    Datagrams = ::socket(address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Datagrams < 0 || ::bind(Datagrams, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        error = "cannot listen on " + settings.Address + " port " + std::to_string(BoundPort) +
                " (UDP): " + std::strerror(errno);
        CloseFd(Listener);
        CloseFd(Datagrams);
        return false;
    }
    DatagramState = std::make_unique<TClient>();
    return true;
}

void TControlServer::AddPollFds(std::vector<pollfd>& fds) const {
    if (Listener >= 0)
        fds.push_back({ListenerRest.PollFd(Listener), POLLIN, 0});
    if (Datagrams >= 0)
        fds.push_back({Datagrams, POLLIN, 0});
    for (const auto& client : Connections)
        fds.push_back(
            {client->Fd, static_cast<short>(POLLIN | (client->Waiting.empty() ? 0 : POLLOUT)), 0});
}

void TControlServer::Serve(int timeoutMs) {
    MoveRadioTextOn();
    std::vector<pollfd> fds;
    AddPollFds(fds);
    if (fds.empty() || ::poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return;
    // Clients first, from the back, so that closing one leaves the others' places.
    for (size_t i = Connections.size(); i-- > 0;) {
        const pollfd& ready = fds[2 + i];
        TClient& client = *Connections[i];
        if (ready.revents & (POLLIN | POLLHUP | POLLERR))
            ReadFrom(client);
        if (client.Fd >= 0 && !client.Waiting.empty())
            WriteTo(client);
        if (client.Fd < 0)
            Close(i);
    }
    if (fds[1].revents & POLLIN)
        ReadDatagram();
    if (fds[0].revents & POLLIN)
        Accept();
}

void TControlServer::Accept() {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(Listener, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        ListenerRest.AcceptFailed(errno);
        return;
    }
    if (!Allowed.Allows(peer)) {
        ++Refused;
        ::close(fd);
        return;
    }
    if (Connections.size() >= kMaxClients) {
        static const char kFull[] = "NO too many clients\n";
        [[maybe_unused]] const ssize_t sent =
            ::send(fd, kFull, sizeof kFull - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        return;
    }
    auto client = std::make_unique<TClient>();
    client->Fd = fd;
    Connections.push_back(std::move(client));
}

bool TControlServer::Handle(TClient& client, const uint8_t* bytes, size_t count,
                            std::string& answers) {
    if (count == 0)
        return true;
    if (client.Protocol == TClient::TProtocol::Unknown) {
        client.Protocol =
            bytes[0] == kUecpStart ? TClient::TProtocol::Uecp : TClient::TProtocol::Lines;
        if (client.Protocol == TClient::TProtocol::Uecp && !client.Uecp)
            client.Uecp = std::make_unique<TUecpSession>(Target, Settings.UecpSite,
                                                         Settings.UecpEncoder, &RadioTexts);
    }
    if (client.Protocol == TClient::TProtocol::Uecp) {
        std::vector<uint8_t> replies;
        client.Uecp->Feed(bytes, count, replies);
        answers.append(replies.begin(), replies.end());
        return answers.size() <= kMaxWaitingAnswerBytes;
    }
    bool withinBound = true;
    client.Lines.Feed(std::string_view(reinterpret_cast<const char*>(bytes), count),
                      [&](std::string_view line, bool tooLong) {
                          if (!withinBound)
                              return;
                          const std::string answer =
                              tooLong ? "NO line longer than " +
                                            std::to_string(TLineReader::kMaxLineBytes) + " bytes"
                                      : RunLineCommand(line, Target);
                          if (!answer.empty())
                              answers += answer + "\n";
                          withinBound = answers.size() <= kMaxWaitingAnswerBytes;
                      });
    return withinBound;
}

void TControlServer::ReadFrom(TClient& client) {
    uint8_t buffer[kReadBytes];
    const ssize_t count = ::recv(client.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (count <= 0) {
        CloseFd(client.Fd);
        return;
    }
    if (!Handle(client, buffer, static_cast<size_t>(count), client.Waiting)) {
        ++Dropped;
        CloseFd(client.Fd);
    }
}

void TControlServer::WriteTo(TClient& client) {
    const ssize_t sent = ::send(client.Fd, client.Waiting.data(), client.Waiting.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
        client.Waiting.erase(0, static_cast<size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        CloseFd(client.Fd);
    }
}

// A datagram is whole in itself: its lines (the last needs no end) or its
// frames, answered in one datagram back. Every datagram peer shares one UECP
// session, so that the memory does not grow with the peers that write.
void TControlServer::ReadDatagram() {
    uint8_t buffer[kMaxDatagramBytes + 1];
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const ssize_t count = ::recvfrom(Datagrams, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&peer), &length);
    if (count <= 0)
        return;
    if (!Allowed.Allows(peer)) {
        ++Refused;
        return;
    }
    std::string answers;
    if (static_cast<size_t>(count) > kMaxDatagramBytes) {
        answers = "NO datagram longer than " + std::to_string(kMaxDatagramBytes) + " bytes\n";
    } else {
        TClient& state = *DatagramState;
        state.Protocol = TClient::TProtocol::Unknown;
        state.Lines = TLineReader();
        Handle(state, buffer, static_cast<size_t>(count), answers);
        if (state.Protocol == TClient::TProtocol::Lines && buffer[count - 1] != '\n')
            Handle(state, reinterpret_cast<const uint8_t*>("\n"), 1, answers);
    }
    CutToWholeAnswers(answers, DatagramState->Protocol == TClient::TProtocol::Uecp);
    if (answers.empty())
        return;
    [[maybe_unused]] const ssize_t sent =
        ::sendto(Datagrams, answers.data(), answers.size(), MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&peer), length);
}

void TControlServer::MoveRadioTextOn() {
    const std::optional<std::string> next = RadioTexts.Advance(Target.TextsSent(), Target.Rds().Rt);
    if (!next)
        return;
    TRdsSettings settings = Target.Rds();
    ChangeRadioText(settings, *next);
    Target.PutOnAir(settings, false);
}

void TControlServer::Close(size_t index) {
    CloseFd(Connections[index]->Fd);
    Connections.erase(Connections.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace quorvel
