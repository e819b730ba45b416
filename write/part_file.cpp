#include "write/part_file.h"

#include "platform/stop_signals.h"

namespace kistel {

PartFile::~PartFile() {
    if (kept_) return;
    std::error_code ignored;
    if (handle_ != no_file) files_.close(handle_, ignored);
    if (!path_.empty() && still_ours()) files_.remove(path_, ignored);
    // Only now: a sudden end before the removal still removes it.
    forget_at_sudden_exit(sudden_exit_token_);
}

void PartFile::keep() {
    kept_ = true;
    forget_at_sudden_exit(sudden_exit_token_);
    sudden_exit_token_ = -1;
}

bool PartFile::still_ours() const {
    if (!created_.known || !files_.path_status) return true;
    FileIdentity now;
    std::error_code ignored;
    return files_.path_status(path_, now, ignored) && now.same_file(created_);
}

bool PartFile::create(const std::filesystem::path& path, std::error_code& error) {
    std::error_code ignored;
    files_.remove(path, ignored);  // a stale part file of an interrupted run
    handle_ = files_.create_new(path, error);
    if (handle_ == no_file) return false;
    path_ = path;
    if (files_.status && !files_.status(handle_, created_, ignored)) created_ = FileIdentity{};
    sudden_exit_token_ = remove_at_sudden_exit(path);
    return true;
}

bool PartFile::sync(std::error_code& error) const {
    return files_.sync(handle_, error);
}

bool PartFile::close(std::error_code& error) {
    const FileHandle handle = handle_;
    handle_ = no_file;
    return files_.close(handle, error);
}

}  // namespace kistel
