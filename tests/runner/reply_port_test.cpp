/*
 * Checks that a port's descriptor polls readable while messages wait and falls quiet once they are
 * taken, that get_msg returns the very pointers put in, oldest first, and that a put on one thread
 * reaches a poll on another.
 */
#include "runner/reply_port.h"

#include <gtest/gtest.h>

#include <thread>

#include "runner/encoder_process.h"
#include "tests/support/processes.h"

namespace kovrel::runner {
namespace {

using testing::port_is_readable;
using testing::wait_for_message;

TEST(ReplyPort, EmptyPortIsQuietAndGivesNothing) {
    const auto port = ReplyPort::create();
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port_is_readable(*port));
    EXPECT_EQ(port->get_msg(), nullptr);
}

TEST(ReplyPort, GivesMessagesInOrderAndQuietensWhenEmpty) {
    const auto port = ReplyPort::create();
    RunMessage first;
    RunMessage second;
    port->put_msg(&first);
    port->put_msg(&second);
    EXPECT_TRUE(port_is_readable(*port));
    EXPECT_EQ(port->get_msg(), &first);
    // Taking one message must leave the port readable while another waits, or a loop that takes
    // one per poll would sleep on the second.
    EXPECT_TRUE(port_is_readable(*port));
    EXPECT_EQ(port->get_msg(), &second);
    EXPECT_FALSE(port_is_readable(*port));
    EXPECT_EQ(port->get_msg(), nullptr);
}

TEST(ReplyPort, WakesALoopWaitingOnAnotherThread) {
    const auto port = ReplyPort::create();
    RunMessage message;
    message.result = 7;
    std::thread sender([&] { port->put_msg(&message); });
    RunMessage* const received = wait_for_message(*port);
    sender.join();
    ASSERT_EQ(received, &message);
    EXPECT_EQ(received->result, 7);
}

}  // namespace
}  // namespace kovrel::runner
