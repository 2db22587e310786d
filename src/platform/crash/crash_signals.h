// Fatal faults of the process (access violations, illegal instructions,
// arithmetic faults, aborts): a last chance to write down what happened
// before the process ends.
#pragma once

namespace corvane::platform {

// Called once, on the faulting thread, with the fault's name ("SIGSEGV",
// "EXCEPTION_ACCESS_VIOLATION", ...). It runs in a signal or exception
// handler: it should only write a file and return; the process then ends
// with the fault's default outcome. Passing nullptr removes the handler.
using FatalFaultHandler = void (*)(const char* faultName);

void InstallFatalFaultHandler(FatalFaultHandler handler);

}  // namespace corvane::platform
