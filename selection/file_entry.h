#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"

namespace kistel {

class FileList;

// One file or folder chosen for the archive, seen through the list that holds it. Valid
// while that list lives and is not changed.
class FileEntry {
  public:
    // The path below the source folder with "/" between its components, as UTF-8; never
    // empty. For a top-level entry it is just the entry's name.
    std::string_view relative_name() const;
    // The same as a path.
    std::filesystem::path relative_path() const;
    // Where the writer reads it: the source folder as it was given, joined with the
    // relative path; for an entry of another root (a fetched library), that root's folder
    // joined with the rest of the relative path below the root's place.
    std::filesystem::path source_path() const;
    // 0 for the source folder, else the number FileList::add_root gave.
    std::uint16_t root() const;
    // The last component of the relative path.
    std::string_view name() const;
    // True for a folder, false for a regular file.
    bool is_dir() const;
    // True when the entry lies directly in the source folder.
    bool at_top() const;
    // What the walk saw of it: which file it is (device and inode, `known` false where the
    // system gives none) and its size. No times: only these are compared when it is read.
    // For a file known from its folder's listing alone no size, and as `listed` when the
    // first listing of its walk began.
    FileIdentity identity() const;
    // False for an entry the walk did not look at; its identity then says nothing.
    bool seen() const;

  private:
    friend class FileList;
    FileEntry(const FileList& list, std::size_t index) : list_(&list), index_(index) {}

    const FileList* list_;
    std::size_t index_;
};

// The files and folders of one source folder. The relative names share one buffer and
// each entry is a few numbers pointing into it, so a list of a hundred thousand entries
// stays a few megabytes.
class FileList {
  public:
    class iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FileEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = FileEntry;

        iterator() = default;
        FileEntry operator*() const { return FileEntry(*list_, index_); }
        FileEntry operator[](difference_type n) const { return *(*this + n); }
        iterator& operator++() {
            ++index_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++index_;
            return old;
        }
        iterator& operator--() {
            --index_;
            return *this;
        }
        iterator operator--(int) {
            iterator old = *this;
            --index_;
            return old;
        }
        iterator& operator+=(difference_type n) {
            index_ += static_cast<std::size_t>(n);
            return *this;
        }
        iterator& operator-=(difference_type n) {
            index_ -= static_cast<std::size_t>(n);
            return *this;
        }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const iterator& a, const iterator& b) {
            return a.index_ <=> b.index_;
        }

      private:
        friend class FileList;
        iterator(const FileList& list, std::size_t index) : list_(&list), index_(index) {}

        const FileList* list_ = nullptr;
        std::size_t index_ = 0;
    };

    explicit FileList(std::filesystem::path source_folder = {})
        : source_folder_(std::move(source_folder)) {}

    // Appends an entry; `relative_name` has "/" between its components.
    void add(std::string_view relative_name, bool is_dir, const FileIdentity& identity = {},
             std::uint16_t root = 0);

    // Something below the source folder the archive cannot hold, left out by the walk.
    struct LeftOut {
        enum class Kind { link_to_folder, link, special };
        std::string relative_name;
        Kind kind = Kind::special;
    };
    void add_left_out(std::string_view relative_name, LeftOut::Kind kind) {
        left_out_.push_back(LeftOut{std::string(relative_name), kind});
    }
    // In the order the walk met them.
    const std::vector<LeftOut>& left_out() const { return left_out_; }
    // Forgets those of them that `drop` (taking the relative name) says stay out unnamed.
    template <typename Predicate>
    void forget_left_out_if(Predicate drop) {
        std::erase_if(left_out_, [&](const LeftOut& left) { return drop(left.relative_name); });
    }
    // Names a second folder entries are read from: an entry added with the number this
    // gives lies in the archive at its relative name, and is read from `folder` joined
    // with that name less its first `place_length` bytes (the place and its "/"). Zero
    // when the list already holds as many roots as a number can name.
    std::uint16_t add_root(std::filesystem::path folder, std::size_t place_length);

    const std::filesystem::path& source_folder() const { return source_folder_; }
    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    FileEntry operator[](std::size_t index) const { return FileEntry(*this, index); }
    iterator begin() const { return iterator(*this, 0); }
    iterator end() const { return iterator(*this, slots_.size()); }

    // Ascending by relative name, compared as unsigned bytes.
    void sort();
    // Drops every entry for which `drop` is true, keeping the order of the rest.
    template <class Predicate>
    void remove_if(Predicate drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (!drop(FileEntry(*this, i))) slots_[kept++] = slots_[i];
        }
        slots_.resize(kept);
    }

  private:
    friend class FileEntry;
    // Twenty-four bytes an entry: a tree of a hundred thousand files keeps its identities
    // in a few megabytes. Devices are numbered in `devices_`, as a tree spans few; sizes
    // from 256 TiB on are kept as that much.
    struct Slot {
        std::uint64_t inode = 0;
        std::uint64_t size : 48 = 0;
        std::uint64_t root : 16 = 0;
        std::uint32_t offset = 0;       // of the relative name in names_
        std::uint32_t length : 20 = 0;  // a relative name is far shorter than 1 MiB
        std::uint32_t device : 8 = 0;   // index into devices_
        std::uint32_t is_dir : 1 = 0;
        // 1: looked at, 2: and device and inode are known, 3: only these, from the listing
        std::uint32_t seen : 2 = 0;
    };
    static_assert(sizeof(Slot) == 24);
    static constexpr std::size_t most_devices = 255;
    struct Root {
        std::filesystem::path folder;
        std::size_t place_length = 0;
    };
    std::string_view name_of(const Slot& slot) const {
        return std::string_view(names_).substr(slot.offset, slot.length);
    }

    std::filesystem::path source_folder_;
    std::vector<Root> roots_;  // roots_[n - 1] for root n
    std::string names_;
    std::vector<Slot> slots_;
    // By root: when the earliest listing that told an entry of it began (0: none did).
    std::vector<std::int64_t> listed_;
    std::vector<std::uint64_t> devices_;
    std::vector<LeftOut> left_out_;
};

}  // namespace kistel
