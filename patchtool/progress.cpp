/*
 * Scales the fraction a step reports into its span of the whole operation and passes it to the one
 * installed hook when it has grown enough; a separate atomic flag carries the request to cancel.
 */
#include "patchtool/progress.h"

#include <atomic>

namespace {

PtoolProgressHook g_hook = nullptr;
void* g_data = nullptr;
double g_told = 0;
double g_from = 0, g_to = 1;
std::atomic<bool> g_cancel{false};

}  // namespace

void ptool_set_progress_hook(PtoolProgressHook hook, void* data) {
  g_hook = hook;
  g_data = data;
  g_told = 0;
  g_from = 0;
  g_to = 1;
}

void ptool_progress_span(double from, double to) {
  g_from = from;
  g_to = to;
}

void ptool_progress(double fraction) {
  if (!g_hook) return;
  if (fraction > 1) fraction = 1;
  // In a span of 0.5 to 0.75, a step's 0.4 becomes 0.5 + 0.4 * 0.25 = 0.6.
  fraction = g_from + fraction * (g_to - g_from);
  // A hundredth at a time is as fine as a progress bar shows.
  if (fraction < g_told + 0.005 && !(fraction == 1 && g_told < 1)) return;
  g_told = fraction;
  g_hook(g_data, fraction);
}

void ptool_request_cancel(bool cancel) { g_cancel.store(cancel, std::memory_order_relaxed); }
bool ptool_cancel_requested() { return g_cancel.load(std::memory_order_relaxed); }
