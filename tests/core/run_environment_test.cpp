/*
 * Covers the record of folders and screen size that a run works with, and the helpers that produce
 * folder paths. The record tests check that copies and assignments carry every field and share
 * nothing with their source. Folder paths are expected to end in a slash, so a file name can be
 * appended directly.
 */
#include <gtest/gtest.h>

#include "core/run_environment.h"
#include "platform/folders.h"

namespace brisquel {
namespace {

TEST(RunEnvironment, CreateEmptyHasNoTextsAndZeros) {
    auto env = runEnvironmentCreateEmpty();
    EXPECT_TRUE(env->dataFolder.empty());
    EXPECT_TRUE(env->programFolder.empty());
    EXPECT_EQ(env->screenWidth, 0);
    EXPECT_EQ(env->screenHeight, 0);
    EXPECT_EQ(env->reserved, 0);
}

TEST(RunEnvironment, CopyIsIndependentOfItsSource) {
    auto source = runEnvironmentCreate("/opt/b/data/", "/opt/b/", 480, 640, 7);
    auto copy = runEnvironmentCopy(*source);
    // Changing the source and then destroying it would both show through if the copy shared its
    // text.
    source->dataFolder[1] = 'X';
    source.reset();
    EXPECT_EQ(copy->dataFolder, "/opt/b/data/");
    EXPECT_EQ(copy->programFolder, "/opt/b/");
    EXPECT_EQ(copy->screenWidth, 480);
    EXPECT_EQ(copy->screenHeight, 640);
    EXPECT_EQ(copy->reserved, 7);
}

TEST(RunEnvironment, AssignReplacesEverythingAndSetIgnoresNoTarget) {
    auto target = runEnvironmentCreate("/a/data/", "/a/", 1, 2, 3);
    auto source = runEnvironmentCreate("/bb/data/", "/bb/", 240, 320, 0);
    runEnvironmentAssign(*target, *source);
    EXPECT_EQ(target->dataFolder, "/bb/data/");
    EXPECT_EQ(target->programFolder, "/bb/");
    EXPECT_EQ(target->screenWidth, 240);
    EXPECT_EQ(target->screenHeight, 320);
    EXPECT_EQ(target->reserved, 0);
    // Self-assignment must keep the texts; clearing the target before copying would lose them.
    runEnvironmentAssign(*target, *target);
    EXPECT_EQ(target->dataFolder, "/bb/data/");
    runEnvironmentSet(nullptr, "x", "y", 1, 1, 1);  // must not crash
    runEnvironmentSet(target.get(), "/c/data/", "/c/", 9, 8, 0);
    EXPECT_EQ(target->programFolder, "/c/");
    EXPECT_EQ(target->screenHeight, 8);
}

TEST(Folders, ProgramFolderIsTheFolderOfThisBinary) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    // The build supplies this macro, and its value needs the trailing slash as well.
    EXPECT_EQ(folder, TEST_BINARY_FOLDER);
    EXPECT_EQ(dataFolderIn(folder), folder + "data/");
}

TEST(Folders, CommandLineFoldersGetOneTrailingSlash) {
    EXPECT_EQ(folderWithSlash("data"), "data/");
    EXPECT_EQ(folderWithSlash("/srv/data/"), "/srv/data/");
    // Empty stays empty, since adding a slash would turn it into the root folder.
    EXPECT_EQ(folderWithSlash(""), "");
    EXPECT_EQ(folderWithSlash("/"), "/");
}

}  // namespace
}  // namespace brisquel
