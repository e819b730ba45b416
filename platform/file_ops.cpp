#include "platform/file_ops.h"

#include "platform/files.h"
#include "platform/system_file_ops.h"

namespace kistel {

const FileOps& system_file_ops() {
    static const FileOps ops{
        .create_new = system_files::create_new,
        .write = system_files::write,
        .write_at = system_files::write_at,
        .sync = system_files::sync,
        .close = system_files::close,
        .open_append = system_files::open_append,
        .truncate = system_files::truncate,
        .rename_no_replace = rename_no_replace,
        .remove = system_files::remove,
        .sync_folder = system_files::sync_folder,
        .open_read = system_files::open_read,
        .read = system_files::read,
        .read_at = system_files::read_at,
        .start_write_back = system_files::start_write_back,
        .status = system_files::status,
        .path_status = system_files::path_status,
    };
    return ops;
}

}  // namespace kistel
