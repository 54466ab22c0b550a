// The scripted agent on the real pipe names with a record of the requests it received, which
// a test reads while it pumps its windows' messages.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Vantrel.App/program/child_program.h"
#include "base/agent_endpoints.h"
#include "support/agent/fixture_programs.h"
#include "support/agent/test_pipe_client.h"

namespace vantrel::testing {

// Started with the scenario's arguments; ready once both pipes answer. The record is filled by
// a thread of its own, so any thread may read it.
class RecordedAgent {
public:
    explicit RecordedAgent(const std::wstring& arguments)
        : program_(fixture_program(VANTREL_FAKE_AGENT_PROGRAM), arguments, true) {
        if (program_.read_line().find("serving") == std::string::npos) {
            throw std::runtime_error("the scripted agent did not start");
        }
        wait_for_listening_server(monitor_pipe_name);
        wait_for_listening_server(query_pipe_name);
        // It prints a line for every query it is sent, so the reader has nothing to miss yet.
        reader_ = std::thread([this] {
            for (std::string line = program_.read_line(); !line.empty(); line = program_.read_line()) {
                const std::lock_guard lock(mutex_);
                requests_.push_back(std::move(line));
            }
        });
    }
    ~RecordedAgent() {
        program_.end();
        reader_.join();
    }
    RecordedAgent(const RecordedAgent&) = delete;
    RecordedAgent& operator=(const RecordedAgent&) = delete;

    std::size_t request_count() const {
        const std::lock_guard lock(mutex_);
        return requests_.size();
    }
    // True when a request after the first `seen` holds every one of the texts.
    bool received(std::size_t seen, const std::vector<std::string>& texts) const {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = seen; i < requests_.size(); ++i) {
            bool all = true;
            for (const std::string& text : texts) {
                all = all && requests_[i].find(text) != std::string::npos;
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

private:
    ChildProgram program_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace vantrel::testing
