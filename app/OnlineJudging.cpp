/*
 * Turns the sentences a judging pass reported into what the window shows: the status line carries
 * the last one plus a count of the rest, and the details hold all of them, one a line.
 */
#include "app/OnlineJudging.h"

namespace velkor {

TOnlineStatus OnlineStatusOf(const std::vector<std::string>& Told) {
  TOnlineStatus status;
  if (Told.empty()) return status;
  status.Line = "Chấm trực tuyến: " + Told.back();
  if (Told.size() > 1)
    status.Line += " (và " + std::to_string(Told.size() - 1) + " thông báo khác, xem khi trỏ chuột vào đây)";
  for (const std::string& line : Told) status.Details += (status.Details.empty() ? "" : "\n") + line;
  return status;
}

}  // namespace velkor
