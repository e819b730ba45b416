#include "plan/archive_names.h"

#include <algorithm>

#include "findings/finding_text.h"

namespace kistel {

namespace {

unsigned char lowered(char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The bytes of a name's key one after the other: the folder, then "/" and the path
// inside it; a folder's final "/" is no part of it.
class KeyBytes {
  public:
    explicit KeyBytes(const EntryName& name) : name_(name) {}
    bool at_end() const { return piece_ == 2 || (piece_ == 1 && name_.inside.empty()); }
    char next() {
        if (piece_ == 0) {
            if (at_ < name_.folder.size()) return name_.folder[at_++];
            piece_ = 1;
            at_ = 0;
            return '/';
        }
        const char c = name_.inside[at_++];
        if (at_ == name_.inside.size()) piece_ = 2;
        return c;
    }
    // Moves on to the separator once the folder's bytes are used up, so that `at_end`
    // tells a top folder's own entry from one inside it.
    void settle() {
        if (piece_ == 0 && at_ == name_.folder.size() && name_.inside.empty()) piece_ = 2;
    }

  private:
    const EntryName& name_;
    int piece_ = 0;  // 0: the folder, 1: the path inside it, 2: done
    std::size_t at_ = 0;
};

// Plain byte strings compared as their lowered bytes.
int compare_ignoring_case(std::string_view x, std::string_view y) {
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (lowered(x[i]) != lowered(y[i])) return lowered(x[i]) < lowered(y[i]) ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// The two names' keys compared as their lowered bytes, in place: no lowered copy of any.
int compare_keys_ignoring_case(const EntryName& a, const EntryName& b) {
    // Names in one top folder share "folder/": only the paths inside it can differ. A top
    // folder's own entry is its name alone and sorts before everything inside it.
    if (a.folder.data() == b.folder.data() && a.folder.size() == b.folder.size()) {
        if (a.inside.empty() || b.inside.empty()) {
            return a.inside.empty() == b.inside.empty() ? 0 : (a.inside.empty() ? -1 : 1);
        }
        return compare_ignoring_case(a.inside, b.inside);
    }
    KeyBytes x(a);
    KeyBytes y(b);
    for (;;) {
        x.settle();
        y.settle();
        if (x.at_end() || y.at_end()) return x.at_end() == y.at_end() ? 0 : (x.at_end() ? -1 : 1);
        const unsigned char cx = lowered(x.next());
        const unsigned char cy = lowered(y.next());
        if (cx != cy) return cx < cy ? -1 : 1;
    }
}

}  // namespace

std::vector<Finding> case_collisions(const std::vector<EntryName>& names) {
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto compare = [&](std::size_t a, std::size_t b) {
        return compare_keys_ignoring_case(names[a], names[b]);
    };
    // Stable, so of equal keys the one earlier in the archive comes first and is named first.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
    std::vector<Finding> collisions;
    for (std::size_t first = 0; first < order.size();) {
        std::size_t next = first + 1;
        while (next < order.size() && compare(order[next], order[first]) == 0) {
            collisions.push_back({.kind = FindingKind::case_collision,
                                  .path = names[order[first]].text(),
                                  .other = names[order[next]].text()});
            ++next;
        }
        first = next;
    }
    return collisions;
}

std::vector<std::string> case_collision_warnings(const std::vector<EntryName>& names) {
    std::vector<std::string> warnings;
    for (const Finding& collision : case_collisions(names)) {
        warnings.push_back(finding_text(collision));
    }
    return warnings;
}

}  // namespace kistel
