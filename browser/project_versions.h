#pragma once

// A project's versions as its folder knows them: each version its history names or an
// archive carries, with what its run found and whether its archive is still there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kistel {

struct StoredVersion {
    std::int32_t version = 0;
    std::string zip;  // the archive's file name; empty when none is there
    // From the version's last history line; unknown without one.
    bool logged = false;
    std::string date;
    bool wow_addon = false;
    bool curseforge_ready = false;
    std::uint64_t warnings = 0;

    bool archive_present() const { return !zip.empty(); }
};

// Every version of the project `name` in `folder`, newest first: those the history lines
// name and those whose archive is there under the name a run gives it. A history that is
// a link is not followed. Only reads.
std::vector<StoredVersion> project_versions(const std::filesystem::path& folder,
                                            const std::string& name);

// The newest version whose archive has gone, when the newest of all is such a one.
std::optional<std::int32_t> missing_newest(const std::vector<StoredVersion>& versions);

// "v0003 fehlt: …" when the newest version's archive has gone; empty otherwise.
std::string missing_newest_text(const std::vector<StoredVersion>& versions);

// "OK", "Warnung, 2 Hinweise", "kein WoW-Addon", "fehlt", "ohne Verlauf".
std::string version_verdict(const StoredVersion& version);

// "Versionen:" and one line each ("v0003  2026-03-07 09:05:41  OK"), newest first;
// without a line feed after the last. Empty for no versions.
std::string versions_text(const std::vector<StoredVersion>& versions);

}  // namespace kistel
