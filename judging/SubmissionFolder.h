// The submission folder: what contestants drop there, what Velkor keeps
// there, and one pass of online judging over it.
//
// The folder is usually shared by every contestant (a network share, a
// 1777 folder), so nothing in it is trusted, Velkor's own places included:
//
//   VelkorSubmit.lock  the folder's lock (judging/FolderLocks.h); readable
//                      by the jury's account only, so that no contestant
//                      can open it, and hold it once Velkor is gone
//   $History           a copy of every file taken in or refused; readable
//                      by the jury's account only
//   Logs               the submitters' logs, readable by them
//
// Each is used only when it is a real folder (the lock: a regular file) of
// the jury's account that no other account may write. Anything else found
// under its name is renamed aside ("<name>.<stamp>") and a new one made;
// when it cannot be renamed, Velkor uses "<name>.1", ... "<name>.9" (the
// first that is its own or free). When all ten are taken so, the lock and
// "$History" go to the jury's own data folder ("Velkor/SubmissionFolders/
// <device>-<inode>" there), the logs to "Logs.<six characters Velkor makes
// up>" in the folder. The jury is told once, and judging goes on. A lock
// that another process really holds still keeps this one out.
//
// A pass takes the waiting files in the order in which they were completed
// (the later of each file's last write and last change, so that a file
// renamed into the folder counts from its arrival) and answers every file
// whose name gives a contestant and an exam. Behind a file of one
// contestant and exam that still waits, the later files of that pair wait
// too: a hand-in never replaces one completed after it.
//
//   - a file still being written waits (TSubmissionWaits); still busy a
//     minute after it was first seen, its log says so, once;
//   - a file this account may not read (a contestant's 0600 file) waits,
//     and its log says why, once for the file as it stands;
//   - a file the contest cannot take (no such exam, names Velkor refuses:
//     SubmissionNameRefusal) is moved into "$History" and its log says why;
//   - any other is copied into "$History", a pending mark is written beside
//     the copy, the file comes into the contestant's folder as the exam's
//     source (TakeSubmissionIn), that one pair is judged at once and the
//     exam result's report becomes "Logs/<file name>.log"; the log clears
//     the mark. A mark left by a kill is turned, at the next pass over the
//     same contest, into a judging of its pair (from the kept copy when
//     the contest lost the source, as an archive's unpack folder does).
//     A file this account may not remove (a sticky folder that is not the
//     jury's, where only a file's owner removes it) is taken in by its copy
//     and stays; "<kept copy>.taken" remembers it, so that it is neither
//     judged again nor after a restart until it is changed or replaced,
//     its log says it was taken by copy, and the jury is told once why the
//     files stay. A refused file that cannot be moved stays the same way.
//
// A file still waiting a minute after it was first seen, for whatever
// reason, is named to the jury once with that reason.
//
// A failure on one file is that file's: it is recorded in its log, or,
// when no log can be written, in what the pass tells the jury; the pass
// goes on with the next file, and a file that failed before it was taken
// in waits for the next pass. No routine here opens a window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/FileUtils.h"
#include "core/LinkedLists.h"
#include "judging/JudgeEngines.h"
#include "judging/SubmitU.h"

namespace velkor {

class TContestInfo;

// The sub-folder of the submission folder that receives the logs.
inline constexpr const char* kLogsFolderName = "Logs";

// The longest submitted file name (in bytes) Velkor takes: every name it
// makes from one (its logs with their time stamps and ".tmp", its copies,
// the contestant's history names) then stays within the file system's 255.
inline constexpr std::size_t kMaxSubmissionNameBytes = 222;

// The largest submitted file (in bytes) Velkor takes. Each one taken is
// copied twice; a larger one (a sparse file of a terabyte takes no room in
// the folder) would fill the disk on every pass, so it is refused and kept
// as it is.
inline constexpr long long kMaxSubmissionBytes = 64LL << 20;

// The 17 digits "YYYYMMDDhhmmsszzz" of a local date-time.
std::string FormatTimeStamp(TDateTime Time);

// The name to write the log of submission file F under, in the folder Logs
// (ending with "/"): F + ".log" when no such file exists or the earlier one
// could be set aside as F + "." + the stamp of its last write + ".log" (the
// first such name free from that millisecond on); otherwise F + "." + the
// current time stamp + ".log", the first such name that is free, waiting
// 100 ms between tries. No log is ever deleted or overwritten.
std::string GetLogFileName(const std::string& Logs, const std::string& F);

// Writes Lines to Path as a log: byte order mark, every line ended by
// CR LF, through Path + ".tmp" (a shorter temporary name when that one
// would be too long) moved onto Path. Raises, naming the file and the
// system's reason (a full disk says so), when the text cannot be written;
// never writes through a symbolic link.
void WriteSubmissionLog(const std::string& Path, const std::vector<std::string>& Lines);

// Why Velkor refuses the file Rec as a submission, in Vietnamese, to stand
// before ": bài nộp không được chấm": a name holding a control character
// (a line break), longer than kMaxSubmissionNameBytes, a bracket inside a
// contestant's or exam's bracket, a contestant or exam that is "." or "..",
// blank, or ends in a dot or a blank, or anything RefusedSubmissionReason
// gives. "" when the name is good.
std::string SubmissionNameRefusal(const TSubmitRec& Rec);

struct TOnlineJudgeHooks {
  // Judges the queue (one pair) and returns when it is done. Raising
  // (the judging failed: a full disk, a pair left out) leaves the pair's
  // pending mark to be judged again, 10 seconds later, then after waits
  // that double up to 5 minutes; the jury hears why at each try, the
  // submitter once, in the log.
  std::function<void(TQueue<TJudgePair>& Queue)> Judge;
  // A contestant was added to the result set (rebuild the grid's rows).
  std::function<void()> ContestantAdded;
  // A submission moved into the contest.
  std::function<void()> ContestChanged;
};

struct TOnlinePassReport {
  int Judged = 0;  // pairs judged in this pass
  // What the jury is told, in Vietnamese, one sentence each: a file whose
  // answer could not be written in its log, a place of Velkor's that was
  // found squatted (told once per process).
  std::vector<std::string> Told;
};

// Takes the submission folder Dir for this process, so that no other
// Velkor takes its files away. "" when this process holds it, or Dir is no
// folder yet (nothing to take from); otherwise the Vietnamese text that
// tells the jury why online judging stays off there: another process holds
// it, or it lies in a folder this process deletes and makes again
// (ReplacedFolderHolding). Once taken, the folder's writes are watched, so
// that a file another account still writes is told from a finished one.
std::string TakeSubmissionFolder(const std::string& Dir);

// "" when Dir is an existing folder; otherwise the Vietnamese sentence that
// tells the jury the submission folder is missing, so nothing is judged
// online until it exists.
std::string MissingSubmissionFolder(const std::string& Dir);

// One pass over SubmitDir for Contest, as above. Does nothing unless both
// of the contest's folders are set; raises EFolderHeld, touching nothing,
// when another process holds the folder.
TOnlinePassReport JudgeSubmissionPass(TContestInfo& Contest, const std::string& SubmitDir,
                                      const TOnlineJudgeHooks& Hooks);

// Whether a pass over SubmitDir has anything to do for Contest: a file
// named as a submission (other than one taken and left there), or a
// pending mark of the contest.
bool SubmissionsWaiting(const TContestInfo& Contest, const std::string& SubmitDir);

}  // namespace velkor
