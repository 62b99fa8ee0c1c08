// A test that works in a fresh folder of its own under /tmp, removed with
// everything in it afterwards; enter_folder() makes it the working folder
// until then. For the tests of the files the game reads and writes.
#ifndef TEMP_FOLDER_H
#define TEMP_FOLDER_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

class TempFolderTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        home = std::filesystem::current_path();
        char name[] = "/tmp/kubiral-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override
    {
        std::filesystem::current_path(home);
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    void enter_folder() { std::filesystem::current_path(dir); }

private:
    std::filesystem::path home;
};

#endif
