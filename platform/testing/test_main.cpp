// The winenv tests' main: a child role when one is requested, else the tests.
#include <gtest/gtest.h>

#include "child_role.h"

int main(int argc, char** argv) {
  int status = 0;
  if (winenv::testing::run_requested_role(status)) return status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
