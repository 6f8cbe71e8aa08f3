/*
 * Runs describe() over a list of error codes and gathers the texts in a set, so that two codes
 * sharing a text, or a code without one, fail the test.
 */
#include "transport/commerror.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace transport {

namespace {

TEST(Describe, EveryErrorHasItsOwnText) {
    std::set<std::string> texts;
    // Kept by hand: a new error code is covered here only once it is added to this list.
    const CommError all[] = {CommError::None,
                             CommError::PortNotOpen,
                             CommError::PortAlreadyOpen,
                             CommError::InvalidPortNumber,
                             CommError::InvalidSettings,
                             CommError::InvalidValue,
                             CommError::NoSuchDevice,
                             CommError::PortInUse,
                             CommError::PermissionDenied,
                             CommError::IoFailure,
                             CommError::NotATty,
                             CommError::NoLockFolder};
    for (const CommError error : all) {
        const std::string text = describe(error);
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    // A set drops duplicates, so its size falls below the list's as soon as two texts are equal.
    EXPECT_EQ(texts.size(), std::size(all));
    EXPECT_NE(std::string(describe(CommError::PortInUse)).find("in use"), std::string::npos);
    EXPECT_NE(std::string(describe(CommError::NoSuchDevice)).find("no such"), std::string::npos);
    // 200 is none of the codes listed above; even then the caller must get a pointer it can read.
    EXPECT_NE(describe(static_cast<CommError>(200)), nullptr);
}

} // namespace
} // namespace transport
