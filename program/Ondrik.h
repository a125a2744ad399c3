// The lookup program's driver: the start-up procedure. The lookup object
// of a run is in VehicleInfoLookup.h.
#pragma once

// The whole run of the program, from environment to output data file.
// Answers the process exit status, which is 0 after success, cancel and
// error alike. Expects the Qt application object to exist. Once a run a
// process: the lock on the output data file's folder is left to the
// process, to be released when it ends.
int RunOndrik(int argc, char** argv);
