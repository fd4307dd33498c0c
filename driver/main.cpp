// Program entry: the command line in, the exit status out.
#include <memory>
#include <string>

#include "driver/run_phases.h"
#include "driver/run_state.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  platform::installBreakHandler();
  auto state = std::make_unique<driver::RunState>();
  return driver::runKorvant(*state, tail);
}
