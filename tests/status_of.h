// For unit tests: the status with which a call ends the run, or -1 when it
// returns normally, and what the run would print: what the call printed,
// then the lines its end carries. None of it reaches the test's output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/run_end.h"

template <typename Call>
int status_of(Call call, std::string* printed = nullptr) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  int status = -1;
  std::string end_lines;
  try {
    call();
  } catch (const RunEnd& end) {
    status = end.status;
    end_lines = end.lines;
  }
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  if (printed) *printed = out + end_lines;
  return status;
}
