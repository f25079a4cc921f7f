/*
 * Checks that executable_path gives an absolute, existing path, and that the test binary is called
 * shell_tests.
 */
#include "executable.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ExecutablePath, NamesTheRunningProgram)
{
    auto path = talvorin::executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::path(path).is_absolute());
    EXPECT_EQ(std::filesystem::path(path).filename(), "shell_tests");
    EXPECT_TRUE(std::filesystem::exists(path));
}

}
