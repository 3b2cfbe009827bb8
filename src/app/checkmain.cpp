// The program that checks a copy of a database from outside apart from the
// console, which can end it (datastore/candidatejudge.h).
#include "datastore/candidatejudge.h"

int main(int argc, char **argv)
{
    return runCandidateChecker(argc, argv);
}
