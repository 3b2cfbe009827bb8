#pragma once

#include "datastore/databasecandidate.h"

#include <QObject>
#include <QString>

#include <functional>

// A copy from outside is judged apart from the console. SQLite's progress
// handler, which keeps the checks to their time, is asked only between the
// steps of a statement: one costly step (a constraint that searches a long
// text for a longer one, say) runs on until it is done, and on the console's
// own thread it would stop the heartbeat and the screen for as long, which a
// unit may take for a console that is gone. So prepareCandidate runs in a
// program of its own, `tarvo-ondrix5-check` beside the console's, which the
// console ends when the copy's time is out, whatever its SQL does.

// The helper program's file name.
#ifdef Q_OS_WIN
inline const char *const CANDIDATE_CHECKER_PROGRAM = "tarvo-ondrix5-check.exe";
#else
inline const char *const CANDIDATE_CHECKER_PROGRAM = "tarvo-ondrix5-check";
#endif

// Checks, converts and rebuilds the private copy at path as prepareCandidate
// does, in the helper program. Meanwhile the calling thread's events run (a
// local event loop, as under a modal dialog): the heartbeat goes on and the
// screen answers, and whatever they do may happen before this returns, so a
// caller acts on the verdict only while it is still wanted, and acts on the
// copy in no other way meanwhile. TookTooLong when the helper has not ended
// within the check's time (candidateCheckBudget) and a little more for it to
// start and end: it is ended then, and what it left beside the copy is the
// copy's owner's to remove (OutsideCopy does). NotChecked when no helper ran
// the check to its end (none found, one that failed on the copy), and at once
// while another copy is being judged: one at a time. The file steps the helper
// takes pass this process's seam (filesteps::Seam).
CandidateCheck judgeCandidate(const QString &path, CandidateUse use);

// Whether a copy is being judged now, the thread's events running meanwhile.
bool candidateBeingJudged();

// Runs `then` once the copy being judged now is judged and its caller has
// acted on the verdict (at the next pass of the event loop), unless context
// is gone by then; at once when none is being judged.
void afterCandidateJudged(QObject *context, std::function<void()> then);

// For tests: the helper program to run instead of the one found beside the
// program (or, for a program that has none beside it, the one built with
// it); empty for that one again. Returns the previous setting.
QString setCandidateChecker(const QString &program);

// The helper program's own body: the arguments the console gives it (what
// judgeCandidate passes), the verdict and the seam's count written on its
// standard output, its log with them.
int runCandidateChecker(int argc, char **argv);
