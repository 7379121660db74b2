#pragma once
// A cpp-httplib server on 127.0.0.1 with a free port, run on its own thread for one test.

#include <chrono>
#include <httplib.h>
#include <string>
#include <thread>

namespace vornic::test {

class FakeHttpServer {
public:
    FakeHttpServer() = default;
    ~FakeHttpServer() { stop(); }

    httplib::Server& server() { return server_; }
    // Binds to a free port and starts serving; call after registering the handlers.
    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 500 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace vornic::test
