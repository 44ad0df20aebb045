// For death tests of the front end's internal-error stop ("50 KJT0001").
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

// Runs the statement in a child whose standard output goes to standard error, where
// the death test reads it, and expects the internal error of the named step.
#define EXPECT_INTERNAL_ERROR(statement, step)                                      \
  EXPECT_EXIT(                                                                      \
      {                                                                             \
        std::fflush(stdout);                                                        \
        dup2(2, 1);                                                                 \
        statement;                                                                  \
      },                                                                            \
      ::testing::ExitedWithCode(12), "KJT0001: Internal compiler error in step " step "\\.")
