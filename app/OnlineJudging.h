// What the main window shows of online judging. A pass never stops for the
// jury: what it has to tell (a file whose log could not be written, a
// place of Velkor's in the submission folder found squatted, a pass that
// failed as a whole) goes to the status line, with every sentence of the
// pass in its tool tip, and the window stays free for the next pass.
#pragma once

#include <string>
#include <vector>

namespace velkor {

struct TOnlineStatus {
  std::string Line;     // the status line: the last sentence, and how many more
  std::string Details;  // every sentence, one a line
};

// "" lines when Told is empty (the status line stays as it is).
TOnlineStatus OnlineStatusOf(const std::vector<std::string>& Told);

}  // namespace velkor
