// The run from start to exit: banner, command line, log pass, annotation
// pass, replacing the log, summary.
#pragma once

// Runs twk on the arguments; returns the exit status of a normal end.
int run_twk(int argc, char** argv);
