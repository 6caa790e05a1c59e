#include "control/ControlServerThread.h"

namespace quorvel {

TControlServerThread::~TControlServerThread() {
    Stopping.store(true, std::memory_order_relaxed);
    if (Thread.joinable())
        Thread.join();
}

bool TControlServerThread::Start(const TControlServerSettings& settings, std::string& error) {
    if (!Server.Open(settings, error))
        return false;
    BoundPort = Server.Port();
    Thread = std::thread([this] { Serve(); });
    return true;
}

void TControlServerThread::Serve() {
    while (!Stopping.load(std::memory_order_relaxed))
        Server.Serve(kWaitMs);
}

}  // namespace quorvel
