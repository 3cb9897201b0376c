// A progress line on stderr for work that takes more than about a second.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace app {

// Shows "<label> 2.4 s" on stderr after a second, updated while the work runs, and clears it
// when the work ends; nothing when stderr is not a terminal or when quiet.
class ProgressLine {
 public:
  ProgressLine(std::string label, bool quiet);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace app
