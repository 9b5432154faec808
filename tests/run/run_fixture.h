// A fresh working directory per test (the readers open CONTROL, SETUP.CFG,
// STARTUP and the message files by name in the working directory), with
// the streams, catalogue and calendar set back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/stop.h"
#include "common/streams.h"

namespace karvtest {

namespace fs = std::filesystem;

class RunDir : public ::testing::Test {
protected:
    fs::path old_dir, dir;

    void SetUp() override {
        static std::atomic<int> count{0};
        old_dir = fs::current_path();
        dir = fs::temp_directory_path() /
              ("karv_run_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        karv::close_all_units();
        karv::module_defgrid.reset();
        karv::tminit();
    }

    void TearDown() override {
        karv::close_all_units();
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }
};

inline void write_file(const std::string& name, const std::string& text) {
    std::ofstream f(name, std::ios::binary);
    f << text;
}

inline std::string read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> read_lines(const std::string& name) { return split_lines(read_file(name)); }

// Runs `f`, which must stop the run; returns the stop.
template <typename F>
karv::StopRequest expect_stop(F&& f) {
    try {
        f();
    } catch (const karv::StopRequest& r) {
        return r;
    }
    ADD_FAILURE() << "the run did not stop";
    return karv::StopRequest{};
}

}  // namespace karvtest
