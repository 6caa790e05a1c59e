// The status endpoint on real sockets on the loopback address: both forms of
// the report, and what it refuses (it changes nothing, whatever is asked).

#include <gtest/gtest.h>

#include <string>

#include "control/StatusServer.h"
#include "tests/control/LoopbackClient.h"

namespace quorvel {
namespace {

using test::ServeUntil;
using test::TClientSocket;

TStatusReport Example() {
    TStatusReport r;
    r.State = "streaming";
    r.Input = "Line \"In\" 1";
    r.Output = "quorvel_b_out";
    r.BufferSize = 192000;
    r.Seconds = 12.5;
    r.Out = 0.5;
    r.Restarts = 2;
    r.OutputUnderruns = 7;
    r.RdsOn = true;
    r.RdsPi = 0xC201;
    r.RdsPs = "QUORVEL";
    r.RdsRt = "Artist - Title";
    return r;
}

class StatusServer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Server.Open("127.0.0.1", 0, error)) << error;
    }
    // The whole answer to `request`, once the server has closed the connection.
    std::string Ask(const std::string& request) {
        TClientSocket client(SOCK_STREAM, Server.Port());
        client.Send(request);
        EXPECT_TRUE(ServeUntil(Server, [&] { return client.Take(), client.Closed; }));
        return client.Received;
    }

    int Reports = 0;
    TStatusServer Server{[this] {
        ++Reports;
        return Example();
    }};
};

TEST_F(StatusServer, AnswersTheReportAsJson) {
    const std::string answer = Ask("GET /status HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    for (const char* part :
         {"\"state\":\"streaming\"", "\"input\":\"Line \\\"In\\\" 1\"", "\"buffer\":192000",
          "\"restarts\":2", "\"output_underruns\":7", "\"pi\":\"C201\"", "\"ps\":\"QUORVEL\""})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    EXPECT_EQ(body.find("mpx_power"), std::string::npos) << "not measured, not told";
    EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size())), std::string::npos);
}

TEST_F(StatusServer, AnswersTheCountersForPrometheus) {
    const std::string answer = Ask("GET /metrics?x=1 HTTP/1.0\n\n");
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
    for (const char* line : {"\nquorvel_streaming 1\n", "\nquorvel_restarts_total 2\n",
                             "\nquorvel_output_underruns_total 7\n",
                             "\nquorvel_level{channel=\"out\"} 0.5\n", "\n# TYPE quorvel_rds_on gauge\n"})
        EXPECT_NE(answer.find(line), std::string::npos) << line;
}

struct TRefusedCase {
    const char* Name;
    std::string Request;
    const char* Status;
};

void PrintTo(const TRefusedCase& c, std::ostream* os) {
    *os << c.Name;
}

class StatusServerRefuses : public StatusServer,
                            public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(StatusServerRefuses, WithTheStatusAndWithoutAReport) {
    const std::string answer = Ask(GetParam().Request);
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.0 ") + GetParam().Status, 0), 0u) << answer;
    EXPECT_EQ(Reports, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StatusServerRefuses,
    ::testing::Values(
        TRefusedCase{"Post", "POST /status HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", "405"},
        TRefusedCase{"OtherPath", "GET /stop HTTP/1.0\r\n\r\n", "404"},
        TRefusedCase{"NoHttp", "hello\n\n", "400"},
        TRefusedCase{"Overlong", "GET /status HTTP/1.0\r\nX: " + std::string(5000, 'a'), "431"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Silent connections cannot keep it from answering: the oldest gives way.
TEST_F(StatusServer, SilentClientsCannotFillIt) {
    std::vector<std::unique_ptr<TClientSocket>> silent;
    for (size_t i = 0; i < TStatusServer::kMaxClients + 3; ++i) {
        silent.push_back(std::make_unique<TClientSocket>(SOCK_STREAM, Server.Port()));
        ASSERT_TRUE(ServeUntil(Server, [&] {
            return Server.Clients() == std::min(i + 1, TStatusServer::kMaxClients);
        }));
    }
    EXPECT_EQ(Ask("GET /status HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u);
    EXPECT_LE(Server.Clients(), TStatusServer::kMaxClients);
}

}  // namespace
}  // namespace quorvel
