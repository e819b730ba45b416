#include "selection/file_entry.h"

#include "platform/utf8.h"

namespace kistel {

std::string_view FileEntry::relative_name() const {
    return list_->name_of(list_->slots_[index_]);
}

std::filesystem::path FileEntry::relative_path() const {
    return path_from_utf8(relative_name()).make_preferred();
}

std::filesystem::path FileEntry::source_path() const {
    return list_->source_folder_ / relative_path();
}

std::string_view FileEntry::name() const {
    const std::string_view relative = relative_name();
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

bool FileEntry::is_dir() const {
    return list_->slots_[index_].is_dir;
}

bool FileEntry::at_top() const {
    return relative_name().find('/') == std::string_view::npos;
}

const FileIdentity& FileEntry::identity() const {
    return list_->slots_[index_].identity;
}

void FileList::add(std::string_view relative_name, bool is_dir, const FileIdentity& identity) {
    slots_.push_back(Slot{
        .offset = names_.size(),
        .length = static_cast<std::uint32_t>(relative_name.size()),
        .is_dir = is_dir,
        .identity = identity,
    });
    names_.append(relative_name);
}

// std::string_view compares through char_traits<char>, which orders bytes as unsigned
// values, and a name that is a prefix of another sorts first.
void FileList::sort() {
    std::sort(slots_.begin(), slots_.end(),
              [this](const Slot& a, const Slot& b) { return name_of(a) < name_of(b); });
}

}  // namespace kistel
