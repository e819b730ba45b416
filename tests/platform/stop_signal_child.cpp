// The program stop_signals_test starts: it lists a file for removal at a sudden end, does
// to that file what its first argument names, and then stops itself with signals.
//
//   stop_signal_child MODE FILE [OTHER]
//
// Ends with 99 when a signal that should have ended it did not, 98 for a wrong call.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/stop_signals.h"

namespace fs = std::filesystem;

#ifdef SIGHUP
namespace {

const char* signal_word(kistel::StopSignal signal) {
    switch (signal) {
        case kistel::StopSignal::none:
            return "none";
        case kistel::StopSignal::interrupt:
            return "interrupt";
        case kistel::StopSignal::terminate:
            return "terminate";
        case kistel::StopSignal::hangup:
            return "hangup";
    }
    return "?";
}

void say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef SIGHUP
    if (argc < 3) return 98;
    const std::string mode = argv[1];
    const fs::path file = argv[2];
    const fs::path other = argc > 3 ? fs::path(argv[3]) : fs::path();

    if (mode == "catch" || mode == "catch-ignored") {
        // As nohup leaves it, for catch-ignored.
        if (mode == "catch-ignored") std::signal(SIGHUP, SIG_IGN);
        kistel::catch_stop_signals("halt\n");
        if (kistel::remove_at_sudden_exit(file) < 0) return 98;
        std::raise(mode == "catch" ? SIGINT : SIGHUP);
        // The first request only records itself.
        say(std::string(signal_word(kistel::stop_signal())) + "\n");
        if (mode == "catch-ignored") return 0;
        std::raise(SIGTERM);
        return 99;
    }

    kistel::end_at_stop_signals();
    const int token = kistel::remove_at_sudden_exit(file);
    if (token < 0) return 98;
    std::error_code error;
    if (mode == "replaced") {
        // Another file under the name: not the one listed.
        fs::rename(other, file, error);
    } else if (mode == "linked") {
        // A link to another file under the name: neither the link nor its target goes.
        fs::remove(file, error);
        fs::create_symlink(other, file, error);
    } else if (mode == "forgotten") {
        kistel::forget_at_sudden_exit(token);
    } else if (mode != "listed") {
        return 98;
    }
    if (error) return 98;
    const std::string number = argc > 4 ? argv[4] : "15";
    std::raise(std::stoi(number));
    return 99;
#else
    (void)argc;
    (void)argv;
    return 98;  // POSIX signals only
#endif
}
