// The control server on real sockets on the loopback address: both protocols
// over TCP and UDP, peers outside the allow-list, and clients that send too
// much or never read. The server runs in the test's thread, served between
// the client's steps as the program's loop serves it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "control/ControlServer.h"
#include "tests/control/LoopbackClient.h"
#include "tests/control/RecordingTarget.h"
#include "tests/control/UecpTestFrames.h"

namespace quorvel {
namespace {

using test::Hex;
using test::ServeUntil;
using test::TClientSocket;
using test::TRecordingTarget;

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class ControlServer : public ::testing::Test {
  protected:
    void Open(TControlServerSettings settings = {}) {
        std::string error;
        ASSERT_TRUE(Server.Open(settings, error)) << error;
        ASSERT_NE(Server.Port(), 0);
    }

    TRecordingTarget Target;
    TControlServer Server{Target};
};

TEST_F(ControlServer, LineCommandsOverTcpAreAnsweredInOrder) {
    Open();
    TClientSocket client(SOCK_STREAM, Server.Port());
    ASSERT_TRUE(client.Connected);
    client.Send("PS=NEWS\r\nPTY=99\n");
    client.Send("rt=Sisters - Tonight\nRTPLUS=TEXT\n?\n");
    ASSERT_TRUE(ServeUntil(Server, [&] { return client.Take().find("RT=\"") != std::string::npos; }));
    EXPECT_EQ(client.Received,
              "OK\nNO '99' is no programme type (a whole number from 0 to 31)\nOK\nOK\n"
              "OK RDS=ON PI=C201 PTY=0 TP=0 TA=0 CT=0 LEVEL=4 AF= ECC=0 RTPLUS=TEXT "
              "PS=\"NEWS\" RT=\"Sisters - Tonight\"\n");
    EXPECT_EQ(TRecordingTarget::OnAir().Ps, RdsServiceName("NEWS"));
    EXPECT_TRUE(TRecordingTarget::OnAir().RtPlusItem.Running);
}

TEST_F(ControlServer, UecpOverTcpIsAcknowledgedOnceAsked) {
    Open({"127.0.0.1", 0, "127.0.0.1", 1, 1});
    TClientSocket client(SOCK_STREAM, Server.Port());
    // The frames cut in the middle of one of them, as a stream may be.
    const std::vector<uint8_t> frames =
        test::Concatenated(Hex(test::kModeFrame), Hex(test::kPsFrame));
    client.Send(std::vector<uint8_t>(frames.begin(), frames.begin() + 13));
    ASSERT_TRUE(ServeUntil(Server, [&] { return !client.Take().empty(); }));
    client.Send(std::vector<uint8_t>(frames.begin() + 13, frames.end()));
    const uint16_t here = UecpAddress(1, 1);
    const std::string acks = Text(EncodeUecpFrame({here, 7, {kUecpAcknowledgement, uaOk}})) +
                             Text(EncodeUecpFrame({here, 1, {kUecpAcknowledgement, uaOk}}));
    ASSERT_TRUE(ServeUntil(Server, [&] { return client.Take().size() >= acks.size(); }));
    EXPECT_EQ(client.Received, acks);
    EXPECT_EQ(Target.Settings.Ps, "QUORVEL ");
}

TEST_F(ControlServer, TextsAddedByAnyClientTakeTurnsOnAir) {
    Open();
    TClientSocket first(SOCK_STREAM, Server.Port()), second(SOCK_STREAM, Server.Port());
    first.Send(Hex("FE 00 00 00 09 0A 00 00 05 02 52 61 69 6E 12 35 FF"));  // "Rain", replacing
    ASSERT_TRUE(ServeUntil(Server, [&] { return Target.Settings.Rt == "Rain"; }));
    // "Sun!" added, acknowledged so that the test knows it is in.
    second.Send(EncodeUecpFrame({0, 0, Hex("2C 01 0A 00 00 05 42 53 75 6E 21")}));
    ASSERT_TRUE(ServeUntil(Server, [&] { return !second.Take().empty(); }));
    Server.Serve(0);
    EXPECT_EQ(Target.Settings.Rt, "Rain") << "until it has gone out";
    Target.Sent = 2;
    Server.Serve(0);
    EXPECT_EQ(Target.Settings.Rt, "Sun!");
}

TEST_F(ControlServer, DatagramsCarryEitherProtocol) {
    Open();
    TClientSocket lines(SOCK_DGRAM, Server.Port());
    lines.Send("TA=1\nPI=zz");  // the last line needs no end
    ASSERT_TRUE(ServeUntil(Server, [&] { return !lines.Take().empty(); }));
    EXPECT_EQ(lines.Received, "OK\nNO 'zz' is no PI code (1 to 4 hexadecimal digits, such as C201)\n");
    EXPECT_TRUE(Target.Settings.Ta);

    TClientSocket uecp(SOCK_DGRAM, Server.Port());
    uecp.Send(EncodeUecpFrame({0, 3, Hex("2C 01 07 00 00 0A")}));
    ASSERT_TRUE(ServeUntil(Server, [&] { return !uecp.Take().empty(); }));
    EXPECT_EQ(uecp.Received, Text(EncodeUecpFrame({0, 3, {kUecpAcknowledgement, uaOk}})));
    EXPECT_EQ(Target.Settings.Pty, 10);

    // Answers that would not fit one datagram come back as whole lines only.
    TClientSocket many(SOCK_DGRAM, Server.Port());
    std::string questions;
    for (int i = 0; i < 100; ++i) questions += "?\n";
    many.Send(questions);
    ASSERT_TRUE(ServeUntil(Server, [&] { return !many.Take().empty(); }));
    EXPECT_LE(many.Received.size(), TControlServer::kMaxDatagramBytes);
    EXPECT_EQ(many.Received.back(), '\n');
    EXPECT_EQ(many.Received.rfind("OK RDS=ON", 0), 0u);
    EXPECT_EQ(many.Received.find("\n\n"), std::string::npos);
}

TEST_F(ControlServer, PeersOutsideTheAllowListAreNeitherAnsweredNorHeard) {
    Open({"127.0.0.1", 0, "10.1.2.3, 192.168.0.0/16", 0, 0});
    TClientSocket tcp(SOCK_STREAM, Server.Port());
    tcp.Send("PS=INTRUDER\n");
    ASSERT_TRUE(ServeUntil(Server, [&] { return tcp.Take(), tcp.Closed; }));
    EXPECT_EQ(tcp.Received, "");
    TClientSocket udp(SOCK_DGRAM, Server.Port());
    udp.Send("PS=INTRUDER\n");
    ASSERT_TRUE(ServeUntil(Server, [&] { return Server.RefusedPeers() == 2; }));
    EXPECT_EQ(udp.Take(), "");
    EXPECT_EQ(Target.Settings.Ps, "QUORVEL");
    EXPECT_EQ(Target.Publications, 0);
}

TEST_F(ControlServer, NoClientCanMakeItHoldMore) {
    Open();
    // An overlong line is refused and the next one taken.
    TClientSocket talker(SOCK_STREAM, Server.Port());
    talker.Send(std::string(3000, 'x') + "\nPTY=7\n");
    ASSERT_TRUE(ServeUntil(Server, [&] { return talker.Take().find("OK\n") != std::string::npos; }));
    EXPECT_EQ(talker.Received, "NO line longer than 512 bytes\nOK\n");

    // A client that asks and asks and never reads is dropped; the others stay.
    TClientSocket greedy(SOCK_STREAM, Server.Port());
    std::string questions;
    for (int i = 0; i < 2000; ++i) questions += "?\n";
    greedy.Send(questions);
    ASSERT_TRUE(ServeUntil(Server, [&] { return Server.DroppedClients() == 1; }));

    // Eight clients at most; the ninth is told so.
    std::vector<std::unique_ptr<TClientSocket>> more;
    for (size_t i = Server.Clients(); i < TControlServer::kMaxClients; ++i) {
        more.push_back(std::make_unique<TClientSocket>(SOCK_STREAM, Server.Port()));
        ASSERT_TRUE(ServeUntil(Server, [&, i] { return Server.Clients() == i + 1; }));
    }
    TClientSocket ninth(SOCK_STREAM, Server.Port());
    ASSERT_TRUE(ServeUntil(Server, [&] { return ninth.Take(), ninth.Closed; }));
    EXPECT_EQ(ninth.Received, "NO too many clients\n");
    talker.Send("?\n");
    ASSERT_TRUE(ServeUntil(Server, [&] { return talker.Take().find("PTY=7") != std::string::npos; }));
}

// Out of descriptors, a connection cannot be taken: the listener rests
// instead of waking every poll at once, and takes the connection once
// descriptors are free again.
TEST_F(ControlServer, ALackOfDescriptorsDoesNotSpinTheLoop) {
    Open();
    // A server that has served before (and the sanitizers' type checks warmed
    // up: they need a descriptor of their own the first time).
    TClientSocket first(SOCK_STREAM, Server.Port());
    first.Send("PTY=1\n");
    ASSERT_TRUE(ServeUntil(Server, [&] { return first.Take().find("OK\n") != std::string::npos; }));
    TClientSocket waiting(SOCK_STREAM, Server.Port());  // pending until accepted
    // A low limit, so that running out takes a few hundred descriptors.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit low{std::min<rlim_t>(limit.rlim_cur, 256), limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
    const int lack = errno;
    for (int round = 0; round < 5; ++round) Server.Serve(0);
    std::vector<pollfd> fds;
    Server.AddPollFds(fds);
    for (const int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_EQ(lack, EMFILE);
    EXPECT_EQ(Server.AcceptFailures(), 1u) << "one try, then the listener rests";
    ASSERT_FALSE(fds.empty());
    EXPECT_LT(fds[0].fd, 0) << "the caller's poll does not wait on the resting listener";

    std::this_thread::sleep_for(TListenerRest::kRest);
    ASSERT_TRUE(ServeUntil(Server, [&] { return Server.Clients() == 2; }));
    waiting.Send("PTY=3\n");
    ASSERT_TRUE(ServeUntil(Server, [&] { return waiting.Take().find("OK\n") != std::string::npos; }));
}

struct TOpenCase {
    const char* Name;
    TControlServerSettings Settings;
    const char* Error;
};

void PrintTo(const TOpenCase& c, std::ostream* os) {
    *os << c.Name;
}

class ControlServerOpen : public ::testing::TestWithParam<TOpenCase> {};

TEST_P(ControlServerOpen, RefusesWithTheReason) {
    TRecordingTarget target;
    TControlServer server(target);
    std::string error;
    EXPECT_FALSE(server.Open(GetParam().Settings, error));
    EXPECT_NE(error.find(GetParam().Error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlServerOpen,
    ::testing::Values(
        TOpenCase{"NoAddress", {"localhost", 0, "127.0.0.1", 0, 0}, "'localhost' is no address"},
        TOpenCase{"AddressNotHere", {"192.0.2.1", 0, "127.0.0.1", 0, 0}, "cannot listen on 192.0.2.1"},
        TOpenCase{"BadPeer", {"127.0.0.1", 0, "127.0.0.1, 10.0.0.0/33", 0, 0},
                  "'10.0.0.0/33' is no peer address"}),
    [](const ::testing::TestParamInfo<TOpenCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace quorvel
