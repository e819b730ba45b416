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
    const std::uint16_t root = list_->slots_[index_].root;
    if (root == 0) return list_->source_folder_ / relative_path();
    const FileList::Root& other = list_->roots_[root - 1];
    return other.folder /
           path_from_utf8(relative_name().substr(other.place_length)).make_preferred();
}

std::uint16_t FileEntry::root() const {
    return list_->slots_[index_].root;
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

std::uint16_t FileList::add_root(std::filesystem::path folder, std::size_t place_length) {
    if (roots_.size() >= 0xffff) return 0;
    roots_.push_back(Root{std::move(folder), place_length});
    return static_cast<std::uint16_t>(roots_.size());
}

void FileList::add(std::string_view relative_name, bool is_dir, const FileIdentity& identity,
                   std::uint16_t root) {
    slots_.push_back(Slot{
        .offset = names_.size(),
        .length = static_cast<std::uint32_t>(relative_name.size()),
        .is_dir = is_dir,
        .root = root,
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
