// For unit tests: the status with which a call ends the run, or -1 when it
// returns normally. What the call prints is kept out of the test's output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run/fatal.h"

template <typename Call>
int status_of(Call call, std::string* printed = nullptr) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    call();
  } catch (const RunEnd& end) {
    status = end.status;
  }
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  if (printed) *printed = out;
  return status;
}
