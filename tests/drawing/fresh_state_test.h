// A drawing test that flies a whole panel: each test works in a fresh state
// directory of its own, so the hour meter and the radios start new and one
// test's saves never show in another's picture.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/native.h"

class FreshStateTest : public ::testing::Test {
protected:
    explicit FreshStateTest(const std::string& prefix) : prefix_(prefix) {}

    std::filesystem::path work;
    std::filesystem::path previous;

    void SetUp() override {
        // A name of its own (mkdtemp): another run of the same test, from
        // another checkout or another build, may be working at the same time.
        std::string pattern = (std::filesystem::temp_directory_path() /
                               (prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-XXXXXX"))
                                  .string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
        work = pattern;
        previous = std::filesystem::current_path();
        std::filesystem::current_path(work);
        platform_set_state_directory(work.c_str());
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        platform_set_state_directory(".");
        std::filesystem::remove_all(work);
    }

private:
    std::string prefix_;
};
