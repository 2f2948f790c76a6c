// The patch tool's command line.
#pragma once

// Runs one command line; gives the exit status (0 success, 1 failure, 2 usage).
int ptool_main(int argc, char** argv);
