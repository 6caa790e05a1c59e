#include "control/StatusServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "control/Sockets.h"

namespace quorvel {

namespace {

std::string Response(const char* status, const char* type, const std::string& body,
                     bool withBody) {
    return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + (withBody ? body : "");
}

std::string Refusal(const char* status, const std::string& why) {
    return Response(status, "text/plain; charset=utf-8", why + "\n", true);
}

}  // namespace

// One connection: the request as it arrives, then the answer as it leaves.
struct TStatusServer::TClient {
    int Fd = -1;
    std::string Request;
    std::string Waiting;  // the answer still to send; the connection closes after it
    bool Answered = false;
};

TStatusServer::TStatusServer(std::function<TStatusReport()> report) : Report(std::move(report)) {}

TStatusServer::~TStatusServer() {
    for (auto& client : Connections) CloseFd(client->Fd);
    CloseFd(Listener);
}

bool TStatusServer::Open(const std::string& address, uint16_t port, std::string& error) {
    Listener = OpenTcpListener(address, port, error);
    if (Listener < 0)
        return false;
    BoundPort = PortOf(Listener);
    return true;
}

void TStatusServer::AddPollFds(std::vector<pollfd>& fds) const {
    fds.push_back({ListenerRest.PollFd(Listener), POLLIN, 0});
    for (const auto& client : Connections)
        fds.push_back({client->Fd, static_cast<short>(client->Answered ? POLLOUT : POLLIN), 0});
}

void TStatusServer::Serve(int timeoutMs) {
    if (Listener < 0)
        return;
    std::vector<pollfd> fds;
    AddPollFds(fds);
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return;
    for (size_t i = Connections.size(); i-- > 0;) {
        TClient& client = *Connections[i];
        const short ready = fds[1 + i].revents;
        if (!client.Answered && (ready & (POLLIN | POLLHUP | POLLERR)))
            ReadFrom(client);
        if (client.Fd >= 0 && client.Answered)
            WriteTo(client);
        if (client.Fd < 0)
            Connections.erase(Connections.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (fds[0].revents & POLLIN)
        Accept();
}

void TStatusServer::Accept() {
    const int fd = ::accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        ListenerRest.AcceptFailed(errno);
        return;
    }
    // A full house: the oldest connection, most likely one that never asks,
    // gives way, so that no client can keep the endpoint from answering.
    if (Connections.size() >= kMaxClients) {
        CloseFd(Connections.front()->Fd);
        Connections.erase(Connections.begin());
    }
    auto client = std::make_unique<TClient>();
    client->Fd = fd;
    Connections.push_back(std::move(client));
}

void TStatusServer::ReadFrom(TClient& client) {
    char buffer[1024];
    const ssize_t count = ::recv(client.Fd, buffer, sizeof buffer, 0);
    if (count <= 0) {
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            CloseFd(client.Fd);
        return;
    }
    client.Request.append(buffer, static_cast<size_t>(count));
    const bool whole = client.Request.find("\r\n\r\n") != std::string::npos ||
                       client.Request.find("\n\n") != std::string::npos;
    if (whole) {
        client.Waiting = Answer(client.Request);
    } else if (client.Request.size() > kMaxRequestBytes) {
        client.Waiting = Refusal("431 Request Header Fields Too Large", "request too long");
    } else {
        return;
    }
    client.Request.clear();
    client.Answered = true;
}

void TStatusServer::WriteTo(TClient& client) {
    const ssize_t sent =
        ::send(client.Fd, client.Waiting.data(), client.Waiting.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            CloseFd(client.Fd);
        return;
    }
    client.Waiting.erase(0, static_cast<size_t>(sent));
    if (client.Waiting.empty())
        CloseFd(client.Fd);
}

// The request line: method, path (a query is ignored), version.
std::string TStatusServer::Answer(const std::string& request) const {
    const size_t methodEnd = request.find(' ');
    const size_t pathEnd = methodEnd == std::string::npos ? methodEnd : request.find(' ', methodEnd + 1);
    if (pathEnd == std::string::npos)
        return Refusal("400 Bad Request", "not an HTTP request");
    const std::string method = request.substr(0, methodEnd);
    std::string path = request.substr(methodEnd + 1, pathEnd - methodEnd - 1);
    path = path.substr(0, path.find('?'));
    if (method != "GET" && method != "HEAD")
        return Refusal("405 Method Not Allowed", "read only: GET /status or GET /metrics");
    const bool withBody = method == "GET";
    if (path == "/status")
        return Response("200 OK", "application/json", StatusJson(Report()), withBody);
    if (path == "/metrics")
        return Response("200 OK", "text/plain; version=0.0.4; charset=utf-8",
                        StatusMetrics(Report()), withBody);
    return Refusal("404 Not Found", "only /status and /metrics are here");
}

}  // namespace quorvel
