// SPDX-License-Identifier: MIT
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace oak {
namespace {

bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptorTest, TheOwnerClosesOnceAndMovingHandsOwnershipOver) {
  int first = OpenNull();
  int second = OpenNull();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    FileDescriptor a(first);
    FileDescriptor b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.get(), first);
    FileDescriptor c(second);
    c = std::move(b);  // c's own descriptor goes, c takes b's
    EXPECT_FALSE(IsOpenDescriptor(second));
    EXPECT_TRUE(IsOpenDescriptor(first));
    EXPECT_EQ(c.get(), first);
    FileDescriptor& same = c;  // moving onto itself keeps the descriptor
    c = std::move(same);
    EXPECT_TRUE(IsOpenDescriptor(first));
  }
  EXPECT_FALSE(IsOpenDescriptor(first));
}

TEST(FileDescriptorTest, ReleaseGivesUpOwnershipWithoutClosing) {
  int fd = OpenNull();
  {
    FileDescriptor owner(fd);
    EXPECT_EQ(owner.release(), fd);
    EXPECT_FALSE(owner.IsOpen());
  }
  EXPECT_TRUE(IsOpenDescriptor(fd));
  ::close(fd);
}

// Closing on the way out of a failure must not change the error reported.
TEST(FileDescriptorTest, ClosingKeepsErrno) {
  FileDescriptor fd(OpenNull());
  errno = ENOSPC;
  fd.Close();
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(fd.IsOpen());
  FileDescriptor failed(-1);  // a failed open owns nothing
  EXPECT_FALSE(failed.IsOpen());
}

}  // namespace
}  // namespace oak
