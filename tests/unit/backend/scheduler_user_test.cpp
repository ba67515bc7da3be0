// The account the backend gives root up for: the scheduler's User line.
#include <gtest/gtest.h>

#include <string>

#include "backend/scheduler_user.h"

namespace {

TEST(SchedulerUser, LastUserLineOfTheSchedulersFiles) {
    const struct {
        std::string conf, user;
    } cases[] = {
        {"", "lp"},
        {"# User nobody\nSystemGroup lpadmin\n", "lp"},
        {"SystemGroup lpadmin\nUser cupsys\nGroup lp\n", "cupsys"},
        {"user  printing \r\nUSER\t7\n", "7"},
        {"User\nUserName x\n", "lp"},
        {"User first\nUser second", "second"},
    };
    for (const auto& c : cases) EXPECT_EQ(scheduler_user_of(c.conf), c.user) << c.conf;
}

}  // namespace
