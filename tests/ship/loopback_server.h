#pragma once

// A real nats-server with JetStream for one test: on 127.0.0.1, a free port, a store in the
// given folder; started by Start, stopped (and waited for) by the destructor.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vekshiptest {

class LoopbackServer {
public:
    ~LoopbackServer() { Stop(); }

    // The server program, or "" when none is installed.
    static std::string Program() {
        for (const char* path : {"/usr/sbin/nats-server", "/usr/bin/nats-server", "/usr/local/bin/nats-server"}) {
            if (::access(path, X_OK) == 0) {
                return path;
            }
        }
        return std::string();
    }

    // Starts the server and waits (up to 10 s) until it takes connections; false if it does not.
    bool Start(const std::filesystem::path& store) {
        port_ = FreePort();
        const std::string program = Program();
        const std::string port = std::to_string(port_);
        const std::string log = (store / "server.log").string();
        std::filesystem::create_directories(store);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.c_str(), program.c_str(), "-a", "127.0.0.1", "-p", port.c_str(), "-js", "-sd",
                    store.c_str(), "-l", log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Answers()) {
                // A server that could not take the port has exited by now: another one answered.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                int status = 0;
                return ::waitpid(pid_, &status, WNOHANG) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void Stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }

    std::string Url() const { return "nats://127.0.0.1:" + std::to_string(port_); }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    bool Answers() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port_);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace vekshiptest
