// Runs a test body in a new process of the test binary, for behaviour that
// needs the program's state as it is at start-up (the session state, once
// published, stays published). Failures in the body fail the test and are
// shown with it.
#pragma once

#include <cstdlib>
#include <iostream>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

template <class Body>
void expect_in_fresh_process(Body body)
{
    // Re-executes the binary instead of forking this possibly threaded one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            // The parent shows the child's standard error.
            for (int i = 0; i < results.size(); ++i) {
                const ::testing::TestPartResult& result = results.GetTestPartResult(i);
                std::cerr << result.file_name() << ":" << result.line_number() << ": " << result.summary() << "\n";
            }
            std::_Exit(results.size() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
