/*
 * Checks how a path is matched to the storage it lies on and whether that storage can be reached.
 * Mount tables are first parsed from text into lists of mount points; a probe built on such lists
 * then gives a path's storage root and an availability code. In these tests 1 means the file is
 * there, 2 that only the file is missing, and 3 that its storage is away.
 */
#include "KeywiseStorageProbe.h"

#include "KeywiseSourceTree.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

TEST (KeywiseStorageProbeTest, MountTablesAreReadWithTheirEscapes)
{
    // The mount point is the fifth field, and a space inside it is written as the octal escape
    // \040.
    const auto mounted = KeywiseStorageProbe::parseMountInfo (
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "98 22 8:17 / /media/dj/My\\040Drive rw,nosuid shared:50 - vfat /dev/sdb1 rw\n");
    EXPECT_EQ (mounted, juce::StringArray ({ "/", "/media/dj/My Drive" }));

    // Comment lines, a comment after an entry and the swap entry, whose mount point is "none",
    // must not add to the list.
    const auto configured = KeywiseStorageProbe::parseFstab (
        "# <file system> <mount point> <type>\n"
        "UUID=1 / ext4 errors=remount-ro 0 1\n"
        "UUID=2 none swap sw 0 0\n"
        "/dev/sdc1 /mnt/crate\\040box vfat noauto,user 0 0 # the crate drive\n");
    EXPECT_EQ (configured, juce::StringArray ({ "/", "/mnt/crate box" }));
}

TEST (KeywiseStorageProbeTest, PathsOnDrivesThatAreAwayOrNotMountedLieOnUnavailableStorage)
{
    KeywiseTestFolder folder;
    const auto drive = folder.folder.getChildFile ("drive");
    const auto away = folder.folder.getChildFile ("away");
    ASSERT_TRUE (drive.createDirectory().wasOk());
    ASSERT_TRUE (drive.getChildFile ("here.wav").create().wasOk());

    KeywiseStorageProbe::MountTable table;
    table.mounted = { "/" };
    table.configured = { drive.getFullPathName(), away.getFullPathName() };

    // Configured but not mounted: an empty stand-in folder, or none at all.
    const KeywiseStorageProbe unmounted (table);
    // here.wav does exist in the folder, yet the answer is 3: a configured drive that is not
    // mounted outweighs what its folder holds.
    EXPECT_EQ (unmounted.getStorageRoot (drive.getChildFile ("here.wav").getFullPathName()), drive.getFullPathName());
    EXPECT_EQ (unmounted.getAvailability (drive.getChildFile ("here.wav").getFullPathName()), 3);
    EXPECT_EQ (unmounted.getAvailability (away.getChildFile ("gone.wav").getFullPathName()), 3);

    table.mounted.add (drive.getFullPathName());
    const KeywiseStorageProbe mounted (table);
    EXPECT_EQ (mounted.getAvailability (drive.getChildFile ("here.wav").getFullPathName()), 1);
    // With the drive mounted, a missing file is told apart from a missing drive: 2 instead of 3.
    EXPECT_EQ (mounted.getAvailability (drive.getChildFile ("gone.wav").getFullPathName()), 2);

    // A removable drive that was unplugged leaves no folder and no table entry behind.
    EXPECT_EQ (mounted.getStorageRoot ("/run/media/dj/USB/Set/a.wav"), "/run/media/dj/USB");
    EXPECT_EQ (mounted.getAvailability ("/run/media/dj/USB/Set/a.wav"), 3);
    // Below /run/media the root includes the user and the volume, while here it is the single
    // folder below /media.
    EXPECT_EQ (mounted.getStorageRoot ("/media/usb0/a.wav"), "/media/usb0");
    // An empty path and a collection identifier are no file paths, so they have no storage root.
    EXPECT_EQ (mounted.getStorageRoot (""), "");
    EXPECT_EQ (mounted.getStorageRoot ("kwxcollection:1:1:ct"), "");
}

TEST (KeywiseStorageProbeTest, TheSystemRootHoldsAnExistingFile)
{
    const auto file = getSourceTreeFile ("CMakeLists.txt");
    ASSERT_TRUE (file.existsAsFile());

    const auto root = getStorageRoot (file.getFullPathName());
    EXPECT_TRUE (juce::File (root).isDirectory()) << root;
    EXPECT_EQ (KeywiseStorageProbe().getAvailability (file.getFullPathName()), 1);
}
