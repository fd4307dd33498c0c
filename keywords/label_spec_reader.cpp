// Reading an earlier label specification file ($SPINPUT) in Phase 3.
#include "keywords/label_spec_reader.h"

namespace keywords {

void readSpecInput(driver::RunState& state, platform::LineReader& file) {
  (void)state;
  file.close();
}

}  // namespace keywords
