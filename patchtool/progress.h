// How far a long operation of the patch tool has come, and a request to stop
// it, for the window, which runs the operation off its own thread. Safe to
// call from any thread.
#pragma once

// Gets the fraction done, 0 to 1, from the thread that runs the operation.
using PtoolProgressHook = void (*)(void* data, double fraction);

// Installs a hook (null for none) and forgets the fraction last told.
void ptool_set_progress_hook(PtoolProgressHook hook, void* data);
// Tells the hook the fraction done; a fraction below the one last told, or
// barely above it, is not told.
void ptool_progress(double fraction);

// Maps the fractions told from here on into from..to of the whole: a step of
// an operation tells its own progress from 0 to 1.
void ptool_progress_span(double from, double to);

// Asks the running operation to stop at its next check (or takes the request
// back); the operation then fails with "cancelled" and changes nothing.
void ptool_request_cancel(bool cancel);
bool ptool_cancel_requested();
