// A fresh working directory per test (the readers open CONTROL, SETUP.CFG,
// STARTUP and the message files by name in the working directory), with
// the streams, catalogue and calendar set back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/defgrid.h"
#include "common/stop.h"
#include "common/streams.h"
#include "support/testfs.h"

namespace karvtest {

namespace fs = std::filesystem;

using karv::testfs::read_file;
using karv::testfs::read_lines;
using karv::testfs::split_lines;
using karv::testfs::write_file;

class RunDir : public ::testing::Test {
protected:
    karv::testfs::TempDir tmp{"run"};
    fs::path old_dir, dir;

    void SetUp() override {
        old_dir = fs::current_path();
        dir = tmp.dir;
        fs::current_path(dir);
        karv::close_all_units();
        karv::module_defgrid.reset();
        karv::tminit();
    }

    void TearDown() override {
        karv::close_all_units();
        fs::current_path(old_dir);
    }
};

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
