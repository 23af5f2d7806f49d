#include <gtest/gtest.h>

#include <cstddef>

namespace {

// The sanitizer build compiles our code instrumented: its compiler flags once
// stayed empty, and the tests ran with the runtime linked and nothing checked.
TEST(SanitizerBuild, OurCodeIsInstrumentedAndAHeapOverrunIsCaught)
{
#if !defined(CORVANE_TEST_SANITIZER_BUILD)
    GTEST_SKIP() << "not the sanitizer build";
#elif !defined(__SANITIZE_ADDRESS__)
    FAIL() << "the Asan build type compiled this file without -fsanitize=address";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // A size the compiler cannot see, so that the address check
            // finds the overrun rather than the object-size one.
            volatile std::size_t size = 8;
            volatile char* block = new char[size];
            block[size] = 1;
            delete[] block;
        },
        "heap-buffer-overflow");
#endif
}

} // namespace
