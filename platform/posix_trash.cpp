// move_to_trash for freedesktop.org desktops: gio trash, which keeps what it moves in the
// user's trash folder with the place it came from.

#include <chrono>

#include "platform/run_program.h"
#include "platform/trash.h"
#include "platform/utf8.h"

namespace kistel {

bool move_to_trash(const std::filesystem::path& file, std::string& failure) {
    ProgramRun run;
    // "--": a name starting with "-" is no option. No fallback that deletes: without gio
    // the file stays.
    run.arguments = {"gio", "trash", "--", path_to_utf8(file)};
    run.time_limit = std::chrono::seconds(30);
    const ProgramResult result = run_program(run);
    if (result.not_found) {
        failure =
            "gio ist nicht installiert (Paket libglib2.0-bin); ohne es wird nichts in den "
            "Papierkorb verschoben.";
        return false;
    }
    if (!result.started) {
        failure = "gio konnte nicht gestartet werden: " + result.failure;
        return false;
    }
    if (result.succeeded()) return true;
    std::string said = result.errors;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    failure = said.empty()
                  ? "gio trash endete mit Status " + std::to_string(result.exit_status) + "."
                  : said;
    return false;
}

}  // namespace kistel
