#include "selection/file_entry.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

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

FileIdentity FileEntry::identity() const {
    const FileList::Slot& slot = list_->slots_[index_];
    FileIdentity identity;
    identity.known = slot.seen >= 2;
    if (identity.known) identity.device = list_->devices_[slot.device];
    identity.inode = slot.inode;
    identity.size = slot.size;
    if (slot.seen == 3) identity.listed = list_->listed_[slot.root];
    return identity;
}

bool FileEntry::seen() const {
    return list_->slots_[index_].seen != 0;
}

std::uint16_t FileList::add_root(std::filesystem::path folder, std::size_t place_length) {
    if (roots_.size() >= 0xffff) return 0;
    roots_.push_back(Root{std::move(folder), place_length});
    return static_cast<std::uint16_t>(roots_.size());
}

void FileList::add(std::string_view relative_name, bool is_dir, const FileIdentity& identity,
                   std::uint16_t root) {
    // Beyond these no name could be opened, nor so many names be held.
    if (relative_name.size() >= (1u << 20) ||
        names_.size() + relative_name.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("file list: too long a name, or too many");
    }
    constexpr std::uint64_t largest_size = (std::uint64_t{1} << 48) - 1;
    Slot slot;
    slot.offset = static_cast<std::uint32_t>(names_.size());
    slot.length = static_cast<std::uint32_t>(relative_name.size());
    slot.root = root;
    slot.is_dir = is_dir;
    slot.inode = identity.inode;
    slot.size = std::min(identity.size, largest_size);
    // Where the system gives no device and inode (Windows), the size and time still show
    // that the entry was looked at.
    slot.seen = identity.known || identity.size != 0 || identity.modified != 0 ? 1 : 0;
    if (identity.known) {
        const auto found = std::find(devices_.begin(), devices_.end(), identity.device);
        slot.device = static_cast<std::uint32_t>(found - devices_.begin());
        if (found == devices_.end() && devices_.size() < most_devices) {
            devices_.push_back(identity.device);
        }
        // On a device beyond the last number only the size is compared.
        if (slot.device < devices_.size()) slot.seen = 2;
    }
    if (identity.listed != 0) {
        // Nothing but device and inode was seen: without them, nothing at all. Each root's
        // entries come from one walk, whose first listing is the time they all go by.
        slot.seen = slot.seen == 2 ? 3 : 0;
        slot.size = 0;
        if (listed_.size() <= root) listed_.resize(std::size_t{root} + 1, 0);
        std::int64_t& earliest = listed_[root];
        if (earliest == 0 || identity.listed < earliest) earliest = identity.listed;
    }
    slots_.push_back(slot);
    names_.append(relative_name);
}

// std::string_view compares through char_traits<char>, which orders bytes as unsigned
// values, and a name that is a prefix of another sorts first.
void FileList::sort() {
    std::sort(slots_.begin(), slots_.end(),
              [this](const Slot& a, const Slot& b) { return name_of(a) < name_of(b); });
    // Found in whatever order the walk's looks finished.
    std::sort(left_out_.begin(), left_out_.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.relative_name < b.relative_name; });
}

}  // namespace kistel
