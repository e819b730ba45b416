#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace kistel {
namespace {

TEST(Utf8Path, RoundTripKeepsEveryByte) {
    for (const std::string text : {"", "plain", "Gäste/Übung ß", "日本語", "a b/c.d"}) {
        EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
    }
}

TEST(Utf8Path, GenericFormJoinsWithSlash) {
    const auto joined = path_from_utf8("Müll") / path_from_utf8("ä") / path_from_utf8("x.lua");
    EXPECT_EQ(generic_utf8(joined), "Müll/ä/x.lua");
}

TEST(Utf8Path, ComponentsSplitOnSeparator) {
    const auto p = path_from_utf8("Ordner mit Leerzeichen/Größe.txt");
    EXPECT_EQ(path_to_utf8(p.filename()), "Größe.txt");
    EXPECT_EQ(path_to_utf8(p.parent_path()), "Ordner mit Leerzeichen");
}

}  // namespace
}  // namespace kistel
