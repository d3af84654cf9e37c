// A run that runs out of memory, on any thread, ends with one line and the
// terminal as the user had it, never with a crash or an exception that
// nothing catches.
#pragma once

// From here on, an allocation that fails ends the run: the line
// "inkprobe: out of memory: ..." on standard error, exit status 1.
void EndRunWhenMemoryRunsOut();
