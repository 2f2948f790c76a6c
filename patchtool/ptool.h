// The patch tool's command line.
#pragma once

int ptool_main(int argc, char** argv);
