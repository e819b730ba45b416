#include "app/run_notice.h"

#include "platform/utf8.h"

namespace kistel {

bool announce_run_end(std::chrono::steady_clock::duration took, bool window_in_front,
                      std::chrono::steady_clock::duration long_run) {
    return !window_in_front && took >= long_run;
}

RunEndNotice run_end_notice(const PackResult& result) {
    if (result.cancelled) return {"Kistel: Verpacken abgebrochen", result.message};
    if (!result.ok) return {"Kistel: Verpacken fehlgeschlagen", result.message};
    std::string body = result.message;
    if (!result.zip_path.empty()) body += "\n" + path_to_utf8(result.zip_path.filename());
    if (!result.warnings.empty()) {
        body += "\n" + std::to_string(result.warnings.size()) +
                (result.warnings.size() == 1 ? " Hinweis" : " Hinweise");
    }
    return {"Kistel: Archiv erstellt", body};
}

}  // namespace kistel
