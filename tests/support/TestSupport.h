// What the test suites share: running a program with its output captured
// (an argument vector, never a shell line) and expecting an exception with
// a given message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/RunProgram.h"

using platform::testing::RunProgram;
using platform::testing::TRun;
using platform::testing::TRunOptions;

// Expects `call` to raise `Error` whose Message() is exactly `message`.
template <typename Error, typename Call>
void ExpectMessage(Call&& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "nothing raised; expected: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(e.Message(), message);
    }
}
