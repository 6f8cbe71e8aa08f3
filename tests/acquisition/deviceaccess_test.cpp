#include "acquisition/deviceaccess.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using acquisition::DeviceAccess;

struct AdviceCase {
    DeviceAccess access;
    std::string says;
    std::string saysNot;
};

TEST(PermissionAdvice, FitsHowTheUserStands) {
    const AdviceCase cases[] = {
        {{"dialout", true, false, false}, "sudo usermod -aG dialout \"$USER\"", "newgrp"},
        {{"dialout", true, false, false}, "usermod -aG dialout USER", "only its owner"},
        {{"uucp", true, false, false}, "the group uucp", "dialout"},
        {{"dialout", true, false, true}, "log out and in again (or: newgrp dialout)", "usermod"},
        {{"root", false, false, false}, "only its owner may open /dev/ttyS0", "usermod"},
        {{"dialout", true, true, true}, "something else refuses it", "usermod"},
    };
    for (const AdviceCase& c : cases) {
        const std::string text = acquisition::permissionAdvice("/dev/ttyS0", c.access);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find(c.saysNot), std::string::npos) << text;
    }
}

class DeviceAccessOf : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() / ("rx-access-" + std::to_string(getpid())))
                    .string();
        std::FILE* f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

TEST_F(DeviceAccessOf, ReadsTheGroupAndItsMode) {
    ASSERT_EQ(::chmod(path_.c_str(), 0660), 0);
    auto access = acquisition::deviceAccess(path_);
    ASSERT_TRUE(access);
    const group* own = getgrgid(getegid());
    EXPECT_EQ(access->group, own != nullptr ? own->gr_name : std::to_string(getegid()));
    EXPECT_TRUE(access->groupMayOpen);
    EXPECT_TRUE(access->inGroup); // a new file takes the process's group

    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    access = acquisition::deviceAccess(path_);
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->groupMayOpen);
}

TEST_F(DeviceAccessOf, NoneForADeviceThatIsNotThere) {
    EXPECT_FALSE(acquisition::deviceAccess(path_ + "-gone"));
}

} // namespace
