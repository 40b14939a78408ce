// Ctrl-C, SIGTERM and SIGHUP note a request to stop; the previous handlers are
// back when the watch goes.
#include <signal.h>

#include "platform/Interrupts.h"

namespace keldo::platform {
namespace {

volatile sig_atomic_t g_requested = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

extern "C" void OnStop(int signal) { g_requested = 128 + signal; }

}  // namespace

InterruptWatch::InterruptWatch() {
    g_requested = 0;
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

InterruptWatch::~InterruptWatch() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

int InterruptWatch::Requested() const { return g_requested; }

void InterruptWatch::Done() const {}

}  // namespace keldo::platform
