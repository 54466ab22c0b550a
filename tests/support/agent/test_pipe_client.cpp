#include "support/agent/test_pipe_client.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "agent/host/ipc_frame.h"

namespace vantrel::testing {
namespace {

// Long enough for a loaded machine, short enough that a server that never comes fails
// the test instead of hanging it.
constexpr auto server_patience = std::chrono::seconds(60);

bool server_not_ready(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY;
}

}  // namespace

std::wstring unique_pipe_name() {
    static std::atomic<unsigned> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "test";
    for (char& c : name) {
        if (c == '/') {
            c = '.';
        }
    }
    return L"\\\\.\\pipe\\Vantrel.Test." + std::wstring(name.begin(), name.end()) + L"." +
           std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter++);
}

TestPipeClient::TestPipeClient(const std::wstring& pipe_name)
    : pipe_([&] {
          const auto give_up = std::chrono::steady_clock::now() + server_patience;
          for (;;) {
              HANDLE pipe =
                  CreateFileW(pipe_name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
              if (pipe != INVALID_HANDLE_VALUE) {
                  return pipe;
              }
              const DWORD error = GetLastError();
              if (!server_not_ready(error) || std::chrono::steady_clock::now() > give_up) {
                  throw std::system_error(static_cast<int>(error), std::system_category(), "test client open");
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
      }()),
      connection_(pipe_.get()) {}

void TestPipeClient::write_frame(std::string_view payload) {
    vantrel::write_frame(connection_, payload);
}

void TestPipeClient::write_bytes(std::string_view bytes) {
    write_pipe_bytes(connection_, bytes);
}

std::string TestPipeClient::read_frame() {
    return vantrel::read_frame(connection_);
}

bool TestPipeClient::server_hung_up() {
    char byte = 0;
    try {
        return connection_.read_some(&byte, 1) == 0;
    } catch (const std::system_error& error) {
        const int code = error.code().value();
        return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_NO_DATA;
    }
}

std::string protocol_request(std::string_view type, std::string_view payload) {
    std::string text = R"({"protocolVersion":1,"messageType":")";
    text.append(type).append(R"(","sequence":1,"payload":{)").append(payload).append("}}");
    return text;
}

void wait_for_listening_server(const std::wstring& pipe_name) {
    // Any failure means "not yet": besides a missing or busy pipe, Wine's WaitNamedPipeW
    // fails now and then with code 676 while the server replaces a served instance.
    const auto give_up = std::chrono::steady_clock::now() + server_patience;
    while (!WaitNamedPipeW(pipe_name.c_str(), 1)) {
        if (std::chrono::steady_clock::now() > give_up) {
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "The server never listened");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

StoppableServer::StoppableServer(std::function<void(std::stop_token)> serve)
    : loop_(std::async(std::launch::async, std::move(serve), stop_.get_token())) {}

StoppableServer::~StoppableServer() {
    stop_.request_stop();
    if (loop_.valid()) {
        loop_.wait();
    }
}

void StoppableServer::stop() {
    stop_.request_stop();
    loop_.get();
}

}  // namespace vantrel::testing
