// Taking a file specification apart, as delivery does to find the kind of a
// door's archive.
#include <gtest/gtest.h>

#include <string>

#include "toolbox.h"

namespace {

TEST(SplitFileSpec, DriveDirectoryNameAndExtension) {
    const struct {
        const char *spec, *drive, *directory, *name, *extension;
    } cases[] = {
        {"C:\\ICONS\\GAME.ZIP", "C:", "\\ICONS\\", "GAME", ".ZIP"},
        {"GAME.zip", "", "", "GAME", ".zip"},
        {"C:GAME.ARJ", "C:", "", "GAME", ".ARJ"},
        {"\\ICONS.V2\\GAME", "", "\\ICONS.V2\\", "GAME", ""},  // a dot in a directory is not the extension
        {"/srv/bbs/icons/GAME.TAR.GZ", "", "/srv/bbs/icons/", "GAME", ".TAR.GZ"},  // from the first dot
        {"ICONS\\.ZIP", "", "ICONS\\", "", ".ZIP"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        FileSpecParts parts = SplitFileSpec(c.spec);
        EXPECT_EQ(parts.drive, c.drive);
        EXPECT_EQ(parts.directory, c.directory);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.extension, c.extension);
    }
}

}  // namespace
