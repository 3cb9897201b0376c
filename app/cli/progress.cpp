// A progress line on stderr.
#include "app/cli/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

namespace app {

ProgressLine::ProgressLine(std::string label, bool quiet) {
  if (quiet || !isatty(STDERR_FILENO)) return;
  // Without a thread to be had there is no progress line; the work goes on.
  try {
    thread_ = std::thread([this, label = std::move(label)] {
      using namespace std::chrono;
      const auto start = steady_clock::now();
      bool shown = false;
      while (!done_.load()) {
        std::this_thread::sleep_for(milliseconds(100));
        const double seconds = duration<double>(steady_clock::now() - start).count();
        if (seconds < 1.0) continue;
        std::fprintf(stderr, "\r%s %.1f s", label.c_str(), seconds);
        shown = true;
      }
      if (shown) std::fprintf(stderr, "\r\033[K");
    });
  } catch (const std::system_error&) {
  }
}

ProgressLine::~ProgressLine() {
  done_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace app
