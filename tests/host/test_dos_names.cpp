/*
 * Checks how a DOS file name is turned into a host path: case is ignored, backslashes and slashes
 * both separate, and the result carries a status and a drive number beside the path. A drive is a
 * directory named by its ORNAVEL_DRIVE_ variable; a relative name without a drive, and an unmapped
 * C:, use the current directory instead. The tests map drives onto parts of a scratch tree and
 * compare the resolved path with the spelling on disk.
 */
#include "platform/host/dos_services/dos_names.h"
#include "tests/host/test_dos_fixture.h"

#include <unistd.h>

namespace {

using host::dos_name_status;
using host::resolve_dos_name;

class DosNames : public dos_test::ScratchTree {
protected:
    void SetUp() override {
        // The base must come first: it sets root, which the files and the mapping of D: are built
        // on.
        ScratchTree::SetUp();
        make_file("WC30/Disp/Doors.bbs", "x");
        make_file("Readme.TXT", "x");
        // Two names that differ in case alone, so the test needs a host file system that tells
        // them apart.
        make_file("DUP", "x");
        make_file("dup", "x");
        map_drive('D', root);
    }
};

struct name_case {
    const char* dos_name;
    dos_name_status status;
    const char* host_path;  // below the scratch root, for found and new_file
};

TEST_F(DosNames, ResolveAsDosWould) {
    const name_case cases[] = {
        {"D:\\WC30\\DISP\\DOORS.BBS", dos_name_status::found, "/WC30/Disp/Doors.bbs"},
        {"d:\\wc30\\disp\\doors.bbs", dos_name_status::found, "/WC30/Disp/Doors.bbs"},
        {"D:/WC30/Disp/Doors.bbs", dos_name_status::found, "/WC30/Disp/Doors.bbs"},
        {"D:WC30\\DISP\\DOORS.BBS", dos_name_status::found, "/WC30/Disp/Doors.bbs"},
        {"D:\\WC30\\.\\DISP\\DOORS.BBS", dos_name_status::found, "/WC30/Disp/Doors.bbs"},
        {"D:\\WC30\\DISP\\New.Bbs", dos_name_status::new_file, "/WC30/Disp/New.Bbs"},
        // Exact case first, otherwise the first match in byte order.
        {"D:\\dup", dos_name_status::found, "/dup"},
        {"D:\\Dup", dos_name_status::found, "/DUP"},
        // ".." stops at the drive's root.
        {"D:\\..\\..\\README.TXT", dos_name_status::found, "/Readme.TXT"},
        {"D:\\WC30\\..\\..\\..\\WC30\\DISP\\DOORS.BBS", dos_name_status::found, "/WC30/Disp/Doors.bbs"},
        {"D:\\..\\..\\etc\\passwd", dos_name_status::not_found, ""},
        {"D:\\NOPE\\DOORS.BBS", dos_name_status::not_found, ""},
        {"D:\\README.TXT\\DOORS.BBS", dos_name_status::not_found, ""},
        // Not file names at all.
        {"D:\\WC30\\DISP\\*.BBS", dos_name_status::not_a_file, ""},
        {"D:\\WC30\\DISP\\DOORS.?BS", dos_name_status::not_a_file, ""},
        {"D:\\CON", dos_name_status::not_a_file, ""},
        {"D:\\WC30\\nul.txt", dos_name_status::not_a_file, ""},
        {"D:\\com1.bbs", dos_name_status::not_a_file, ""},
        {"D:\\LPT3\\X", dos_name_status::not_a_file, ""},
        {"D:\\WC30\\", dos_name_status::not_a_file, ""},
        {"D:\\WC30\\\\DISP\\DOORS.BBS", dos_name_status::not_a_file, ""},
        {"D:\\WC30\\..", dos_name_status::not_a_file, ""},
        {"D:\\...\\X", dos_name_status::not_a_file, ""},
        {"D:\\A|B", dos_name_status::not_a_file, ""},
        {"D:", dos_name_status::not_a_file, ""},
        {"", dos_name_status::not_a_file, ""},
        {"1:\\X", dos_name_status::not_a_file, ""},
        // Drives that are not there.
        {"Q:\\X", dos_name_status::no_such_drive, ""},
        {"q:X", dos_name_status::no_such_drive, ""},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.dos_name);
        host::dos_path path = resolve_dos_name(c.dos_name);
        EXPECT_EQ(path.status, c.status);
        // The other statuses have an empty host_path in the table, and what the resolver leaves in
        // the path then is not checked.
        if (c.status == dos_name_status::found || c.status == dos_name_status::new_file) {
            EXPECT_EQ(path.host_path, root + c.host_path);
        }
    }
}

// Drives count from A: as 0, so Q: is 16, and the number is set even though Q: is not there. A
// name without a drive reports 2, for C:.
TEST_F(DosNames, DriveNumberIsKeptForErrorReports) {
    EXPECT_EQ(resolve_dos_name("Q:\\X").drive, 16);
    EXPECT_EQ(resolve_dos_name("a:\\X").drive, 0);
    EXPECT_EQ(resolve_dos_name("DOOR.SAV").drive, 2);
}

TEST_F(DosNames, DriveVariableIsReadAtEveryCall) {
    EXPECT_EQ(resolve_dos_name("E:\\README.TXT").status, dos_name_status::no_such_drive);
    map_drive('E', root);
    EXPECT_EQ(resolve_dos_name("E:\\README.TXT").status, dos_name_status::found);
    // The variable is set but its directory is missing, which counts as no drive at all.
    map_drive('E', root + "/gone");
    EXPECT_EQ(resolve_dos_name("E:\\README.TXT").status, dos_name_status::no_such_drive);
}

TEST_F(DosNames, NamesWithoutADriveStayInTheCurrentDirectory) {
    ASSERT_EQ(chdir((root + "/WC30").c_str()), 0);
    EXPECT_EQ(resolve_dos_name("disp\\doors.bbs").host_path, "./Disp/Doors.bbs");
    // The current directory acts as the root, so ".." stays in WC30. Readme.TXT one level up is
    // not seen, and the name becomes that of a new file here.
    host::dos_path above = resolve_dos_name("..\\README.TXT");
    EXPECT_EQ(above.status, dos_name_status::new_file);
    EXPECT_EQ(above.host_path, "./README.TXT");
}

// A BBS starts the door in its node directory, with door.sav there, while
// drive C: may stand for the BBS's own tree elsewhere.
TEST_F(DosNames, NamesWithoutADriveIgnoreWhereDriveCIsMapped) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    map_drive('C', root + "/WC30");
    EXPECT_EQ(resolve_dos_name("README.TXT").host_path, "./Readme.TXT");
    EXPECT_EQ(resolve_dos_name("wc30\\disp\\doors.bbs").host_path, "./WC30/Disp/Doors.bbs");
    EXPECT_EQ(resolve_dos_name("C:\\DISP\\DOORS.BBS").host_path, root + "/WC30/Disp/Doors.bbs");
    // C: is now unusable, yet a relative name without a drive still resolves.
    map_drive('C', root + "/gone");
    EXPECT_EQ(resolve_dos_name("README.TXT").status, dos_name_status::found);
}

TEST_F(DosNames, UnmappedDriveCIsTheCurrentDirectoryAndARootedNameUsesIt) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(resolve_dos_name("C:\\README.TXT").host_path, "./Readme.TXT");
    // A leading backslash without a drive means the root of C:, unlike a relative name: here the
    // current directory, and WC30 once C: is mapped there.
    EXPECT_EQ(resolve_dos_name("\\README.TXT").host_path, "./Readme.TXT");
    map_drive('C', root + "/WC30");
    EXPECT_EQ(resolve_dos_name("\\DISP\\DOORS.BBS").host_path, root + "/WC30/Disp/Doors.bbs");
}

}  // namespace
