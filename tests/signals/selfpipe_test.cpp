#include "signals/selfpipe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>

namespace {

using Handler = void (*)(int);

Handler disposition(int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

bool readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1 && (wait.revents & POLLIN) != 0;
}

// As the simulator's poll loop takes them: the read end turns readable, the signals come in
// the order raised, and then there is none.
TEST(SelfPipe, SignalsInOrderForAPollLoop) {
    SelfPipe pipe({SIGUSR1, SIGUSR2}, {});
    ASSERT_TRUE(pipe.ok());
    EXPECT_FALSE(readable(pipe.fd()));
    EXPECT_EQ(pipe.next(), -1);
    std::raise(SIGUSR2);
    std::raise(SIGUSR1);
    EXPECT_TRUE(readable(pipe.fd()));
    EXPECT_EQ(pipe.next(), SIGUSR2);
    EXPECT_EQ(pipe.next(), SIGUSR1);
    EXPECT_EQ(pipe.next(), -1);
    EXPECT_FALSE(readable(pipe.fd()));
}

TEST(SelfPipe, IgnoresWhatItIsAskedAndGivesBackWhatItCaught) {
    std::signal(SIGUSR1, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    {
        SelfPipe pipe({SIGUSR1}, {SIGPIPE});
        ASSERT_TRUE(pipe.ok());
        EXPECT_NE(disposition(SIGUSR1), SIG_DFL);
        EXPECT_EQ(disposition(SIGPIPE), SIG_IGN);
        SelfPipe second({SIGUSR2}, {});
        EXPECT_FALSE(second.ok());
        EXPECT_EQ(second.next(), -1);
    }
    EXPECT_EQ(disposition(SIGUSR1), SIG_DFL);
    EXPECT_EQ(disposition(SIGPIPE), SIG_IGN); // for the rest of the process
    std::signal(SIGPIPE, SIG_DFL);
    SelfPipe again({SIGUSR1}, {});
    EXPECT_TRUE(again.ok());
}

} // namespace
