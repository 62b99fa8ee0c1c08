// A fresh folder of its own under /tmp, removed with everything in it when
// it goes; enter_folder() makes it the working folder until then. For the
// tests of the files the game reads and writes.
#ifndef TEMP_FOLDER_H
#define TEMP_FOLDER_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

class TempFolder {
public:
    std::filesystem::path dir;  // empty if it could not be made

    TempFolder() : home(std::filesystem::current_path())
    {
        char name[] = "/tmp/kubiral-test-XXXXXX";
        if (mkdtemp(name))
            dir = name;
    }
    ~TempFolder()
    {
        std::filesystem::current_path(home);
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    void enter_folder() { std::filesystem::current_path(dir); }

private:
    std::filesystem::path home;
};

// A test in a folder of its own.
class TempFolderTest : public ::testing::Test, protected TempFolder {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()) << "no temporary folder could be made"; }
};

#endif
