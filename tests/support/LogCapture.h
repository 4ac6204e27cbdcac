// The log as a test sees it: every line the program writes goes to standard output too, so a
// capture of standard output over the test's action is the log of that action.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace testing_support {

class LogCapture {
 public:
  LogCapture() { testing::internal::CaptureStdout(); }
  ~LogCapture() {
    if (!stopped_) testing::internal::GetCapturedStdout();
  }
  // The messages written since the capture started ("[INFO]  text"), ending the capture.
  const std::vector<std::string>& Messages() {
    if (!stopped_) {
      messages_ = LogMessages(testing::internal::GetCapturedStdout());
      stopped_ = true;
    }
    return messages_;
  }
  bool Has(const std::string& message) {
    const auto& m = Messages();
    return std::find(m.begin(), m.end(), message) != m.end();
  }

 private:
  bool stopped_ = false;
  std::vector<std::string> messages_;
};

}  // namespace testing_support
