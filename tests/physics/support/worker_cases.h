#pragma once
// Runs a parameterised physics suite with no workers and with four. The
// instantiation is named "Concurrency", so that the thread-sanitizer run of
// the concurrency suites takes these cases too.
#include <gtest/gtest.h>

#include <string>

#include "foundation/types.h"

namespace physics_test {

inline std::string WorkerCountName(const ::testing::TestParamInfo<qx::u32>& info) {
    return "workers" + std::to_string(info.param);
}

}  // namespace physics_test

#define QX_PHYSICS_WORKER_CASES(suite)                                      \
    INSTANTIATE_TEST_SUITE_P(Concurrency, suite, ::testing::Values(0u, 4u), \
                             ::physics_test::WorkerCountName)
