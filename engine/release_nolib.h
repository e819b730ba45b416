#pragma once

// A release's second archive without its libraries, as the build service writes it for a
// package file with "enable-nolib-creation": beside the archive, "-nolib" before ".zip";
// none of the fetched libraries' files and folders, the no-lib-strip blocks of the .lua,
// .xml and .toc files removed, checked by the same load checks.

#include <filesystem>

#include "plan/archive_plan.h"

namespace kistel {

struct PackRun;

// "Name-v0007.zip" -> "Name-v0007-nolib.zip".
std::filesystem::path nolib_zip_path(const std::filesystem::path& zip_path);

// The plan without the entries of the fetched libraries.
ArchivePlan nolib_plan(const ArchivePlan& plan);

// Writes the archive without libraries of a release build whose package file asks for it,
// once the archive itself has its final name. What its load checks find beyond what the
// archive's own found, and a failure to write it, are notes; it never fails the run.
void write_nolib_archive(PackRun& run);

}  // namespace kistel
