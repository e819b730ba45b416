// announce_to_desktop for freedesktop.org desktops: a notification, if anything shows one.

#include <chrono>
#include <exception>
#include <thread>

#include "platform/desktop_notice.h"
#include "platform/run_program.h"

namespace kistel {

void announce_to_desktop(const std::string&, const std::string& summary, const std::string& body) {
    auto commands = notification_commands(summary, body);
    const auto tell = [commands = std::move(commands)] {
        for (const auto& arguments : commands) {
            ProgramRun run;
            run.arguments = arguments;
            // A notification service that does not answer is not waited for long.
            run.time_limit = std::chrono::seconds(10);
            run.output_limit = 4096;
            const ProgramResult result = run_program(run);
            // Started: it had its say, whatever it says. Not there: the next one.
            if (result.started && !result.not_found) return;
        }
    };
    try {
        std::thread(tell).detach();
    } catch (const std::exception&) {
        // No thread to be had: the run's end goes unannounced, as on a desktop without
        // notifications.
    }
}

}  // namespace kistel
